// The dashboard beside the mail view at 100,000 messages in the real window under Xvfb, against
// the test peers' Dovecot: with the inbox in memory, the time from pressing the rail's button to
// the first frame that shows the dashboard's three panels (its message list drawn), and in the
// same run and page the time to the mail view's first rows of the same inbox, in alternate rounds.
//   node bench/dashboard/dashboard_bench.mjs <build>/src/app/mervok [messages] [rounds]
import { execFile } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const [binary, countText = "100000", roundsText = "7"] = process.argv.slice(2);
if (!binary) {
  console.error("usage: dashboard_bench.mjs MERVOK [MESSAGES] [ROUNDS]");
  process.exit(2);
}
const COUNT = Number(countText);
const ROUNDS = Number(roundsText);
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
process.env.MERVOK_BINARY = path.resolve(binary);
const { launchApp, pageReady, waitFor } = await import("../../tests/e2e/lib/harness.mjs");
const { addAccount, peersEnv } = await import("../../tests/e2e/lib/mail.mjs");
const run = promisify(execFile);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? 0;
const ms = (v) => `${v.toFixed(1)} ms`;
const line = (name, value, reference, goal) =>
  console.log(`${name.padEnd(52)} ${value.padStart(12)}   ${reference.padEnd(30)} ${goal}`);

// Helpers the page keeps for the measurements.
const PAGE = `
window.__bench = {
  frame: () => new Promise((r) => requestAnimationFrame(() => r(performance.now()))),
  async until(test, limit = 120000) {
    const start = performance.now();
    for (;;) {
      const now = await this.frame();
      if (test()) return now;
      if (now - start > limit) throw new Error("bench: condition not met");
    }
  },
  rail(label) {
    return [...document.querySelectorAll(".rail button")].find((b) => b.textContent === label);
  },
  dashboardShown() {
    const regions = ["Messages", "Agenda", "Contacts"].every((n) => document.querySelector('.dash section[aria-label="' + n + '"]'));
    return regions && document.querySelectorAll(".dash-messages [role=option]").length > 0;
  },
  mailShown() {
    return document.querySelector(".mail-list-title")?.textContent === "Tous les reçus" &&
      document.querySelectorAll(".mail-list [role=option]").length > 0;
  },
  // From the press on the rail to the first frame that shows the view.
  async open(label, shown) {
    this.rail("Réglages").click();
    await this.until(() => !!document.querySelector(".settings-view"));
    await this.frame();
    const t0 = performance.now();
    this.rail(label).click();
    const t1 = await this.until(shown);
    return t1 - t0;
  },
};`;

const peersDir = mkdtempSync(path.join(os.tmpdir(), "mervok-bench-peers-"));
let app;
try {
  await run(path.join(root, "scripts/peers/start"), [peersDir, "imap", "keyring"], { timeout: 120_000 });
  const peers = JSON.parse(readFileSync(path.join(peersDir, "peers.json"), "utf8"));
  const user = peers.users[0];
  const load = path.join(root, "scripts/peers/load-maildir");
  await run(load, [peersDir, user.name, "INBOX", String(COUNT), "--kind", "varied", "--flags", "S"], { timeout: 600_000 });

  app = await launchApp({ env: peersEnv(peers) });
  const { session } = app;
  await session.setTimeouts({ script: 900_000 });
  await pageReady(session);
  const accountId = (await addAccount(session, peers, user, "Banc d’essai")).id;

  // The inbox's whole history in the cache (polled: it can outlast one WebDriver call).
  await session.execute(
    `const [accountId] = arguments;
     const b = window.__MERVOK__;
     window.__history = "running";
     b.invoke("mail_history", { accountId, folder: "INBOX", since: null, job: "bench-inbox", onProgress: b.channel(() => undefined) })
       .then(() => { window.__history = "done"; }, (e) => { window.__history = JSON.stringify(e); });`,
    [accountId],
  );
  const outcome = await waitFor(session, `return window.__history === "running" ? null : window.__history;`, [], 3_600_000);
  if (outcome !== "done") throw new Error(`mail_history: ${outcome}`);

  // A fresh page loads the whole inbox; both views then draw from the same model.
  await session.refresh();
  await pageReady(session);
  await session.execute(PAGE);
  await session.executeAsync(
    `const done = arguments[0]; window.__bench.open("Messages", () => window.__bench.mailShown()).then(done);`,
  );

  const dashboard = [];
  const mail = [];
  for (let i = 0; i < ROUNDS; i += 1) {
    dashboard.push(
      await session.executeAsync(
        `const done = arguments[0]; window.__bench.open("Tableau de bord", () => window.__bench.dashboardShown()).then(done);`,
      ),
    );
    mail.push(
      await session.executeAsync(
        `const done = arguments[0]; window.__bench.open("Messages", () => window.__bench.mailShown()).then(done);`,
      ),
    );
  }
  const d = median(dashboard);
  const m = median(mail);
  console.log(`\nDashboard, an inbox of ${COUNT} messages (median of ${ROUNDS}; goal in the last column)\n`);
  line("rail press to the dashboard's three panels", ms(d), `mail view ${ms(m)}`, `≤ ${ms(1.2 * m)}`);
  line("  ratio", `${(d / m).toFixed(2)} ×`, "", "≤ 1.20 ×");
  line("  rounds, dashboard", "", dashboard.map((v) => v.toFixed(0)).join(", "), "");
  line("  rounds, mail view", "", mail.map((v) => v.toFixed(0)).join(", "), "");
} finally {
  await app?.close();
  await run(path.join(root, "scripts/peers/stop"), [peersDir], { timeout: 120_000 }).catch((e) => console.error(String(e)));
  rmSync(peersDir, { recursive: true, force: true });
}
