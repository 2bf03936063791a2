// Folder create, rename and delete in the real window against Dovecot, from the keyboard and
// the folder menu, seen from a second connection; the folder's colour follows its rename.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { Keys, clickByName, findByName, launchApp, pageReady, typeInto, waitFor } from "./lib/harness.mjs";
import { addAccount, claimUser, deliver, imapConnect, message, peersEnv, readPeers, waitForRow } from "./lib/mail.mjs";

const ctx = {};

// The folder names the server lists to the second connection.
const listed = async () =>
  (await ctx.imap.command(`LIST "" "*"`))
    .split("\r\n")
    .filter((l) => l.startsWith("* LIST"))
    .map((l) => l.replace(/^\* LIST \([^)]*\) (NIL|"[^"]*") /, "").replace(/^"(.*)"$/, "$1"));
const serverHas = async (name) => (await listed()).includes(name);

async function folderMenu(name) {
  const { session } = ctx;
  await session.execute(`[...document.querySelectorAll(".mail-folder-pane button")].find((b) => b.title === arguments[0]).focus();`, [name]);
  await session.pressChord(Keys.Shift, Keys.F10);
}

before(async () => {
  const peers = await readPeers();
  const user = claimUser(peers);
  await deliver(peers, user.name, "INBOX", message({ to: `${user.name}@example.fr`, subject: "Bonjour", id: "fold-1", body: "x" }), "S");
  ctx.imap = await imapConnect(peers, user);
  ctx.app = await launchApp({ env: peersEnv(peers) });
  ctx.session = ctx.app.session;
  await pageReady(ctx.session);
  await addAccount(ctx.session, peers, user, "Compte de test");
  await waitForRow(ctx.session, "Bonjour");
});

after(async () => {
  ctx.imap?.close();
  await ctx.app?.close();
});

test("a new folder is created on the server and selected", async () => {
  const { session } = ctx;
  await clickByName(session, "Nouveau dossier", "button");
  await typeInto(session, "Nom", "Syndicats");
  await session.pressChord(Keys.Enter);
  await waitFor(session, `return document.querySelector(".mail-list-title")?.textContent === "Syndicats";`);
  assert.ok(await serverHas("Syndicats"), String(await listed()));
});

test("a renamed folder keeps its colour", async () => {
  const { session } = ctx;
  await folderMenu("Syndicats");
  await clickByName(session, "Couleur du dossier…", "menuitem");
  await clickByName(session, "#d64545", "radio");
  await clickByName(session, "Terminé", "button");
  await folderMenu("Syndicats");
  await clickByName(session, "Renommer…", "menuitem");
  const field = await findByName(session, "Nom", "textbox");
  await session.execute(`arguments[0].select();`, [{ "element-6066-11e4-a52e-4f735466cecf": field }]);
  await session.sendKeys(field, "Syndicat CGT");
  await session.pressChord(Keys.Enter);
  await waitFor(session, `return document.querySelector(".mail-list-title")?.textContent === "Syndicat CGT";`);
  const colour = await session.execute(
    `const b = [...document.querySelectorAll(".mail-folder-pane button")].find((b) => b.title === "Syndicat CGT");
     return b?.querySelector(".mail-folder-colour")?.style.background ?? null;`,
  );
  assert.equal(colour, "rgb(214, 69, 69)");
  assert.ok(await serverHas("Syndicat CGT"));
  assert.ok(!(await serverHas("Syndicats")));
});

test("an empty folder is deleted after the confirmation", async () => {
  const { session } = ctx;
  await folderMenu("Syndicat CGT");
  await clickByName(session, "Supprimer…", "menuitem");
  await findByName(session, "Ce dossier est vide : aucun message n’est concerné.");
  await clickByName(session, "Supprimer définitivement", "button");
  await findByName(session, "Dossier « Syndicat CGT » supprimé.");
  await waitFor(session, `return ![...document.querySelectorAll(".mail-folder-pane button")].some((b) => b.title === "Syndicat CGT");`);
  assert.ok(!(await serverHas("Syndicat CGT")));
});
