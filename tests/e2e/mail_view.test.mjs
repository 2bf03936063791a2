// The mail view in the real window against Dovecot: folder lists with their count, the unified
// view without duplicates, a reply grouped with its original, the keyboard, and the history
// download with its progress, a cancel and a resume.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";
import { after, before, test } from "node:test";
import { Keys, clickByName, findByName, launchApp, pageReady, waitFor } from "./lib/harness.mjs";
import { addAccount, claimUser, deliver, message, peersEnv, readPeers, waitForRow } from "./lib/mail.mjs";

const ctx = {};
const day = 86_400_000;
const HISTORY_COUNT = 5000;

const rows = (session) =>
  session.execute(
    `return [...document.querySelectorAll(".mail-list [role=option] .mail-row-subject")].map((e) => e.textContent);`,
  );
const banner = (session) => session.execute(`return document.querySelector(".mail-history span")?.textContent ?? null;`);

before(async () => {
  const peers = await readPeers();
  const user = claimUser(peers);
  const to = `${user.name}@example.fr`;
  const now = Date.now();
  const put = (folder, fields, flags = "S") => deliver(peers, user.name, folder, message({ to, ...fields }), flags);
  await put("INBOX", { subject: "Budget", id: "budget", date: new Date(now - 2 * day).toUTCString(), body: "Voici le budget." });
  await put("INBOX", {
    subject: "Re: Budget",
    id: "budget-re",
    from: `Moi <${to}>`,
    to: "zoe@example.fr",
    headers: ["In-Reply-To: <budget@example.fr>", "References: <budget@example.fr>"],
    date: new Date(now - day).toUTCString(),
    body: "Merci.",
  });
  await put("INBOX", { subject: "Partagé", id: "shared", date: new Date(now - 3 * day).toUTCString(), body: "Deux dossiers." }, "");
  await put("Projets", { subject: "Partagé", id: "shared", date: new Date(now - 3 * day).toUTCString(), body: "Deux dossiers." });
  await promisify(execFile)(peers.tools.loadMaildir, [peers.runDir, user.name, "Vieux", String(HISTORY_COUNT), "--kind", "plain"], {
    timeout: 120_000,
  });
  ctx.app = await launchApp({ env: peersEnv(peers) });
  ctx.session = ctx.app.session;
  await pageReady(ctx.session);
  await addAccount(ctx.session, peers, user, "Compte de test");
  await waitForRow(ctx.session, "Budget");
});

after(() => ctx.app?.close());

test("a folder shows its messages from the server with the header's count", async () => {
  const { session } = ctx;
  await clickByName(session, "Projets", "button");
  await waitFor(session, `return document.querySelector(".mail-list-title")?.textContent === "Projets";`);
  await waitForRow(session, "Partagé");
  await waitFor(session, `return document.querySelector(".mail-list-scope")?.textContent === "Compte de test · 1 message";`);
  assert.deepEqual(await rows(session), ["Partagé"]);
});

test("the unified inbox shows the unread count; all messages lists a message of two folders once", async () => {
  const { session } = ctx;
  await clickByName(session, "Tous les reçus", "button");
  await waitFor(session, `return document.querySelector(".mail-list-scope")?.textContent === "Toutes les boîtes · 1 non lu";`);
  await clickByName(session, "Tous les messages", "button");
  await waitFor(session, `return document.querySelector(".mail-list-title")?.textContent === "Tous les messages";`);
  await waitForRow(session, "Partagé");
  const listed = await rows(session);
  assert.equal(listed.filter((s) => s.startsWith("Partagé")).length, 1, String(listed));
});

test("a reply and its original form one conversation row that opens from its toggle", async () => {
  const { session } = ctx;
  await clickByName(session, "Tous les reçus", "button");
  const toggle = await findByName(session, "Déplier la conversation, 2 messages", "button");
  assert.ok(!(await rows(session)).includes("Budget"));
  await session.click(toggle);
  await findByName(session, "Replier la conversation, 2 messages", "button");
  await waitFor(session, `return [...document.querySelectorAll(".mail-row-subject")].some((e) => e.textContent === "Budget");`);
});

test("the keyboard opens messages: Down from nothing opens the first row, Escape empties the selection", async () => {
  const { session } = ctx;
  await session.execute(`document.activeElement?.blur();`);
  await session.pressChord(Keys.Escape);
  await session.pressChord(Keys.ArrowDown);
  await waitFor(session, `return document.querySelector(".mail-message-subject")?.textContent === "Re: Budget";`);
  await session.pressChord(Keys.ArrowDown);
  await waitFor(session, `return document.querySelector(".mail-message-subject")?.textContent === "Budget";`);
  await session.pressChord(Keys.Escape);
  await findByName(session, "Aucun message sélectionné");
});

test("history downloads with progress, stops on cancel and resumes where it stopped", async () => {
  const { session } = ctx;
  // Every text the banner shows, as it changes.
  await session.execute(`
    window.__banners = [];
    new MutationObserver(() => {
      const t = document.querySelector(".mail-history span")?.textContent;
      if (t && window.__banners[window.__banners.length - 1] !== t) window.__banners.push(t);
    }).observe(document.body, { subtree: true, childList: true, characterData: true });`);
  const start = async () => {
    await session.click(await findByName(session, "Vieux", "button"));
    await session.pressChord(Keys.Shift, Keys.F10);
    await clickByName(session, "Télécharger l’historique…", "menuitem");
    await clickByName(session, "Tout l’historique disponible", "radio");
    await clickByName(session, "Télécharger", "button");
  };
  const bannerStarting = (prefix, limit) =>
    waitFor(session, `const t = document.querySelector(".mail-history span")?.textContent ?? ""; return t.startsWith(arguments[0]) ? t : null;`, [prefix], limit);
  await start();
  await clickByName(session, "Annuler", "button");
  const cancelled = await bannerStarting("Téléchargement annulé", 60_000);
  assert.match(cancelled, /^Téléchargement annulé · \d+ messages? ajoutés?\. Il reprendra là où il s’est arrêté\.$/);
  const first = Number(cancelled.split("· ")[1].split(" ")[0]);
  assert.ok(first < HISTORY_COUNT - 150, cancelled);
  await clickByName(session, "Fermer", "button");
  assert.equal(await banner(session), null);
  await start();
  const done = await bannerStarting("Historique téléchargé", 180_000);
  // The resumed job fetches only what the first one left (the folder's first 150 may have come
  // with its list before the first job started).
  const second = Number(done.split("· ")[1].split(" ")[0]);
  assert.ok(second > 0 && first + second >= HISTORY_COUNT - 150 && first + second <= HISTORY_COUNT, `${first} then ${second}`);
  const seen = await session.execute("return window.__banners;");
  assert.ok(seen.includes("Annulation…"), String(seen));
  assert.ok(seen.some((t) => /^Historique · Vieux · \d+ \/ \d+$/.test(t)), String(seen));
  // Every message is known now, all unread: the count has no "+".
  await waitFor(session, `return document.querySelector(".mail-list-scope")?.textContent === "Compte de test · 5000 non lus";`, [], 60_000);
});
