// The rules section in the real window against Dovecot: a rule written in the editor, exported
// through the desktop's save dialog (answered here with xdotool) and imported back, and a manual
// job scanned, confirmed and applied, with its report and history.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readFile } from "node:fs/promises";
import path from "node:path";
import { after, before, test } from "node:test";
import { promisify } from "node:util";
import { clickByName, findByName, invoke, launchApp, pageReady, typeInto, waitFor } from "./lib/harness.mjs";
import { addAccount, claimUser, deliver, imapConnect, message, peersEnv, readPeers, waitForRow } from "./lib/mail.mjs";

const LIMIT_MS = 60_000;
const ctx = {};

// Picks an option of the select whose label is `label` by its text, as a click on it would.
async function choose(label, option) {
  await waitFor(
    ctx.session,
    `const [label, option] = arguments;
     const field = [...document.querySelectorAll("label")].find((l) => l.querySelector("select") && l.firstChild?.textContent === label);
     const select = field?.querySelector("select");
     const chosen = select && [...select.options].find((o) => o.textContent === option);
     if (!chosen) return false;
     select.value = chosen.value;
     select.dispatchEvent(new Event("change", { bubbles: true }));
     return true;`,
    [label, option],
  );
}

const storedRules = async () => {
  const answer = await invoke(ctx.session, "rules_list");
  assert.equal(answer.ok, true, JSON.stringify(answer));
  return answer.value;
};

// Runs xdotool on the program's display.
function xdotool(args) {
  const env = { PATH: process.env.PATH, DISPLAY: ctx.app.display };
  return promisify(execFile)("xdotool", args, { env, timeout: LIMIT_MS });
}

const visibleWindows = async () =>
  (await xdotool(["search", "--onlyvisible", "--name", ""]).catch(() => ({ stdout: "" }))).stdout.trim().split("\n").filter(Boolean);

// The save dialog has no title of its own: the window that shows up after `open` ran.
async function saveDialog(open) {
  const before = new Set(await visibleWindows());
  await open();
  const deadline = Date.now() + LIMIT_MS;
  while (Date.now() < deadline) {
    const fresh = (await visibleWindows()).filter((id) => !before.has(id));
    if (fresh.length > 0) return fresh[0];
    await new Promise((r) => setTimeout(r, 200));
  }
  throw new Error("no save dialog showed up");
}

before(async () => {
  const peers = await readPeers();
  const user = claimUser(peers);
  ctx.user = user;
  await deliver(
    peers,
    user.name,
    "INBOX",
    message({ to: `${user.name}@example.fr`, from: "Compta <compta@fournisseur.fr>", subject: "Facture 42", id: "rules-1", body: "x" }),
  );
  await deliver(
    peers,
    user.name,
    "INBOX",
    message({ to: `${user.name}@example.fr`, from: "Banque <releves@banque.example>", subject: "Relevé de décembre", id: "rules-2", body: "x" }),
  );
  ctx.imap = await imapConnect(peers, user);
  ctx.app = await launchApp({ env: peersEnv(peers) });
  ctx.session = ctx.app.session;
  await pageReady(ctx.session);
  await addAccount(ctx.session, peers, user, "Compte de test");
  ctx.account = (await invoke(ctx.session, "accounts_list")).value[0];
  await waitForRow(ctx.session, "Facture 42");
  await clickByName(ctx.session, "Réglages", "button");
  await clickByName(ctx.session, "Règles", "button");
  await findByName(ctx.session, "Règles de messagerie");
});

after(async () => {
  ctx.imap?.close();
  await ctx.app?.close();
});

test("a rule saved from the editor with a blank name is stored under its default name", async () => {
  const { session } = ctx;
  await clickByName(session, "Nouvelle règle", "button");
  await typeInto(session, "Valeur", "fournisseur.fr");
  await choose("Action", "Marquer comme lu");
  await clickByName(session, "Enregistrer", "button");
  await findByName(session, "Règle enregistrée. Pour les messages déjà présents, utilisez « Appliquer maintenant ».");
  await findByName(session, "Expéditeur : fournisseur.fr");
  const rules = await storedRules();
  assert.equal(rules.length, 1);
  assert.deepEqual(
    { name: rules[0].name, enabled: rules[0].enabled, conditions: rules[0].conditions, actions: rules[0].actions },
    {
      name: "Expéditeur : fournisseur.fr",
      enabled: true,
      conditions: [{ field: "from", operator: "contains", value: "fournisseur.fr" }],
      actions: [{ type: "markRead" }],
    },
  );
});

test("the rules exported through the save dialog are imported back, disabled, for the account", async () => {
  const { session } = ctx;
  const file = path.join(ctx.app.dirs.HOME, "mes-regles.json");
  const dialog = await saveDialog(() => clickByName(session, "Tout exporter", "button"));
  await xdotool(["windowfocus", "--sync", dialog, "key", "--clearmodifiers", "ctrl+a"]);
  await xdotool(["type", "--delay", "20", file]);
  await xdotool(["key", "--clearmodifiers", "Return"]);
  await findByName(session, `Règles exportées : ${file}`);
  const written = JSON.parse(await readFile(file, "utf8"));
  assert.equal(written.rules.length, 1);
  assert.equal(written.rules[0].name, "Expéditeur : fournisseur.fr");
  assert.ok(!JSON.stringify(written).includes(ctx.account.id), "no account reference in the file");

  // Delete the rule, then bring it back from the file.
  await clickByName(session, "Supprimer", "button");
  await findByName(session, "Supprimer la règle « Expéditeur : fournisseur.fr » ?");
  await session.execute(`[...document.querySelectorAll(".kit-dialog button")].find((b) => b.textContent === "Supprimer").click();`);
  await findByName(session, "Aucune règle pour l’instant. Créez-en une, ou importez un fichier de règles.");
  const content = await readFile(file, "utf8");
  await session.execute(
    `const input = document.querySelector('input[type=file]');
     const data = new DataTransfer();
     data.items.add(new File([arguments[0]], "mes-regles.json", { type: "application/json" }));
     input.files = data.files;
     input.dispatchEvent(new Event("change", { bubbles: true }));`,
    [content],
  );
  await findByName(session, "Importer « mes-regles.json »");
  await findByName(session, "Importer Expéditeur : fournisseur.fr", "checkbox");
  await clickByName(session, "Importer 1 règle", "button");
  await findByName(session, "1 règle importée");
  const rules = await storedRules();
  assert.equal(rules.length, 1);
  assert.equal(rules[0].name, "Expéditeur : fournisseur.fr");
  assert.equal(rules[0].enabled, false);
  assert.deepEqual(rules[0].accounts, [ctx.account.id]);
  await clickByName(session, "Fermer", "button");
});

test("a manual job shows its preview, asks before trashing, applies on the server and reports", async () => {
  const { session } = ctx;
  // Saved disabled, so that the automatic pass after the save leaves the message alone.
  const rules = await storedRules();
  const saved = await invoke(session, "rules_save", {
    rules: [
      ...rules,
      {
        id: "rule-releves",
        name: "Relevés",
        enabled: false,
        matchMode: "all",
        conditions: [{ field: "from", operator: "contains", value: "banque.example" }],
        actions: [{ type: "trash" }],
      },
    ],
  });
  assert.equal(saved.ok, true, JSON.stringify(saved));
  // The section reads the list when it shows: leave it and come back.
  await clickByName(session, "Apparence", "button");
  await clickByName(session, "Règles", "button");
  await findByName(session, "Relevés");
  await session.execute(
    `const row = [...document.querySelectorAll(".rules-row")].find((r) => r.textContent.includes("Relevés"));
     [...row.querySelectorAll("button")].find((b) => b.textContent === "Appliquer maintenant").click();`,
  );
  await clickByName(session, "Appliquer à 1 message", "button");
  await findByName(session, "Mettre des messages à la corbeille ?");
  assert.ok(await ctx.imap.flagsOf("INBOX", "Relevé de décembre"), "nothing moves before the confirmation");
  await clickByName(session, "Confirmer", "button");
  await findByName(session, "Traitement terminé");
  assert.equal(await ctx.imap.flagsOf("INBOX", "Relevé de décembre"), null);
  assert.ok(await ctx.imap.flagsOf("Trash", "Relevé de décembre"));
  await clickByName(session, "Historique et bilans");
  await findByName(session, "Exécutions manuelles");
  await waitFor(
    session,
    `return [...document.querySelectorAll(".rules-run")].some((r) => r.textContent.includes("Relevés") && r.textContent.includes("1 action réalisée"));`,
  );
  await waitFor(
    session,
    `return [...document.querySelectorAll(".rules-history-list li")].some((li) => li.textContent.includes("Relevé de décembre") && li.textContent.includes("manuel"));`,
  );
  await clickByName(session, "Fermer", "button");
  await waitFor(session, `return !document.querySelector(".rules-job");`);
});
