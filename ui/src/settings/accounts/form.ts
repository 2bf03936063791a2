// The account form as plain data: its fields (every text a text, ports included), how a new
// form starts and how an account fills it, the record sent to the account commands, the
// arguments of the connection tests, the derived SMTP host and the dirty compare.
import type { AccountConfig, GraphicSignature, NewAccount } from "../../bridge/records";
import { formTexts } from "../../texts/accounts";
import { fill } from "../../texts/format";

export type Security = "tls" | "starttls";

export interface AccountForm {
  displayName: string;
  email: string;
  imapHost: string;
  imapPort: string;
  imapSecurity: Security;
  imapUsername: string;
  imapPassword: string;
  readOnly: boolean;
  caldavEnabled: boolean;
  caldavUrl: string;
  carddavEnabled: boolean;
  carddavUrl: string;
  smtpEnabled: boolean;
  smtpHost: string;
  smtpPort: string;
  smtpSecurity: Security;
  smtpAuth: boolean;
  smtpSame: boolean;
  smtpUsername: string;
  smtpPassword: string;
  signatureEnabled: boolean;
  signatureText: string;
  signatureOnNew: boolean;
  signatureOnReplies: boolean;
  signatureOnForwards: boolean;
  signatureGraphic: GraphicSignature | null;
}

export const IMAP_PORTS: Record<Security, string> = { tls: "993", starttls: "143" };
export const SMTP_PORTS: Record<Security, string> = { tls: "465", starttls: "587" };

// What the page's own field rule accepts in a port field.
export const PORT_PATTERN = "[0-9]{1,5}";

export function emptyForm(): AccountForm {
  return {
    displayName: "",
    email: "",
    imapHost: "",
    imapPort: IMAP_PORTS.tls,
    imapSecurity: "tls",
    imapUsername: "",
    imapPassword: "",
    readOnly: false,
    caldavEnabled: false,
    caldavUrl: "",
    carddavEnabled: false,
    carddavUrl: "",
    smtpEnabled: true,
    smtpHost: "",
    smtpPort: SMTP_PORTS.tls,
    smtpSecurity: "tls",
    smtpAuth: true,
    smtpSame: true,
    smtpUsername: "",
    smtpPassword: "",
    signatureEnabled: false,
    signatureText: "",
    signatureOnNew: true,
    signatureOnReplies: true,
    signatureOnForwards: false,
    signatureGraphic: null,
  };
}

// The SMTP host guessed from the IMAP host: "imap.x" (any case) becomes "smtp.x".
export function deriveSmtpHost(imapHost: string): string {
  const host = imapHost.trim();
  return /^imap\./i.test(host) ? `smtp.${host.slice(5)}` : host;
}

// An account as the form shows it; passwords are never shown and start empty.
export function formFromAccount(account: AccountConfig): AccountForm {
  const smtp = account.smtp;
  return {
    displayName: account.displayName,
    email: account.email,
    imapHost: account.imap.host,
    imapPort: String(account.imap.port),
    imapSecurity: account.imap.security,
    imapUsername: account.imap.username,
    imapPassword: "",
    readOnly: account.readOnly,
    caldavEnabled: account.caldav.enabled,
    caldavUrl: account.caldav.baseUrl,
    carddavEnabled: account.carddav.enabled,
    carddavUrl: account.carddav.baseUrl,
    smtpEnabled: smtp !== null,
    smtpHost: smtp ? smtp.host : deriveSmtpHost(account.imap.host),
    smtpPort: smtp ? String(smtp.port) : SMTP_PORTS.tls,
    smtpSecurity: smtp ? smtp.security : "tls",
    smtpAuth: smtp ? smtp.authenticate : true,
    smtpSame: smtp ? smtp.sameCredentials : true,
    smtpUsername: smtp ? smtp.username : "",
    smtpPassword: "",
    signatureEnabled: account.signature.enabled,
    signatureText: account.signature.text,
    signatureOnNew: account.signature.insertOnNew,
    signatureOnReplies: account.signature.insertOnReplies,
    signatureOnForwards: account.signature.insertOnForwards,
    signatureGraphic: account.signature.graphic,
  };
}

// The form with the edited copy, the saved copy it is compared with, and whether the SMTP host
// still follows the IMAP host.
export interface FormState {
  accountId: string | null;
  form: AccountForm;
  saved: AccountForm;
  smtpHostTouched: boolean;
}

export function newFormState(): FormState {
  return { accountId: null, form: emptyForm(), saved: emptyForm(), smtpHostTouched: false };
}

export function formStateFromAccount(account: AccountConfig): FormState {
  const form = formFromAccount(account);
  return { accountId: account.id, form, saved: { ...form }, smtpHostTouched: account.smtp !== null };
}

// Dirty: some field differs from the saved copy, compared as JSON.
export function isDirty(form: AccountForm, saved: AccountForm): boolean {
  return (Object.keys(form) as Array<keyof AccountForm>).some(
    (key) => JSON.stringify(form[key]) !== JSON.stringify(saved[key]),
  );
}

// One field changed by the user, with what follows from it: the SMTP host follows the IMAP host
// until typed in, and a security choice sets its port.
export function editField<K extends keyof AccountForm>(state: FormState, key: K, value: AccountForm[K]): FormState {
  const form: AccountForm = { ...state.form, [key]: value };
  let smtpHostTouched = state.smtpHostTouched;
  if (key === "smtpHost") smtpHostTouched = true;
  if (key === "imapHost" && !smtpHostTouched) form.smtpHost = deriveSmtpHost(form.imapHost);
  if (key === "imapSecurity") form.imapPort = IMAP_PORTS[value as Security];
  if (key === "smtpSecurity") form.smtpPort = SMTP_PORTS[value as Security];
  return { ...state, form, smtpHostTouched };
}

// The read-only flag changed elsewhere (by the consultation banner): both copies take it, so the
// form does not turn dirty.
export function takeReadOnly(state: FormState, readOnly: boolean): FormState {
  if (state.saved.readOnly === readOnly && state.form.readOnly === readOnly) return state;
  return { ...state, form: { ...state.form, readOnly }, saved: { ...state.saved, readOnly } };
}

// The IMAP user name the server sees: the e-mail address when none was typed.
export function effectiveImapUsername(form: AccountForm): string {
  return form.imapUsername.trim() || form.email.trim();
}

function imapOf(form: AccountForm): NewAccount["imap"] {
  return {
    host: form.imapHost.trim(),
    port: Number(form.imapPort),
    security: form.imapSecurity,
    username: effectiveImapUsername(form),
  };
}

function smtpOf(form: AccountForm): NonNullable<NewAccount["smtp"]> {
  return {
    host: form.smtpHost.trim(),
    port: Number(form.smtpPort),
    security: form.smtpSecurity,
    authenticate: form.smtpAuth,
    sameCredentials: form.smtpSame,
    username: form.smtpSame ? "" : form.smtpUsername.trim(),
  };
}

export function toNewAccount(form: AccountForm): NewAccount {
  return {
    displayName: form.displayName.trim(),
    email: form.email.trim(),
    imap: imapOf(form),
    readOnly: form.readOnly,
    caldav: { enabled: form.caldavEnabled, baseUrl: form.caldavUrl.trim() },
    carddav: { enabled: form.carddavEnabled, baseUrl: form.carddavUrl.trim() },
    smtp: form.smtpEnabled ? smtpOf(form) : null,
    signature: {
      enabled: form.signatureEnabled,
      text: form.signatureText,
      insertOnNew: form.signatureOnNew,
      insertOnReplies: form.signatureOnReplies,
      insertOnForwards: form.signatureOnForwards,
      graphic: form.signatureGraphic,
    },
  };
}

// The passwords sent with a save: an empty one is null (kept as stored when updating); the SMTP
// password only when sending logs in with credentials of its own.
export function passwordsOf(form: AccountForm): { password: string | null; smtpPassword: string | null } {
  const ownSmtp = form.smtpEnabled && form.smtpAuth && !form.smtpSame;
  return {
    password: form.imapPassword === "" ? null : form.imapPassword,
    smtpPassword: ownSmtp && form.smtpPassword !== "" ? form.smtpPassword : null,
  };
}

export function imapTestArgs(state: FormState) {
  const { form } = state;
  return {
    accountId: state.accountId,
    imap: imapOf(form),
    password: form.imapPassword === "" ? null : form.imapPassword,
  };
}

export function smtpTestArgs(state: FormState) {
  const { form } = state;
  const password = form.smtpSame ? form.imapPassword : form.smtpPassword;
  return {
    accountId: state.accountId,
    smtp: smtpOf(form),
    imapUsername: effectiveImapUsername(form),
    password: password === "" ? null : password,
  };
}

// Whether the SMTP password must be typed: for a new account, and for an existing one that had
// no SMTP password of its own to keep (no SMTP, or SMTP reusing the IMAP credentials).
export function smtpPasswordRequired(state: FormState, account: AccountConfig | undefined): boolean {
  if (!state.accountId || !account) return true;
  const smtp = account.smtp;
  return smtp === null || smtp.sameCredentials;
}

export interface SmtpTestResult {
  authentication: string | null;
  maximumSize: number | null;
  starttls: boolean;
}

// "Connexion SMTP réussie, aucun message envoyé · STARTTLS · authentification PLAIN."
export function smtpSuccessText(result: SmtpTestResult): string {
  const parts = [
    formTexts.smtpOk,
    result.starttls ? formTexts.smtpStarttls : formTexts.smtpTls,
    result.authentication ? fill(formTexts.smtpMechanism, { mechanism: result.authentication }) : formTexts.smtpNoAuth,
  ];
  return `${parts.join(" · ")}.`;
}
