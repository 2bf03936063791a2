import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { StrictMode } from "react";
import { describe, expect, it } from "vitest";
import type { AccountConfig } from "../../bridge/records";
import { createMainState } from "../../main/mainState";
import { installFakeBridge, type FakeBridge } from "../../test/fakeBridge";
import { fixtures } from "../../test/fixtures";
import { AccountsBlock } from "./AccountsBlock";

async function show(fake: FakeBridge | null, accounts: AccountConfig[] | null = fixtures.accounts(), strict = false) {
  if (fake && accounts) fake.answer("accounts_list", accounts);
  const main = createMainState();
  await act(() => main.loadAccounts());
  const block = <AccountsBlock main={main} />;
  render(strict ? <StrictMode>{block}</StrictMode> : block);
  return main;
}

const stored = (change: Partial<AccountConfig> = {}): AccountConfig => ({
  ...(fixtures.accounts()[0] as AccountConfig),
  id: "acc-new",
  displayName: "Zoé Martin",
  email: "zoe@exemple.fr",
  ...change,
});

const field = (name: string) => screen.getByLabelText(name) as HTMLInputElement;
const tab = (name: string) => screen.getByRole("tab", { name });

describe("the account list", () => {
  it("says where the list stands outside the app, on failure and when empty", async () => {
    await show(null);
    expect(screen.getByText(/^Les comptes réels se configurent dans l’application Mervok/)).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Ajouter un compte" })).toBeNull();

    const fake = installFakeBridge();
    fake.reject("accounts_list", { code: "accounts_corrupt", message: "Fichier des comptes illisible." });
    await show(fake, null);
    expect(screen.getAllByRole("alert").at(-1)?.textContent).toContain(
      "Fichier des comptes illisible. Les réglages existants sont protégés et aucune modification ne sera enregistrée.",
    );
    fake.answer("accounts_list", []);
    await userEvent.click(screen.getByRole("button", { name: "Réessayer" }));
    expect(await screen.findByText("Aucun compte réel pour l’instant.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Ajouter un compte" })).toBeTruthy();
  });

  it("shows each account's row and opens one form at a time in place of its row", async () => {
    const fake = installFakeBridge();
    await show(fake);
    const user = userEvent.setup();
    const camille = screen.getByRole("button", { name: "Ouvrir la fiche de Camille Durand" });
    expect(camille.textContent).toContain(
      "Réception imap.exemple.fr:993 · Envoi smtp.exemple.fr:587 · Trousseau de clés",
    );
    const bureau = screen.getByRole("button", { name: "Ouvrir la fiche de Bureau" });
    expect(bureau.textContent).toContain("Réception mail.exemple.fr:143 · Envoi non configuré · ");
    expect(within(bureau).getByText("Mode consultation")).toBeTruthy();
    await user.click(bureau);
    const form = screen.getByRole("form", { name: "Fiche du compte Bureau" });
    expect(within(form).getByRole("region", { name: "Mode consultation activé sur « Bureau »" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Ouvrir la fiche de Bureau" })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Ouvrir la fiche de Camille Durand" }));
    expect(screen.getAllByRole("form")).toHaveLength(1);
    await user.click(screen.getByRole("button", { name: "Fermer la fiche" }));
    expect(screen.queryByRole("form")).toBeNull();
  });

  it("keeps a single account's form open without a close button", async () => {
    const fake = installFakeBridge();
    await show(fake, fixtures.accounts().slice(0, 1));
    expect(screen.getByRole("form", { name: "Fiche du compte Camille Durand" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Fermer la fiche" })).toBeNull();
  });
});

describe("a new account's form", () => {
  it("adds the account with Enter: derived SMTP host, password sent once and kept nowhere", async () => {
    const fake = installFakeBridge();
    const main = await show(fake, []);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Ajouter un compte" }));
    await user.type(field("Nom affiché"), "Zoé Martin");
    await user.type(field("Adresse électronique"), "zoe@exemple.fr");
    await user.click(tab("Messagerie"));
    await user.type(field("Serveur IMAP"), "IMAP.exemple.fr");
    expect(field("Serveur SMTP").value).toBe("smtp.exemple.fr");
    expect(field("Identifiant").placeholder).toBe("zoe@exemple.fr");
    await user.selectOptions(screen.getAllByLabelText("Sécurité")[1] as HTMLElement, "STARTTLS (port 587)");
    expect((screen.getAllByLabelText("Port")[1] as HTMLInputElement).value).toBe("587");
    await user.type(field("Mot de passe"), "mot-de-passe-imap");
    // Another tab and back: the typed password is still what the form holds.
    await user.click(tab("Général"));
    await user.click(tab("Messagerie"));
    expect(field("Mot de passe").value).toBe("mot-de-passe-imap");
    expect(document.documentElement.outerHTML).not.toContain("mot-de-passe-imap");
    expect(main.dirty.get()).toBe(true);

    fake.handle("account_add", (args) => stored({ ...(args.account as object) }));
    fake.answer("accounts_list", [stored()]);
    await user.type(field("Serveur IMAP"), "{Enter}");
    await waitFor(() => expect(main.toast.get()?.text).toBe("Compte « Zoé Martin » ajouté."));
    expect(fake.callsOf("account_add")).toEqual([
      {
        account: expect.objectContaining({
          email: "zoe@exemple.fr",
          imap: { host: "IMAP.exemple.fr", port: 993, security: "tls", username: "zoe@exemple.fr" },
          smtp: {
            host: "smtp.exemple.fr",
            port: 587,
            security: "starttls",
            authenticate: true,
            sameCredentials: true,
            username: "",
          },
        }),
        password: "mot-de-passe-imap",
        smtpPassword: null,
      },
    ]);
    // The new account's form stays open, clean, its password field empty.
    const form = await screen.findByRole("form", { name: "Fiche du compte Zoé Martin" });
    expect(main.dirty.get()).toBe(false);
    await user.click(within(form).getByRole("tab", { name: "Messagerie" }));
    expect(field("Mot de passe").value).toBe("");
    expect(field("Mot de passe").placeholder).toBe("Inchangé (Trousseau de clés)");
    expect(window.localStorage.length).toBe(0);
    expect(JSON.stringify(fake.callsOf("journal_write"))).not.toContain("mot-de-passe-imap");
  });

  it("reaches every tab, field, switch and button with Tab", async () => {
    const fake = installFakeBridge();
    await show(fake, []);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Ajouter un compte" }));
    await user.click(tab("Messagerie"));
    await user.type(field("Serveur IMAP"), "imap.exemple.fr");
    const reached = new Set<string>();
    const nameOf = (el: Element | null) =>
      el?.getAttribute("aria-label") ??
      (el as HTMLInputElement | null)?.labels?.[0]?.textContent ??
      el?.textContent ??
      "";
    for (const name of ["Général", "Messagerie", "Agenda et contacts", "Signature"]) {
      await user.click(tab(name));
      tab("Général").focus();
      for (let i = 0; i < 40; i += 1) {
        await user.tab();
        reached.add(nameOf(document.activeElement));
      }
    }
    await user.click(tab("Agenda et contacts"));
    await user.click(screen.getByRole("switch", { name: "Synchroniser les agendas de ce compte" }));
    tab("Général").focus();
    for (let i = 0; i < 8; i += 1) {
      await user.tab();
      reached.add(nameOf(document.activeElement));
    }
    for (const name of [
      "Général",
      "Messagerie",
      "Agenda et contacts",
      "Signature",
      "Nom affiché",
      "Adresse électronique",
      "Mode consultation (messagerie)",
      "Serveur IMAP",
      "Mot de passe",
      "Tester la connexion IMAP",
      "Envoyer des messages avec ce compte",
      "Serveur SMTP",
      "Mêmes identifiant et mot de passe qu’IMAP",
      "Synchroniser les contacts de ce compte",
      "Adresse CalDAV (HTTPS)",
      "Ajouter une signature à ce compte",
      "Texte de la signature",
      "Importer une image ou un PDF",
      "Transferts",
      "Annuler",
      "Vérifier et ajouter",
    ])
      expect(reached).toContain(name);
  });

  // StrictMode's practice unmount runs the form's cleanups once: answers must still land.
  it.each([false, true])(
    "shows a refused login under the tabs and keeps everything typed (StrictMode: %s)",
    async (strict) => {
      const fake = installFakeBridge();
      const main = await show(fake, [], strict);
      const user = userEvent.setup();
      await user.click(screen.getByRole("button", { name: "Ajouter un compte" }));
      await user.type(field("Adresse électronique"), "zoe@exemple.fr");
      await user.click(tab("Messagerie"));
      await user.type(field("Serveur IMAP"), "imap.exemple.fr");
      await user.type(field("Mot de passe"), "faux");
      fake.reject("account_add", {
        code: "auth_failed",
        message: "Identifiant ou mot de passe refusé par le serveur.",
      });
      await user.click(screen.getByRole("button", { name: "Vérifier et ajouter" }));
      expect((await screen.findByRole("alert")).textContent).toBe("Identifiant ou mot de passe refusé par le serveur.");
      expect(field("Serveur IMAP").value).toBe("imap.exemple.fr");
      expect(field("Mot de passe").value).toBe("faux");
      expect(main.toast.get()).toBeNull();
      await user.click(screen.getByRole("button", { name: "Annuler" }));
      expect(screen.queryByRole("form")).toBeNull();
      expect(main.dirty.get()).toBe(false);
    },
  );

  it("tests both connections with the typed values and reports the results", async () => {
    const fake = installFakeBridge();
    await show(fake, []);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Ajouter un compte" }));
    await user.click(tab("Messagerie"));
    const imapButton = screen.getByRole("button", { name: "Tester la connexion IMAP" });
    expect(imapButton).toHaveProperty("disabled", true);
    await user.type(field("Serveur IMAP"), "imap.exemple.fr");
    await user.type(field("Mot de passe"), "secret");
    fake.hold("account_test_imap");
    await user.click(imapButton);
    expect(screen.getByText("Connexion…")).toBeTruthy();
    expect(imapButton).toHaveProperty("disabled", true);
    fake.settle("account_test_imap", { value: null });
    expect(await screen.findByText("Connexion IMAP réussie (certificat vérifié).")).toBeTruthy();
    expect(fake.callsOf("account_test_imap")[0]).toMatchObject({ accountId: null, password: "secret" });

    fake.answer("account_test_smtp", { authentication: "PLAIN", maximumSize: null, starttls: false });
    await user.click(screen.getByRole("button", { name: "Tester la connexion SMTP" }));
    expect(
      await screen.findByText("Connexion SMTP réussie, aucun message envoyé · TLS · authentification PLAIN."),
    ).toBeTruthy();
    expect(fake.callsOf("account_test_smtp")[0]).toMatchObject({
      smtp: { host: "smtp.exemple.fr" },
      password: "secret",
    });

    fake.reject("account_test_smtp", { code: "network", message: "Serveur SMTP injoignable." });
    await user.click(screen.getByRole("button", { name: "Tester la connexion SMTP" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Serveur SMTP injoignable.");
    expect(fake.callsOf("account_add")).toEqual([]);
  });
});

describe("an existing account's form", () => {
  it("holds the guard while dirty, and leaves on confirmation", async () => {
    const fake = installFakeBridge();
    const main = await show(fake);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Ouvrir la fiche de Camille Durand" }));
    await user.type(field("Nom affiché"), " B");
    expect(screen.getByRole("group", { name: "Modifications non enregistrées" })).toBeTruthy();
    expect(main.dirty.get()).toBe(true);
    await user.click(screen.getByRole("button", { name: "Ouvrir la fiche de Bureau" }));
    expect(main.pending.get()).not.toBeNull();
    expect(screen.getByRole("form", { name: "Fiche du compte Camille Durand" })).toBeTruthy();
    act(() => main.cancelGuard());
    expect(main.pending.get()).toBeNull();
    expect(field("Nom affiché").value).toBe("Camille Durand B");
    await user.click(screen.getByRole("button", { name: "Fermer la fiche" }));
    expect(main.pending.get()).not.toBeNull();
    act(() => main.cancelGuard());
    await user.click(screen.getByRole("button", { name: "Ouvrir la fiche de Bureau" }));
    act(() => main.confirmGuard());
    expect(await screen.findByRole("form", { name: "Fiche du compte Bureau" })).toBeTruthy();
    expect(main.dirty.get()).toBe(false);
  });

  it("saves with empty passwords as null, cancels back to the saved copy, and removes", async () => {
    const fake = installFakeBridge();
    const main = await show(fake);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Ouvrir la fiche de Camille Durand" }));
    await user.type(field("Nom affiché"), " B");
    await user.click(screen.getByRole("button", { name: "Annuler" }));
    expect(field("Nom affiché").value).toBe("Camille Durand");
    expect(screen.queryByRole("group", { name: "Modifications non enregistrées" })).toBeNull();

    await user.type(field("Nom affiché"), " B");
    fake.handle("account_update", (args) => ({ ...stored(args.account as object), id: "acc-1700000000000000001" }));
    await user.click(screen.getByRole("button", { name: "Enregistrer" }));
    await waitFor(() => expect(main.toast.get()?.text).toBe("Compte « Camille Durand B » enregistré."));
    expect(fake.callsOf("account_update")[0]).toMatchObject({
      accountId: "acc-1700000000000000001",
      password: null,
      smtpPassword: null,
    });
    expect(main.dirty.get()).toBe(false);

    await user.click(screen.getByRole("button", { name: "Supprimer le compte" }));
    expect(
      screen.getByText(/^Supprimer ce compte de Mervok \? Ses mots de passe seront effacés du trousseau de clés\./),
    ).toBeTruthy();
    fake.answer("account_remove", false);
    await user.click(screen.getByRole("button", { name: "Supprimer" }));
    await waitFor(() =>
      expect(main.toast.get()?.text).toBe(
        "Compte supprimé. Le Trousseau de clés a refusé d’effacer un mot de passe : supprimez l’élément « fr.mervok.desktop » dans Mots de passe et clés.",
      ),
    );
    expect(screen.queryByRole("form")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Ouvrir la fiche de Bureau" }));
    await user.click(screen.getByRole("button", { name: "Supprimer le compte" }));
    fake.reject("account_remove", { code: "accounts_storage", message: "Les comptes n’ont pas pu être enregistrés." });
    await user.click(screen.getByRole("button", { name: "Supprimer" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Les comptes n’ont pas pu être enregistrés.");
    expect(screen.getByRole("form", { name: "Fiche du compte Bureau" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Supprimer le compte" }));
    fake.answer("account_remove", true);
    await user.click(screen.getByRole("button", { name: "Supprimer" }));
    await waitFor(() =>
      expect(main.toast.get()?.text).toBe("Compte supprimé, mots de passe effacés du trousseau de clés."),
    );
    expect(fake.callsOf("account_remove")).toEqual([
      { accountId: "acc-1700000000000000001" },
      { accountId: "acc-1700000000000000002" },
      { accountId: "acc-1700000000000000002" },
    ]);
  });

  it("takes a read-only change made by the banner without turning dirty", async () => {
    const fake = installFakeBridge();
    const main = await show(fake);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Ouvrir la fiche de Bureau" }));
    expect(screen.getByRole("switch", { name: "Mode consultation (messagerie)" }).getAttribute("aria-checked")).toBe(
      "true",
    );
    const allowed = fixtures.accounts().map((a) => ({ ...a, readOnly: false }));
    fake.answer("account_set_read_only", null).answer("accounts_list", allowed);
    await user.click(screen.getByRole("button", { name: "Autoriser les modifications" }));
    await user.click(screen.getByRole("button", { name: "Autoriser" }));
    await waitFor(() => expect(screen.queryByRole("region", { name: /^Mode consultation activé/ })).toBeNull());
    expect(screen.getByRole("switch", { name: "Mode consultation (messagerie)" }).getAttribute("aria-checked")).toBe(
      "false",
    );
    expect(main.dirty.get()).toBe(false);
  });

  it("resizes the signature image keeping its proportions unless told not to", async () => {
    const fake = installFakeBridge();
    const [camille, bureau] = fixtures.accounts() as [AccountConfig, AccountConfig];
    const graphic = {
      fileName: "s.png",
      mimeType: "image/png",
      data: "AAAA",
      width: 300,
      height: 100,
      pixelWidth: 600,
      pixelHeight: 200,
    };
    camille.signature = { ...camille.signature, enabled: true, graphic };
    const main = await show(fake, [camille, bureau]);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Ouvrir la fiche de Camille Durand" }));
    await user.click(tab("Signature"));
    expect(screen.getByText("s.png · 600 × 200 px")).toBeTruthy();
    expect(screen.getByText("(signature en image seulement)")).toBeTruthy();
    const width = field("Largeur d’affichage (px)");
    const height = field("Hauteur d’affichage (px)");
    await user.clear(width);
    await user.type(width, "150{Enter}");
    expect([width.value, height.value]).toEqual(["150", "50"]);
    expect(main.dirty.get()).toBe(true);
    await user.click(screen.getByRole("checkbox", { name: "Conserver les proportions" }));
    await user.clear(height);
    await user.type(height, "80");
    await user.tab();
    expect([width.value, height.value]).toEqual(["150", "80"]);
    await user.click(screen.getByRole("button", { name: "Supprimer l’image" }));
    expect(screen.getByText("Signature vide : ajoutez un texte ou une image.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Importer une image ou un PDF" })).toBeTruthy();
  });

  it("refuses a signature file of the wrong type with the wrapped reason", async () => {
    const fake = installFakeBridge();
    await show(fake);
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", { name: "Ouvrir la fiche de Camille Durand" }));
    await user.click(tab("Signature"));
    expect(screen.getByText("Aucune signature active.")).toBeTruthy();
    const input = document.querySelector<HTMLInputElement>('input[type="file"]') as HTMLInputElement;
    await user.upload(input, new File(["x"], "signature.PNG", { type: "image/jpeg" }));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Impossible de préparer « signature.PNG » : Le type du fichier PNG est invalide.",
    );
    await user.click(screen.getByRole("switch", { name: "Ajouter une signature à ce compte" }));
    expect(screen.getByText("Signature vide : ajoutez un texte ou une image.")).toBeTruthy();
  });
});
