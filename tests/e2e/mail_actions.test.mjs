// Actions on messages in the real window against Dovecot, seen from a second connection:
// opening an unread message marks it seen, e archives, a move through the dialog, and a label
// stored as an IMAP keyword, u, s, r and Delete with its question; all from the keyboard.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { Keys, clickByName, findByName, launchApp, pageReady, typeInto, waitFor, windowHandles } from "./lib/harness.mjs";
import { addAccount, claimUser, deliver, imapConnect, message, peersEnv, readPeers, waitForRow } from "./lib/mail.mjs";

const ctx = {};
const day = 86_400_000;

const subjects = (session) =>
  session.execute(`return [...document.querySelectorAll(".mail-list [role=option] .mail-row-subject")].map((e) => e.textContent);`);

// Opens the row with that subject: a click, as a person does.
async function open(session, subject) {
  await waitForRow(session, subject);
  await session.click(await findByName(session, subject));
  await waitFor(session, `return document.querySelector(".mail-message-subject")?.textContent === arguments[0];`, [subject]);
}

async function serverFlags(folder, subject, test) {
  const deadline = Date.now() + 30_000;
  for (;;) {
    const flags = await ctx.imap.flagsOf(folder, subject);
    if (test(flags)) return flags;
    if (Date.now() > deadline) return flags;
    await new Promise((r) => setTimeout(r, 200));
  }
}

before(async () => {
  const peers = await readPeers();
  const user = claimUser(peers);
  const to = `${user.name}@example.fr`;
  const now = Date.now();
  let n = 0;
  const put = (subject, flags = "S") => {
    n += 1;
    return deliver(peers, user.name, "INBOX", message({ to, subject, id: `act-${n}`, date: new Date(now - n * day).toUTCString(), body: subject }), flags);
  };
  await put("À lire", "");
  await put("À archiver");
  await put("À déplacer");
  await put("À étiqueter");
  await put("À basculer");
  await put("À jeter");
  await deliver(peers, user.name, "Projets", message({ to, subject: "Déjà là", id: "act-projets", body: "x" }), "S");
  ctx.imap = await imapConnect(peers, user);
  ctx.app = await launchApp({ env: peersEnv(peers) });
  ctx.session = ctx.app.session;
  await pageReady(ctx.session);
  await addAccount(ctx.session, peers, user, "Compte de test");
});

after(async () => {
  ctx.imap?.close();
  await ctx.app?.close();
});

test("opening an unread message sets \\Seen on the server", async () => {
  assert.deepEqual(await ctx.imap.flagsOf("INBOX", "À lire"), []);
  await open(ctx.session, "À lire");
  assert.ok((await serverFlags("INBOX", "À lire", (f) => f?.includes("\\Seen"))).includes("\\Seen"));
});

test("e archives the selected message and the next one is selected", async () => {
  const { session } = ctx;
  await open(session, "À archiver");
  await session.execute(`document.activeElement?.blur();`);
  await session.pressChord("e");
  await waitFor(session, `return ![...document.querySelectorAll(".mail-row-subject")].some((e) => e.textContent === "À archiver");`);
  assert.deepEqual(await serverFlags("Archive", "À archiver", (f) => f !== null), ["\\Seen"]);
  assert.equal(await ctx.imap.flagsOf("INBOX", "À archiver"), null);
  // The follow-up message is open and the focus is in the list.
  assert.equal(await session.execute(`return document.querySelector(".mail-message-subject")?.textContent;`), "À déplacer");
  assert.equal(await session.execute(`return document.activeElement?.getAttribute("role");`), "listbox");
});

test("a move through the dialog, from the keyboard", async () => {
  const { session } = ctx;
  await open(session, "À déplacer");
  await clickByName(session, "Déplacer vers…", "button");
  await typeInto(session, "Rechercher un dossier", "Proj");
  await session.pressChord(Keys.Enter);
  await waitFor(session, `return ![...document.querySelectorAll(".mail-row-subject")].some((e) => e.textContent === "À déplacer");`);
  assert.notEqual(await serverFlags("Projets", "À déplacer", (f) => f !== null), null);
  await findByName(session, "1 message déplacé vers « Projets ».");
});

test("a label is stored as an IMAP keyword the server shows to a second connection", async () => {
  const { session } = ctx;
  await open(session, "À étiqueter");
  await session.execute(`document.querySelector(".mail-list .kit-virtual").focus();`);
  await session.pressChord(Keys.Shift, Keys.F10);
  await clickByName(session, "Étiquettes…", "menuitem");
  await typeInto(session, "Nouvelle étiquette", "Réunion d’équipe (CA)");
  await session.pressChord(Keys.Enter);
  const flags = await serverFlags("INBOX", "À étiqueter", (f) => f?.includes("reunion_d_equipe__ca_"));
  assert.ok(flags.includes("reunion_d_equipe__ca_"), String(flags));
  await clickByName(session, "Terminé", "button");
  await waitFor(session, `return [...document.querySelectorAll(".mail-message-header .mail-chip")].some((c) => c.textContent.startsWith("Réunion d’équipe (CA)"));`);
  assert.ok((await subjects(session)).length >= 1);
});

// The keys act on the selection wherever the focus is outside a text field.
async function press(session, ...keys) {
  await session.execute(`document.querySelector(".mail-list .kit-virtual").focus();`);
  await session.pressChord(...keys);
}

test("u and s change \\Seen and \\Flagged on the server, r opens the reply", async () => {
  const { session } = ctx;
  await open(session, "À basculer");
  assert.ok((await serverFlags("INBOX", "À basculer", (f) => f?.includes("\\Seen"))).includes("\\Seen"));
  await press(session, "u");
  assert.deepEqual(await serverFlags("INBOX", "À basculer", (f) => !f?.includes("\\Seen")), []);
  await waitFor(session, `return document.querySelector("[aria-selected=true] .mail-row-dot[aria-label='Non lu']") !== null;`);
  await press(session, "s");
  assert.deepEqual(await serverFlags("INBOX", "À basculer", (f) => f?.includes("\\Flagged")), ["\\Flagged"]);
  await press(session, "u");
  assert.deepEqual((await serverFlags("INBOX", "À basculer", (f) => f?.includes("\\Seen"))).sort(), ["\\Flagged", "\\Seen"]);

  const main = await session.windowHandle();
  const before = await session.windowHandles();
  await press(session, "r");
  const handles = await windowHandles(session, before.length + 1);
  await session.switchToWindow(handles.find((h) => !before.includes(h)));
  await pageReady(session);
  await waitFor(session, `return document.querySelector("#composer-subject")?.value === "Re : À basculer";`);
  await session.execute("window.__MERVOK__.window.destroy();").catch(() => undefined);
  await session.switchToWindow(main);
  await windowHandles(session, before.length);
});

test("Delete asks first: Escape keeps the message, Enter moves it to the Trash", async () => {
  const { session } = ctx;
  await open(session, "À jeter");
  await press(session, Keys.Delete);
  await findByName(session, "Mettre ce message à la corbeille ?");
  await session.pressChord(Keys.Escape);
  await waitFor(session, `return !document.querySelector("[role=alertdialog]");`);
  assert.notEqual(await ctx.imap.flagsOf("INBOX", "À jeter"), null);
  await press(session, Keys.Backspace);
  await findByName(session, "Mettre ce message à la corbeille ?");
  await session.pressChord(Keys.Enter);
  await waitFor(session, `return ![...document.querySelectorAll(".mail-row-subject")].some((e) => e.textContent === "À jeter");`);
  assert.notEqual(await serverFlags("Trash", "À jeter", (f) => f !== null), null);
  assert.equal(await ctx.imap.flagsOf("INBOX", "À jeter"), null);
});
