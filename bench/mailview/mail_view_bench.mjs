// The mail view at 100,000 messages in the real window under Xvfb, against the test peers'
// Dovecot, each figure beside a reference measured in the same run and page:
//   - folder click to first rows painted (folder not yet in memory, and in memory), beside the
//     raw mail_cached round trip through the bridge;
//   - frame times scrolling 4,000 drawn rows with conversations on, beside plain rows drawn
//     without the framework;
//   - a search keystroke to filtered rows painted;
//   - the longest main-thread block during the refresh after "mail-changed", beside JSON.parse
//     of the same answer text;
//   - grouping 10,000 and 100,000 messages in Node.
//   node bench/mailview/mail_view_bench.mjs <build>/src/app/mervok [messages]
import { execFile, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

const [binary, countText = "100000"] = process.argv.slice(2);
if (!binary) {
  console.error("usage: mail_view_bench.mjs MERVOK [MESSAGES]");
  process.exit(2);
}
const COUNT = Number(countText);
const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, "../..");
process.env.MERVOK_BINARY = path.resolve(binary);
const { launchApp, pageReady, waitFor } = await import("../../tests/e2e/lib/harness.mjs");
const { addAccount, peersEnv } = await import("../../tests/e2e/lib/mail.mjs");
const run = promisify(execFile);

const stats = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))] ?? 0;
  return { median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] ?? 0 };
};
const ms = (v) => `${v.toFixed(1)} ms`;
const line = (name, value, reference, goal) => console.log(`${name.padEnd(58)} ${value.padStart(12)}   ${reference.padEnd(34)} ${goal}`);

// Helpers the page keeps for the measurements.
const PAGE = `
window.__bench = {
  frame: () => new Promise((r) => requestAnimationFrame(() => r(performance.now()))),
  rowsOf(title) {
    const t = document.querySelector(".mail-list-title")?.textContent;
    return t === title ? document.querySelectorAll(".mail-list [role=option]").length : 0;
  },
  async until(test, limit = 120000) {
    const start = performance.now();
    for (;;) {
      const now = await this.frame();
      if (test()) return now;
      if (now - start > limit) throw new Error("bench: condition not met");
    }
  },
  button(title) {
    return [...document.querySelectorAll(".mail-folder-pane button")].find((b) => b.title === title);
  },
  // Click to the first frame that shows rows of that list.
  async click(title) {
    const button = this.button(title);
    const t0 = performance.now();
    button.click();
    const t1 = await this.until(() => this.rowsOf(title) > 0);
    return t1 - t0;
  },
};`;

const peersDir = mkdtempSync(path.join(os.tmpdir(), "mervok-bench-peers-"));
let app;
try {
  await run(path.join(root, "scripts/peers/start"), [peersDir, "imap", "keyring"], { timeout: 120_000 });
  const peers = JSON.parse(spawnSync("cat", [path.join(peersDir, "peers.json")]).stdout.toString());
  const user = peers.users[0];
  const load = path.join(root, "scripts/peers/load-maildir");
  for (const folder of ["INBOX", "Grand"])
    await run(load, [peersDir, user.name, folder, String(COUNT), "--kind", "varied", "--flags", "S"], { timeout: 600_000 });

  app = await launchApp({ env: peersEnv(peers) });
  const { session } = app;
  await session.setTimeouts({ script: 900_000 });
  await pageReady(session);
  const accountId = (await addAccount(session, peers, user, "Banc d’essai")).id;

  // The cache of both folders filled with their whole history (polled: it can outlast one
  // WebDriver call).
  for (const folder of ["INBOX", "Grand"]) {
    await session.execute(
      `const [accountId, folder] = arguments;
       const b = window.__MERVOK__;
       const channel = b.channel(() => undefined);
       window.__history = "running";
       b.invoke("mail_history", { accountId, folder, since: null, job: "bench-" + folder, onProgress: channel })
         .then(() => { window.__history = "done"; }, (e) => { window.__history = JSON.stringify(e); });`,
      [accountId, folder],
    );
    const outcome = await waitFor(session, `return window.__history === "running" ? null : window.__history;`, [], 3_600_000);
    if (outcome !== "done") throw new Error(`mail_history ${folder}: ${outcome}`);
  }

  // A fresh page: nothing of "Grand" in memory yet.
  await session.refresh();
  await pageReady(session);
  await session.execute(PAGE);
  await waitFor(session, `return !!window.__bench.button("Grand");`, [], 120_000);
  const cold = await session.executeAsync(`const done = arguments[0]; window.__bench.click("Grand").then(done);`);
  await session.executeAsync(`const done = arguments[0]; window.__bench.until(() => window.__bench.rowsOf("Grand") > 0).then(() => done());`);

  const raw = [];
  for (let i = 0; i < 5; i += 1)
    raw.push(
      await session.executeAsync(
        `const [accountId, done] = arguments; const t0 = performance.now();
         window.__MERVOK__.invoke("mail_cached", { accountId, folder: "Grand" }).then(() => done(performance.now() - t0));`,
        [accountId],
      ),
    );
  const rawMedian = stats(raw).median;

  const warm = [];
  for (let i = 0; i < 5; i += 1) {
    await session.executeAsync(`const done = arguments[0]; window.__bench.click("Tous les reçus").then(done);`);
    warm.push(await session.executeAsync(`const done = arguments[0]; window.__bench.click("Grand").then(done);`));
  }

  // 4,000 drawn rows with conversations on, scrolled frame by frame.
  const scroll = await session.executeAsync(`
    const done = arguments[0];
    (async () => {
      const bench = window.__bench;
      const list = document.querySelector(".mail-list .kit-virtual");
      for (let k = 0; k < 9; k += 1) {
        list.scrollTop = list.scrollHeight;
        await bench.until(() => [...list.querySelectorAll("button")].some((b) => b.textContent.startsWith("Afficher ")));
        [...list.querySelectorAll("button")].find((b) => b.textContent.startsWith("Afficher ")).click();
        await bench.frame();
      }
      const measure = async (scroller) => {
        scroller.scrollTop = 0;
        await bench.frame();
        const times = [];
        let last = await bench.frame();
        const end = scroller.scrollHeight - scroller.clientHeight;
        while (scroller.scrollTop < end - 1) {
          scroller.scrollTop += 120;
          const now = await bench.frame();
          times.push(now - last);
          last = now;
        }
        return times;
      };
      const app = await measure(list);
      const rows = Math.round(list.scrollHeight / (parseFloat(list.querySelector("[role=option]").style.height) || 74));
      // The same rows as plain elements, all of them in the document, no framework.
      const plain = document.createElement("div");
      const rect = list.getBoundingClientRect();
      plain.style.cssText = "position:fixed;overflow:auto;z-index:100;background:#fff;left:" + rect.left + "px;top:" + rect.top + "px;width:" + rect.width + "px;height:" + rect.height + "px";
      const height = parseFloat(list.querySelector("[role=option]").style.height) || 74;
      for (let i = 0; i < 4000; i += 1) {
        const row = document.createElement("div");
        row.style.cssText = "height:" + height + "px;border-bottom:1px solid #ddd;padding:6px 12px;box-sizing:border-box;overflow:hidden";
        row.innerHTML = "<b>Expéditeur " + (i % 7) + "</b><span style='float:right'>12:00</span><div>Sujet du message " + i + "</div>";
        plain.appendChild(row);
      }
      document.body.appendChild(plain);
      const reference = await measure(plain);
      plain.remove();
      done({ app, reference, rows });
    })();`);

  // A search keystroke at 100,000 messages.
  const search = [];
  for (const [text, key] of [
    ["Message 424", "2"],
    ["Message 90", "1"],
    ["num", "é"],
  ])
    search.push(
      await session.executeAsync(
        `const [text, key, done] = arguments;
         (async () => {
           const input = document.querySelector(".mail-list input[type=search]");
           const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
           const type = (value) => { set.call(input, value); input.dispatchEvent(new Event("input", { bubbles: true })); };
           type(text);
           await window.__bench.frame();
           await window.__bench.frame();
           const before = document.querySelector(".mail-list-scope").textContent;
           const t0 = performance.now();
           type(text + key);
           const t1 = await window.__bench.until(() => document.querySelector(".mail-list-scope").textContent !== before || document.querySelector(".kit-empty"));
           type("");
           await window.__bench.frame();
           done(t1 - t0);
         })();`,
        [text, key],
      ),
    );

  // The refresh after "mail-changed" while the 100,000-message inbox is shown.
  await session.executeAsync(`const done = arguments[0]; window.__bench.click("Tous les reçus").then(done);`);
  const refresh = await session.executeAsync(
    `const [accountId, done] = arguments;
     (async () => {
       const answer = await window.__MERVOK__.invoke("mail_messages", { accountId, folder: "INBOX", limit: 150 });
       const text = JSON.stringify(answer);
       const parse = [];
       for (let i = 0; i < 5; i += 1) { const t0 = performance.now(); JSON.parse(text); parse.push(performance.now() - t0); }
       let longest = 0;
       let last = performance.now();
       let beating = true;
       const beat = () => { const now = performance.now(); longest = Math.max(longest, now - last); last = now; if (beating) setTimeout(beat, 0); };
       setTimeout(beat, 0);
       await new Promise((r) => setTimeout(r, 300));
       longest = 0;
       window.__MERVOK__.emit("mail-changed", accountId);
       await new Promise((r) => setTimeout(r, 8000));
       beating = false;
       parse.sort((a, b) => a - b);
       done({ longest, parse: parse[2] });
     })();`,
    [accountId],
  );

  const s = stats(scroll.app);
  const r = stats(scroll.reference);
  console.log(`\nMail view, ${COUNT} messages per folder (goal in the last column)\n`);
  line("folder click to first rows, not in memory", ms(cold), `raw mail_cached ${ms(rawMedian)}`, `≤ ${ms(1.3 * rawMedian + 100)}`);
  line("folder click to first rows, in memory (median of 5)", ms(stats(warm).median), `max ${ms(stats(warm).max)}`, "≤ 100.0 ms");
  line(`scroll ${scroll.rows} drawn rows, conversations on: median`, ms(s.median), `plain rows ${ms(r.median)}`, "");
  line("  95th percentile", ms(s.p95), `plain rows ${ms(r.p95)}`, `≤ ${ms(1.5 * r.p95)}`);
  line("  longest", ms(s.max), `plain rows ${ms(r.max)}`, "");
  line("search keystroke to filtered rows (slowest of 3)", ms(Math.max(...search)), search.map(ms).join(", "), "≤ 150.0 ms");
  line("longest main-thread block, refresh after mail-changed", ms(refresh.longest), `JSON.parse ${ms(refresh.parse)}`, `≤ ${ms(1.5 * refresh.parse)}`);

  const grouping = spawnSync("npx", ["vitest", "bench", "--run", "src/mail/conversations.bench.ts"], {
    cwd: path.join(root, "ui"),
    encoding: "utf8",
    env: { ...process.env, NO_COLOR: "1", FORCE_COLOR: "0" },
    timeout: 600_000,
  });
  const seen = new Set();
  const means = [...grouping.stdout.matchAll(/^\s*·\s+([\d,]+) messages\s+\S+\s+\S+\s+\S+\s+(\S+)/gm)].map((m) => [
    m[1],
    Number(m[2].replaceAll(",", "")),
  ]).filter(([n]) => !seen.has(n) && seen.add(n));
  for (const [n, mean] of means) line(`grouping ${n} messages in Node (mean)`, ms(mean), "", "near-linear");
  if (means.length === 2) line("  ratio 100,000 / 10,000", `${(means[1][1] / means[0][1]).toFixed(1)} ×`, "", "≈ 10 ×");
} finally {
  await app?.close();
  await run(path.join(root, "scripts/peers/stop"), [peersDir], { timeout: 120_000 }).catch((e) => console.error(String(e)));
  rmSync(peersDir, { recursive: true, force: true });
}
