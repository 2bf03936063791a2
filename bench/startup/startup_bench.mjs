// Start-up of the program beside a minimal GTK 3 + WebKitGTK window, under one Xvfb, taken in
// turns so that both see the same machine load. For each round: the time from starting the
// process to the interface painted (Mervok: its journal line "interface affichée à … ms",
// whose own figure counts from the page's navigation start; the reference: "painted" on its
// standard output).
//   node bench/startup/startup_bench.mjs <build>/src/app/mervok <build>/bench/startup/mervok_startup_reference [rounds]
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";

const [mervok, reference, roundsText = "10"] = process.argv.slice(2);
if (!mervok || !reference) {
  console.error("usage: startup_bench.mjs MERVOK REFERENCE [ROUNDS]");
  process.exit(2);
}
const rounds = Number(roundsText);
const LIMIT_MS = 60_000;

function firstLine(stream, limitMs, what) {
  return new Promise((resolve, reject) => {
    let buffer = "";
    const timer = setTimeout(() => reject(new Error(`${what} did not start`)), limitMs);
    stream.on("data", (chunk) => {
      buffer += chunk;
      const newline = buffer.indexOf("\n");
      if (newline >= 0) {
        clearTimeout(timer);
        resolve(buffer.slice(0, newline).trim());
      }
    });
  });
}

function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once("exit", resolve);
    child.kill("SIGTERM");
    setTimeout(() => child.kill("SIGKILL"), 5000).unref();
  });
}

function freshEnv(base, root) {
  const dirs = {
    HOME: path.join(root, "home"),
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_STATE_HOME: path.join(root, "state"),
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_CACHE_HOME: path.join(root, "cache"),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  return { ...base, ...dirs };
}

async function waitUntil(check, what) {
  const deadline = Date.now() + LIMIT_MS;
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} did not happen`);
    await new Promise((r) => setTimeout(r, 5));
  }
}

async function runMervok(env, root) {
  const started = performance.now();
  const child = spawn(mervok, [], { env: freshEnv(env, root), stdio: ["ignore", "ignore", "ignore"] });
  const journal = path.join(root, "state", "fr.mervok.desktop", "mervok.log");
  const line = await waitUntil(() => {
    if (!existsSync(journal)) return null;
    return /interface affichée à (\d+) ms/.exec(readFileSync(journal, "utf8"));
  }, "Mervok's start-up line");
  const total = performance.now() - started;
  await stop(child);
  return { total, shown: Number(line[1]) };
}

async function runReference(env, root) {
  const started = performance.now();
  const child = spawn(reference, [], { env: freshEnv(env, root), stdio: ["ignore", "pipe", "ignore"] });
  child.stdout.setEncoding("utf8");
  const line = await firstLine(child.stdout, LIMIT_MS, "the reference window");
  if (line !== "painted") throw new Error(`reference said ${line}`);
  const total = performance.now() - started;
  await stop(child);
  return { total };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

const work = mkdtempSync(path.join(os.tmpdir(), "mervok-startup-bench-"));
const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"], {
  stdio: ["ignore", "ignore", "ignore", "pipe"],
});
xvfb.stdio[3].setEncoding("utf8");
const display = await firstLine(xvfb.stdio[3], LIMIT_MS, "Xvfb");
const base = { PATH: process.env.PATH, LANG: "C.UTF-8", DISPLAY: `:${display}`, NO_AT_BRIDGE: "1" };
const dbus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1", "--nopidfile"], {
  stdio: ["ignore", "pipe", "ignore"],
  env: base,
});
dbus.stdout.setEncoding("utf8");
base.DBUS_SESSION_BUS_ADDRESS = await firstLine(dbus.stdout, LIMIT_MS, "dbus-daemon");

const results = { mervok: [], shown: [], reference: [] };
try {
  // One warm-up round of each, not counted: the first start fills the system's file cache.
  await runMervok(base, path.join(work, "warm-m"));
  await runReference(base, path.join(work, "warm-r"));
  for (let i = 0; i < rounds; i += 1) {
    const m = await runMervok(base, path.join(work, `m${i}`));
    const r = await runReference(base, path.join(work, `r${i}`));
    results.mervok.push(m.total);
    results.shown.push(m.shown);
    results.reference.push(r.total);
    console.log(
      `round ${i + 1}: Mervok ${m.total.toFixed(0)} ms (interface affichée à ${m.shown} ms), reference ${r.total.toFixed(0)} ms`,
    );
  }
  const m = median(results.mervok);
  const r = median(results.reference);
  console.log(
    `median over ${rounds} rounds: Mervok ${m.toFixed(0)} ms, interface affichée à ${median(results.shown)} ms, reference ${r.toFixed(0)} ms`,
  );
  console.log(`ratio ${(m / r).toFixed(2)} (goal: at most 1.30)`);
} finally {
  await stop(dbus);
  await stop(xvfb);
  rmSync(work, { recursive: true, force: true });
}
