import { describe, expect, it } from "vitest";
import type { AccountConfig } from "../../bridge/records";
import { fixtures } from "../../test/fixtures";
import {
  deriveSmtpHost,
  editField,
  emptyForm,
  formStateFromAccount,
  imapTestArgs,
  isDirty,
  newFormState,
  passwordsOf,
  smtpPasswordRequired,
  smtpSuccessText,
  smtpTestArgs,
  takeReadOnly,
  toNewAccount,
  type AccountForm,
  type FormState,
} from "./form";

const filled = (change: Partial<AccountForm> = {}): AccountForm => ({
  ...emptyForm(),
  displayName: "  Camille  ",
  email: " camille@exemple.fr ",
  imapHost: " imap.exemple.fr ",
  imapPassword: "secret-imap",
  ...change,
});

const edit = (state: FormState, ...changes: Array<[keyof AccountForm, unknown]>) =>
  changes.reduce((s, [key, value]) => editField(s, key, value as never), state);

describe("the form to the new account record", () => {
  it.each([
    [
      "an empty IMAP user name sends the e-mail",
      {},
      { imap: { host: "imap.exemple.fr", port: 993, security: "tls", username: "camille@exemple.fr" } },
      { password: "secret-imap", smtpPassword: null },
    ],
    [
      "shared credentials send an empty SMTP user and no SMTP password",
      { smtpHost: "smtp.exemple.fr", smtpUsername: "autre", smtpPassword: "secret-smtp" },
      {
        smtp: {
          host: "smtp.exemple.fr",
          port: 465,
          security: "tls",
          authenticate: true,
          sameCredentials: true,
          username: "",
        },
      },
      { password: "secret-imap", smtpPassword: null },
    ],
    [
      "own SMTP credentials are sent trimmed",
      { smtpHost: "smtp.x", smtpSame: false, smtpUsername: " envoi ", smtpPassword: "secret-smtp", smtpPort: "587" },
      {
        smtp: {
          host: "smtp.x",
          port: 587,
          security: "tls",
          authenticate: true,
          sameCredentials: false,
          username: "envoi",
        },
      },
      { password: "secret-imap", smtpPassword: "secret-smtp" },
    ],
    [
      "SMTP off sends null and no SMTP password",
      { smtpEnabled: false, smtpSame: false, smtpPassword: "secret-smtp" },
      { smtp: null },
      { password: "secret-imap", smtpPassword: null },
    ],
    [
      "SMTP without authentication sends no SMTP password",
      { smtpAuth: false, smtpSame: false, smtpPassword: "secret-smtp" },
      {},
      { password: "secret-imap", smtpPassword: null },
    ],
    [
      "empty passwords are null, DAV addresses are trimmed even when off",
      {
        imapPassword: "",
        smtpSame: false,
        caldavUrl: " https://dav.x/cal/ ",
        carddavEnabled: true,
        carddavUrl: " https://dav.x/c/ ",
      },
      {
        caldav: { enabled: false, baseUrl: "https://dav.x/cal/" },
        carddav: { enabled: true, baseUrl: "https://dav.x/c/" },
      },
      { password: null, smtpPassword: null },
    ],
  ])("%s", (_name, change, expected, passwords) => {
    const form = filled(change);
    const account = toNewAccount(form);
    expect(account).toMatchObject({ displayName: "Camille", email: "camille@exemple.fr", ...expected });
    expect(passwordsOf(form)).toEqual(passwords);
    // The record never carries a password.
    expect(JSON.stringify(account)).not.toMatch(/secret/);
  });

  it("sends the signature as typed, with its image", () => {
    const graphic = {
      fileName: "s.png",
      mimeType: "image/png",
      data: "AAAA",
      width: 10,
      height: 5,
      pixelWidth: 10,
      pixelHeight: 5,
    };
    const form = filled({ signatureEnabled: true, signatureText: " Camille \n", signatureGraphic: graphic });
    expect(toNewAccount(form).signature).toEqual({
      enabled: true,
      text: " Camille \n",
      insertOnNew: true,
      insertOnReplies: true,
      insertOnForwards: false,
      graphic,
    });
  });

  it("round-trips an account and keeps its passwords empty", () => {
    for (const account of fixtures.accounts()) {
      const state = formStateFromAccount(account);
      expect(state.form.imapPassword).toBe("");
      expect(state.form.smtpPassword).toBe("");
      const { id: _id, ...rest } = account;
      // Shared credentials travel without an SMTP user name of their own.
      const smtp = account.smtp && {
        ...account.smtp,
        username: account.smtp.sameCredentials ? "" : account.smtp.username,
      };
      expect(toNewAccount(state.form)).toEqual({ ...rest, smtp });
      expect(isDirty(state.form, state.saved)).toBe(false);
    }
  });
});

describe("the derived SMTP host", () => {
  it.each([
    ["IMAP.example", "smtp.example"],
    ["  imap.exemple.fr ", "smtp.exemple.fr"],
    ["mail.exemple.fr", "mail.exemple.fr"],
    ["imapx.fr", "imapx.fr"],
    ["", ""],
  ])("%j gives %j", (imap, smtp) => expect(deriveSmtpHost(imap)).toBe(smtp));

  it("follows the IMAP host until typed in, then stays", () => {
    let state = edit(newFormState(), ["imapHost", "IMAP.example"]);
    expect(state.form.smtpHost).toBe("smtp.example");
    state = edit(state, ["smtpHost", "relais.example"], ["imapHost", "imap.autre.fr"]);
    expect(state.form.smtpHost).toBe("relais.example");
  });

  it("is untouched for an account with SMTP and derived for one without", () => {
    const [withSmtp, withoutSmtp] = fixtures.accounts() as [AccountConfig, AccountConfig];
    const a = edit(formStateFromAccount(withSmtp), ["imapHost", "imap.nouveau.fr"]);
    expect(a.form.smtpHost).toBe("smtp.exemple.fr");
    const b = formStateFromAccount(withoutSmtp);
    expect(b.form).toMatchObject({ smtpEnabled: false, smtpHost: "mail.exemple.fr", smtpPort: "465" });
    expect(edit(b, ["imapHost", "imap.bureau.fr"]).form.smtpHost).toBe("smtp.bureau.fr");
  });

  it.each([
    ["imapSecurity", "starttls", "imapPort", "143"],
    ["imapSecurity", "tls", "imapPort", "993"],
    ["smtpSecurity", "starttls", "smtpPort", "587"],
    ["smtpSecurity", "tls", "smtpPort", "465"],
  ] as const)("%s %s sets %s to %s", (key, value, port, expected) => {
    const state = edit(newFormState(), [port, "1234"], [key, value]);
    expect(state.form[port]).toBe(expected);
  });
});

describe("the dirty compare", () => {
  const account = fixtures.accounts()[0] as AccountConfig;
  it.each<[string, Array<[keyof AccountForm, unknown]>, boolean]>([
    ["nothing typed", [], false],
    ["a typed password", [["imapPassword", "x"]], true],
    ["a changed name", [["displayName", "Autre"]], true],
    [
      "a change undone",
      [
        ["displayName", "Autre"],
        ["displayName", "Camille Durand"],
      ],
      false,
    ],
    ["a security choice", [["imapSecurity", "starttls"]], true],
    [
      "a new signature image",
      [
        [
          "signatureGraphic",
          { fileName: "a", mimeType: "image/png", data: "A", width: 1, height: 1, pixelWidth: 1, pixelHeight: 1 },
        ],
      ],
      true,
    ],
  ])("%s: %s", (_name, changes, dirty) => {
    const state = edit(formStateFromAccount(account), ...changes);
    expect(isDirty(state.form, state.saved)).toBe(dirty);
  });

  it("takes a read-only change made elsewhere into both copies", () => {
    const state = edit(formStateFromAccount(account), ["displayName", "Autre"]);
    const next = takeReadOnly(state, true);
    expect(next.form).toMatchObject({ readOnly: true, displayName: "Autre" });
    expect(next.saved.readOnly).toBe(true);
    const clean = takeReadOnly(formStateFromAccount(account), true);
    expect(isDirty(clean.form, clean.saved)).toBe(false);
  });
});

describe("the connection tests", () => {
  it("send the typed values, the effective user name and the right password", () => {
    const state: FormState = {
      ...newFormState(),
      form: filled({ smtpHost: "smtp.exemple.fr", smtpPort: "587", smtpSecurity: "starttls" }),
    };
    expect(imapTestArgs(state)).toEqual({
      accountId: null,
      imap: { host: "imap.exemple.fr", port: 993, security: "tls", username: "camille@exemple.fr" },
      password: "secret-imap",
    });
    expect(smtpTestArgs(state)).toMatchObject({
      accountId: null,
      imapUsername: "camille@exemple.fr",
      password: "secret-imap",
    });
    const own = { ...state, form: { ...state.form, smtpSame: false, smtpUsername: "envoi", smtpPassword: "" } };
    expect(smtpTestArgs(own)).toMatchObject({ smtp: { username: "envoi" }, password: null });
  });

  it.each([
    [
      { authentication: "PLAIN", maximumSize: 1000, starttls: true },
      "Connexion SMTP réussie, aucun message envoyé · STARTTLS · authentification PLAIN.",
    ],
    [
      { authentication: null, maximumSize: null, starttls: false },
      "Connexion SMTP réussie, aucun message envoyé · TLS · sans authentification.",
    ],
    [
      { authentication: "", maximumSize: null, starttls: true },
      "Connexion SMTP réussie, aucun message envoyé · STARTTLS · sans authentification.",
    ],
  ])("reports %j", (result, text) => expect(smtpSuccessText(result)).toBe(text));

  it("asks for the SMTP password only where none is stored of its own", () => {
    const [own, none] = fixtures.accounts() as [AccountConfig, AccountConfig];
    const ownSmtp = { ...own, smtp: { ...(own.smtp as NonNullable<AccountConfig["smtp"]>), sameCredentials: false } };
    expect(smtpPasswordRequired(newFormState(), undefined)).toBe(true);
    expect(smtpPasswordRequired(formStateFromAccount(ownSmtp), ownSmtp)).toBe(false);
    expect(smtpPasswordRequired(formStateFromAccount(own), own)).toBe(true);
    expect(smtpPasswordRequired(formStateFromAccount(none), none)).toBe(true);
  });
});
