// The views fed by the main window's DAV driver, in the real window under Xvfb against a
// Radicale of their own, each figure beside a reference measured in the same run and page:
//   - agenda: 2,000 events in one month; from the driver's answer (the cached one, then the
//     synchronised one) to the painted month grid, beside the raw dav_cached round trip of the
//     same period through the bridge;
//   - contacts: 5,000 cards; from the driver's answer to the painted contact list, beside the
//     raw dav_cached round trip of the same data, and the frame times scrolling the whole list.
// More views add a loader to LOADERS (what Radicale holds before the program starts) and a
// measure to MEASURES (run in turn on the same window; each prints its own lines).
//   node bench/davview/dav_view_bench.mjs <build>/src/app/mervok [events] [cards]
import { execFile, spawnSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import https from "node:https";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

process.env.TZ = "Europe/Paris";
const [binary, eventsText = "2000", cardsText = "5000"] = process.argv.slice(2);
if (!binary) {
  console.error("usage: dav_view_bench.mjs MERVOK [EVENTS] [CARDS]");
  process.exit(2);
}
const EVENTS = Number(eventsText);
const CARDS = Number(cardsText);
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
process.env.MERVOK_BINARY = path.resolve(binary);
const { invoke, launchApp, pageReady, waitFor } = await import("../../tests/e2e/lib/harness.mjs");
const { peersEnv } = await import("../../tests/e2e/lib/mail.mjs");
const run = promisify(execFile);

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  return { median: at(0.5), max: sorted[sorted.length - 1] ?? 0 };
};
const ms = (v) => `${v.toFixed(1)} ms`;
const line = (name, value, reference, goal) =>
  console.log(`${name.padEnd(58)} ${value.padStart(12)}   ${reference.padEnd(34)} ${goal}`);
const pad = (n) => String(n).padStart(2, "0");
const utcText = (d) => d.toISOString().replace(/[-:]/g, "").replace(/\.\d{3}/, "");

// The month of the events: two months ahead, so that the grid of the current month (which
// reaches into the next one) shows none of them.
const today = new Date();
const month = new Date(today.getFullYear(), today.getMonth() + 2, 1);
const daysInMonth = new Date(month.getFullYear(), month.getMonth() + 1, 0).getDate();

// Objects written straight into Radicale's storage before it serves them: one file per item.
function collectionDir(peers, user, name) {
  const dir = path.join(peers.dav.storageDir, "collection-root", user.name, name);
  mkdirSync(dir, { recursive: true });
  return dir;
}

function loadEvents(peers, user) {
  const dir = collectionDir(peers, user, "calendar");
  for (let i = 0; i < EVENTS; i += 1) {
    const day = 1 + (i % daysInMonth);
    const start = new Date(month.getFullYear(), month.getMonth(), day, 7 + ((i * 7) % 12), (i % 4) * 15);
    const end = new Date(start.getTime() + (30 + (i % 3) * 30) * 60_000);
    const lines = [
      "BEGIN:VCALENDAR",
      "VERSION:2.0",
      "PRODID:-//bench//FR",
      "BEGIN:VEVENT",
      `UID:bench-${i}@bench`,
      "DTSTAMP:20260101T000000Z",
      ...(i % 50 === 0
        ? [`DTSTART;VALUE=DATE:${start.getFullYear()}${pad(start.getMonth() + 1)}${pad(day)}`]
        : [`DTSTART:${utcText(start)}`, `DTEND:${utcText(end)}`]),
      `SUMMARY:Cours ${i} de la classe ${1 + (i % 30)}`,
      `LOCATION:Salle ${i % 40}`,
      "END:VEVENT",
      "END:VCALENDAR",
      "",
    ];
    writeFileSync(path.join(dir, `bench-${i}.ics`), lines.join("\r\n"));
  }
}

const FIRST = ["Éric", "Anne", "Zoé", "Paul", "Hélène", "Jean", "Léa", "Marc", "Inès", "Noé", "Chloé", "Luc"];
const LAST = ["Dupont", "Martin", "Bernard", "Durand", "Lefèvre", "Moreau", "Étienne", "Roux", "Faure", "Girard", "Bonnet"];

function loadContacts(peers, user) {
  const dir = collectionDir(peers, user, "contacts");
  for (let i = 0; i < CARDS; i += 1) {
    const first = FIRST[i % FIRST.length];
    const last = `${LAST[Math.floor(i / FIRST.length) % LAST.length]} ${i}`;
    const lines = [
      "BEGIN:VCARD",
      "VERSION:3.0",
      `UID:bench-card-${i}`,
      `N:${last};${first};;;`,
      `FN:${first} ${last}`,
      `EMAIL;TYPE=INTERNET,WORK,pref:c${i}@bureau.example`,
      ...(i % 3 === 0 ? [`EMAIL;TYPE=INTERNET,HOME:c${i}@maison.example`] : []),
      `TEL;TYPE=CELL:06 00 ${String(i).padStart(6, "0")}`,
      ...(i % 4 === 0 ? ["ORG:Mairie", "TITLE:Adjoint"] : []),
      "END:VCARD",
      "",
    ];
    writeFileSync(path.join(dir, `bench-card-${i}.vcf`), lines.join("\r\n"));
  }
}

const LOADERS = [loadEvents, loadContacts];

// Helpers the page keeps for the measurements.
const PAGE = `
window.__bench = {
  frame: () => new Promise((r) => requestAnimationFrame(() => r(performance.now()))),
  answer: () => performance.getEntriesByName("mervok:dav-answer")[0]?.startTime ?? null,
  loading: () => (document.querySelector(".agenda-status")?.textContent ?? "").includes("Synchronisation des agendas…"),
  async until(test, limit = 300000) {
    const start = performance.now();
    for (;;) {
      const now = await this.frame();
      if (test()) return now;
      if (now - start > limit) throw new Error("bench: condition not met");
    }
  },
  button(selector, text) {
    return [...document.querySelectorAll(selector)].find((b) => b.textContent === text && !b.dataset.outside);
  },
};`;

// The month view moved from the current month to the loaded one through the small calendar:
// one period change, hence one refresh (its cached answer, then its synchronised one).
async function agendaMonth({ session, accountId }) {
  await session.execute(`localStorage.setItem("mervok.desktop.view", JSON.stringify("agenda"));`);
  await session.refresh();
  await pageReady(session);
  await session.execute(PAGE);
  await waitFor(session, `return !!document.querySelector(".agenda-view") && !window.__bench.loading();`, [], 300_000);
  await session.execute(`window.__bench.button(".segmented button", "Mois").click();`);
  const period = await session.execute(
    `const [y, m] = arguments; const first = new Date(y, m, 1); const back = (first.getDay() + 6) % 7;
     const start = new Date(y, m, 1 - back); const end = new Date(y, m, 1 - back + 42);
     return { start: start.toISOString(), end: end.toISOString() };`,
    [month.getFullYear(), month.getMonth()],
  );
  // The first synchronisation fetches the whole month into the cache.
  const first = await invoke(session, "dav_sync", { accountId, ...period, syncCalendars: true, syncContacts: false });
  if (!first.ok) throw new Error(`dav_sync: ${JSON.stringify(first.error)}`);
  const shown = first.value.events.length;

  const rounds = [];
  for (let i = 0; i < 5; i += 1)
    rounds.push(
      await session.executeAsync(
        `const done = arguments[0];
         (async () => {
           const bench = window.__bench;
           bench.button(".kit-button", "Aujourd’hui").click();
           await bench.until(() => !bench.loading() && document.querySelectorAll(".agenda-month-event").length === 0);
           await bench.frame();
           const next = document.querySelector(".agenda-mini-head button:last-child");
           next.click();
           await bench.frame();
           next.click();
           await bench.frame();
           const before = bench.answer();
           const t0 = performance.now();
           bench.button(".agenda-mini-day", "15").click();
           // Frame by frame: the answers taken in and the first frame that shows each.
           const marks = [];
           let painted = null;
           let settled = null;
           for (;;) {
             const now = await bench.frame();
             const mark = bench.answer();
             if (mark !== null && mark !== before && !marks.includes(mark)) marks.push(mark);
             if (painted === null && marks.length > 0 && document.querySelectorAll(".agenda-month-event").length > 0)
               painted = now;
             if (marks.length >= 2 && !bench.loading()) {
               settled = now;
               break;
             }
             if (now - t0 > 300000) throw new Error("bench: the grid was never painted");
           }
           done({ click: painted - t0, cached: painted - marks[0], synced: settled - marks[marks.length - 1] });
         })();`,
      ),
    );

  const raw = [];
  for (let i = 0; i < 5; i += 1)
    raw.push(
      await session.executeAsync(
        `const [accountId, period, done] = arguments; const t0 = performance.now();
         window.__MERVOK__.invoke("dav_cached", { accountId, ...period }).then(() => done(performance.now() - t0));`,
        [accountId, period],
      ),
    );
  const rawMedian = stats(raw).median;
  const cached = stats(rounds.map((r) => r.cached));
  const synced = stats(rounds.map((r) => r.synced));
  console.log(`\nAgenda, ${EVENTS} events in one month (${shown} in the month grid's period; goal in the last column)\n`);
  line("cached answer to painted month grid (median of 5)", ms(cached.median), `raw dav_cached ${ms(rawMedian)}`, `≤ ${ms(rawMedian + 100)}`);
  line("  slowest", ms(cached.max), "", "");
  line("synchronised answer to painted month grid (median of 5)", ms(synced.median), `max ${ms(synced.max)}`, `≤ ${ms(rawMedian + 100)}`);
  line("day picked to painted month grid (median of 5)", ms(stats(rounds.map((r) => r.click)).median), "", "");
}

// Radicale reads and indexes new files on its first listing, which at this size takes longer
// than the client's time limit; a first listing of our own pays for it.
function warmUp(peers, user, collection) {
  return new Promise((resolve, reject) => {
    const request = https.request(
      {
        host: peers.dav.host,
        port: peers.dav.httpsPort,
        method: "PROPFIND",
        path: `/${user.name}/${collection}/`,
        ca: readFileSync(peers.caFile),
        timeout: 1_800_000,
        headers: {
          Authorization: `Basic ${Buffer.from(`${user.name}:${user.password}`).toString("base64")}`,
          Depth: "1",
        },
      },
      (response) => {
        response.resume();
        response.on("end", () => (response.statusCode === 207 ? resolve() : reject(new Error(`warm-up: ${response.statusCode}`))));
      },
    );
    request.on("error", reject);
    request.end();
  });
}

// The contacts view opened on a fresh page whose cache holds every card: the driver's cached
// answer, then its synchronised one, to the painted list; then the whole list scrolled.
async function contactsList({ session, peers, user, accountId }) {
  await warmUp(peers, user, "contacts");
  const start = new Date().toISOString();
  const end = new Date(Date.now() + 86_400_000).toISOString();
  // The first synchronisation fetches every card (polled: it can outlast one WebDriver call).
  await session.execute(
    `const [accountId, start, end] = arguments;
     window.__sync = null;
     window.__MERVOK__.invoke("dav_sync", { accountId, start, end, syncCalendars: false, syncContacts: true }).then(
       (s) => { window.__sync = { contacts: s.contacts.length, errors: s.errors }; },
       (e) => { window.__sync = { error: e }; });`,
    [accountId, start, end],
  );
  const first = await waitFor(session, "return window.__sync;", [], 3_600_000);
  if (first.contacts !== CARDS) throw new Error(`dav_sync: ${JSON.stringify(first)}`);

  const rounds = [];
  for (let i = 0; i < 5; i += 1) {
    await session.execute(`localStorage.setItem("mervok.desktop.view", JSON.stringify("messages"));`);
    await session.refresh();
    await pageReady(session);
    await session.execute(PAGE);
    // The account list is loaded once the mail view names the account.
    await waitFor(session, `return document.body.textContent.includes("Banc d’essai");`, [], 300_000);
    rounds.push(
      await session.executeAsync(
        `const [count, done] = arguments;
         (async () => {
           const bench = window.__bench;
           const syncing = () => (document.querySelector(".contacts-status")?.textContent ?? "").includes("Synchronisation des contacts…");
           const painted = () =>
             (document.querySelector(".contacts-kicker")?.textContent ?? "").endsWith(" " + count + " fiches") &&
             document.querySelectorAll(".contacts-list [role=option]").length > 0;
           await bench.frame();
           const before = bench.answer();
           const t0 = performance.now();
           [...document.querySelectorAll(".rail-view")].find((b) => b.textContent === "Contacts").click();
           const marks = [];
           let shown = null;
           let settled = null;
           for (;;) {
             const now = await bench.frame();
             const mark = bench.answer();
             if (mark !== null && mark !== before && !marks.includes(mark)) marks.push(mark);
             if (shown === null && marks.length > 0 && painted()) shown = now;
             if (shown !== null && marks.length >= 2 && !syncing()) {
               settled = now;
               break;
             }
             if (now - t0 > 240000)
               throw new Error("the contact list was never painted: " + JSON.stringify({ marks, kicker: document.querySelector(".contacts-kicker")?.textContent, status: document.querySelector(".contacts-status")?.textContent }));
           }
           done({ open: shown - t0, cached: shown - marks[0], synced: settled - marks[marks.length - 1] });
         })().catch((e) => done({ error: String(e) }));`,
        [CARDS],
      ),
    );
    if (rounds[rounds.length - 1].error) throw new Error(`bench: ${rounds[rounds.length - 1].error}`);
  }

  const raw = [];
  for (let i = 0; i < 5; i += 1) {
    await session.execute(
      `const [accountId, start, end] = arguments; const t0 = performance.now();
       window.__raw = null;
       window.__MERVOK__.invoke("dav_cached", { accountId, start, end }).then(
         () => { window.__raw = { ms: performance.now() - t0 }; },
         (e) => { window.__raw = { error: JSON.stringify(e) }; });`,
      [accountId, start, end],
    );
    const answer = await waitFor(session, "return window.__raw;", [], 300_000);
    if (answer.error) throw new Error(`dav_cached: ${answer.error}`);
    raw.push(answer.ms);
  }

  // The whole list, frame by frame (polled for the same reason as the first synchronisation).
  // The same number of frames over plain rows drawn without the framework, all in the document,
  // as the reference of what this window paints per frame.
  await session.execute(`
    window.__scroll = null;
    (async () => {
      const bench = window.__bench;
      const measure = async (scroller, frames) => {
        scroller.scrollTop = 0;
        await bench.frame();
        const times = [];
        let last = await bench.frame();
        const end = scroller.scrollHeight - scroller.clientHeight;
        while (scroller.scrollTop < end - 1 && times.length < frames) {
          scroller.scrollTop += 260;
          const now = await bench.frame();
          times.push(now - last);
          last = now;
        }
        return times;
      };
      const list = document.querySelector(".contacts-list .kit-virtual");
      const app = await measure(list, Infinity);
      const rect = list.getBoundingClientRect();
      const plain = document.createElement("div");
      plain.style.cssText = "position:fixed;overflow:auto;z-index:100;background:#fff;left:" + rect.left + "px;top:" + rect.top + "px;width:" + rect.width + "px;height:" + rect.height + "px";
      for (let i = 0; i < 4000; i += 1) {
        const row = document.createElement("div");
        row.style.cssText = "height:52px;display:flex;align-items:center;gap:8px;padding:0 12px;box-sizing:border-box";
        row.innerHTML = "<span style='width:32px;height:32px;border-radius:50%;background:#d3e5f9'></span><span><b>NOM " + i + " Prénom</b><br><small>c" + i + "@bureau.example</small></span>";
        plain.appendChild(row);
      }
      document.body.appendChild(plain);
      const reference = await measure(plain, app.length);
      plain.remove();
      window.__scroll = { app, reference };
    })();`);
  const { app: scroll, reference } = await waitFor(session, "return window.__scroll;", [], 3_600_000);

  const rawMedian = stats(raw).median;
  const cached = stats(rounds.map((r) => r.cached));
  const frames = [...scroll].sort((a, b) => a - b);
  console.log(`\nContacts, ${CARDS} cards (goal in the last column)\n`);
  line("cached answer to painted contact list (median of 5)", ms(cached.median), `raw dav_cached ${ms(rawMedian)}`, `≤ ${ms(rawMedian + 100)}`);
  line("  slowest", ms(cached.max), "", "");
  line("synchronised answer to settled list (median of 5)", ms(stats(rounds.map((r) => r.synced)).median), "", `≤ ${ms(rawMedian + 100)}`);
  line("view opened to painted contact list (median of 5)", ms(stats(rounds.map((r) => r.open)).median), "", "");
  const plainFrames = [...reference].sort((a, b) => a - b);
  const p95 = (list) => ms(list[Math.min(list.length - 1, Math.floor(0.95 * list.length))] ?? 0);
  line(`scrolling the list, ${scroll.length} frames: median`, ms(stats(scroll).median), `plain rows ${ms(stats(reference).median)}`, "");
  line("  95th percentile", p95(frames), `plain rows ${p95(plainFrames)}`, "");
  line("  longest frame", ms(stats(scroll).max), `plain rows ${ms(stats(reference).max)}`, "≤ 50.0 ms");
}

const MEASURES = [agendaMonth, contactsList];

const peersDir = mkdtempSync(path.join(os.tmpdir(), "mervok-bench-peers-"));
let app;
try {
  await run(path.join(root, "scripts/peers/start"), [peersDir, "imap", "dav", "keyring"], { timeout: 120_000 });
  const peers = JSON.parse(spawnSync("cat", [path.join(peersDir, "peers.json")]).stdout.toString());
  const user = peers.users[0];
  for (const load of LOADERS) load(peers, user);

  app = await launchApp({ env: { ...peersEnv(peers), TZ: "Europe/Paris" } });
  const { session } = app;
  await session.setTimeouts({ script: 900_000 });
  await pageReady(session);
  const added = await invoke(session, "account_add", {
    account: {
      displayName: "Banc d’essai",
      email: `${user.name}@example.fr`,
      imap: { host: peers.imap.host, port: peers.imap.tlsPort, security: "tls", username: user.name },
      readOnly: false,
      smtp: null,
      signature: { enabled: false, text: "", insertOnNew: true, insertOnReplies: true, insertOnForwards: true, graphic: null },
      caldav: { enabled: true, baseUrl: peers.dav.httpsUrl },
      carddav: { enabled: true, baseUrl: peers.dav.httpsUrl },
    },
    password: user.password,
    smtpPassword: null,
  });
  if (!added.ok) throw new Error(`account_add: ${JSON.stringify(added.error)}`);
  for (const measure of MEASURES) await measure({ session, peers, user, accountId: added.value.id });
} finally {
  await app?.close();
  await run(path.join(root, "scripts/peers/stop"), [peersDir], { timeout: 120_000 }).catch((e) => console.error(String(e)));
  rmSync(peersDir, { recursive: true, force: true });
}
