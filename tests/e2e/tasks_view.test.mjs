// The tasks view in the real window against Radicale, seen from a second client of the
// user's own: a task added, ticked off and deleted; a task changed elsewhere, the question,
// and the user's change applied over it; the cached tasks shown when the server is out of reach.
import assert from "node:assert/strict";
import net from "node:net";
import { after, before, test } from "node:test";
import { davClient, until } from "./lib/dav.mjs";
import { Keys, clickByName, findByName, invoke, launchApp, pageReady, waitFor } from "./lib/harness.mjs";
import { addAccount, claimUser, peersEnv, readPeers } from "./lib/mail.mjs";
import { ELEMENT_KEY } from "./lib/webdriver.mjs";

const ctx = {};
const Delete = "\uE017";

const listPath = () => `/${ctx.user.name}/tasks/`;

// Every object of the user's task list on the server: its address, etag and text.
const serverTasks = () => ctx.dav.objects(listPath(), "ics");

async function serverTask(title) {
  return (await serverTasks()).find((t) => t.body.includes(`SUMMARY:${title}\r\n`));
}

const todo = (uid, summary) => [
  "BEGIN:VCALENDAR",
  "VERSION:2.0",
  "PRODID:-//e2e//FR",
  "BEGIN:VTODO",
  `UID:${uid}`,
  "DTSTAMP:20250101T000000Z",
  `SUMMARY:${summary}`,
  "END:VTODO",
  "END:VCALENDAR",
];

const rowTitles = (session) =>
  session.execute(`return [...document.querySelectorAll(".tasks-list [role=option] .tasks-row-title")].map((e) => e.textContent);`);
const waitForTask = (session, title) =>
  waitFor(
    session,
    `return [...document.querySelectorAll(".tasks-list [role=option] .tasks-row-title")].find((e) => e.textContent === arguments[0]) || null;`,
    [title],
  );
const toast = (session, text) => waitFor(session, `return document.querySelector(".kit-toast")?.textContent === arguments[0];`, [text]);

// Types into the field in place of what it holds.
async function replaceText(session, name, text) {
  const field = await findByName(session, name, "textbox");
  await session.execute(`arguments[0].select();`, [{ [ELEMENT_KEY]: field }]);
  await session.sendKeys(field, text);
  // The whole title must be in the field before it is saved.
  await waitFor(session, `return arguments[0].value === arguments[1];`, [{ [ELEMENT_KEY]: field }, text]);
}

before(async () => {
  ctx.peers = await readPeers();
  ctx.user = claimUser(ctx.peers);
  ctx.dav = davClient(ctx.peers, ctx.user);
  await ctx.dav.seed(`${listPath()}contrat.ics`, todo("contrat@e2e", "Relire le contrat"));

  ctx.app = await launchApp({ env: peersEnv(ctx.peers) });
  const session = (ctx.session = ctx.app.session);
  await pageReady(session);
  await session.execute(`localStorage.setItem("mervok.desktop.view", JSON.stringify("tasks"));`);
  ctx.account = await addAccount(session, ctx.peers, ctx.user, "Compte de test", { caldav: true });
  await waitForTask(session, "Relire le contrat");
});

after(() => ctx.app?.close());

test("a task added, ticked off and deleted in the view is so on the server", async () => {
  const { session } = ctx;
  await findByName(session, "Ajouter à « Tâches » puis ↩", "textbox");
  await session.sendKeys(await findByName(session, "Nouvelle tâche", "textbox"), `Acheter du pain${Keys.Enter}`);
  await waitForTask(session, "Acheter du pain");
  const created = await until("the new task", () => serverTask("Acheter du pain"));
  assert.match(created.body, /STATUS:NEEDS-ACTION\r\n/);

  await clickByName(session, "Marquer « Acheter du pain » comme terminée", "checkbox");
  await until("the task completed", async () => /STATUS:COMPLETED\r\n/.test((await serverTask("Acheter du pain"))?.body ?? ""));
  await waitFor(session, `return !document.querySelector(".tasks-list")?.textContent.includes("Acheter du pain");`);

  await clickByName(session, "Afficher les tâches terminées", "button");
  await session.click(await findByName(session, "Acheter du pain"));
  await session.pressChord(Delete);
  await findByName(session, "Supprimer la tâche ?");
  await clickByName(session, "Supprimer", "button");
  await toast(session, "Tâche supprimée.");
  await until("the task gone", async () => !(await serverTask("Acheter du pain")));
  assert.ok(!(await rowTitles(session)).includes("Acheter du pain"));
});

test("a task changed elsewhere asks first, then the user's change wins", async () => {
  const { session } = ctx;
  const before = await serverTask("Relire le contrat");
  const changed = await ctx.dav.request("PUT", before.href, before.body.replace("SUMMARY:Relire le contrat", "SUMMARY:Relire le contrat (webmail)"), {
    "If-Match": before.etag,
  });
  assert.ok([201, 204].includes(changed.status), changed.body);

  await session.click(await findByName(session, "Relire le contrat"));
  await replaceText(session, "Titre", "Relire et signer le contrat");
  await clickByName(session, "Enregistrer", "button");
  await findByName(session, "Tâche modifiée ailleurs");
  // The server's version shows behind the question.
  await waitForTask(session, "Relire le contrat (webmail)");
  await clickByName(session, "Appliquer ma modification", "button");
  await toast(session, "Tâche enregistrée sur le serveur.");
  await until("the user's title", () => serverTask("Relire et signer le contrat"));
  assert.equal(await serverTask("Relire le contrat (webmail)"), undefined);
  await waitForTask(session, "Relire et signer le contrat");
});

test("out of reach, the view shows the cached tasks and says it is offline", async () => {
  const { session } = ctx;
  // A port nobody listens on: the next synchronisation finds no server.
  const port = await new Promise((resolve) => {
    const server = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
  const updated = await invoke(session, "account_update", {
    accountId: ctx.account.id,
    account: { ...ctx.account, caldav: { enabled: true, baseUrl: `https://127.0.0.1:${port}/` } },
    password: null,
    smtpPassword: null,
  });
  assert.ok(updated.ok, JSON.stringify(updated.error));
  await session.refresh();
  await pageReady(session);
  await waitFor(
    session,
    `return [...document.querySelectorAll("[role=alert]")].some((e) => e.textContent === "Hors connexion : tâches affichées depuis la dernière synchronisation.");`,
  );
  assert.deepEqual(await rowTitles(session), ["Relire et signer le contrat"]);
});
