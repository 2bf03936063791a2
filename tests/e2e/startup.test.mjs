// Start-up, the journal lines of the main page, engine_status and journal_write through the
// bridge, and the quit protocol with and without composer windows.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, test } from "node:test";
import { promisify } from "node:util";

// The program runs behind a small wrapper that seeds accounts.json before it starts, and records
// its X display and its exit status, since WebKitWebDriver owns the process.
const work = mkdtempSync(path.join(os.tmpdir(), "mervok-startup-"));
const seed = path.join(work, "accounts.json");
const wrapper = path.join(work, "mervok");
const real = process.env.MERVOK_BINARY;
if (!real) throw new Error("MERVOK_BINARY must name the mervok executable");
writeFileSync(
  wrapper,
  `#!/bin/sh
# GTK and WebKit keep allocations until exit; a sanitized build must not turn them into a status.
export ASAN_OPTIONS="\${ASAN_OPTIONS:-detect_leaks=0}"
data="$XDG_DATA_HOME/fr.mervok.desktop"
echo "$DISPLAY" > "$HOME/display"
if [ -f '${seed}' ]; then mkdir -p "$data" && cp '${seed}' "$data/accounts.json"; fi
'${real}' "$@"
status=$?
echo "$status" > "$HOME/exit-status.tmp" && mv "$HOME/exit-status.tmp" "$HOME/exit-status"
exit "$status"
`,
  { mode: 0o755 },
);
process.env.MERVOK_BINARY = wrapper;
const { arm, findByName, fire, launchApp, invoke, pageReady, waitFor } = await import("./lib/harness.mjs");
after(() => rmSync(work, { recursive: true, force: true }));

const LIMIT_MS = 30_000;

async function until(check, what) {
  const deadline = Date.now() + LIMIT_MS;
  while (Date.now() < deadline) {
    const value = check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`${what} did not happen`);
}

function journalPath(app) {
  return path.join(app.root, "state", "fr.mervok.desktop", "mervok.log");
}

function journal(app) {
  return existsSync(journalPath(app)) ? readFileSync(journalPath(app), "utf8") : "";
}

function exitStatus(app) {
  const file = path.join(app.root, "home", "exit-status");
  return existsSync(file) ? readFileSync(file, "utf8").trim() : null;
}

async function start(accountsJson) {
  if (accountsJson === undefined) rmSync(seed, { force: true });
  else writeFileSync(seed, accountsJson);
  const app = await launchApp();
  await pageReady(app.session);
  return app;
}

// Ctrl+Q, the accelerator of "Quitter Mervok", pressed on the X keyboard with the main window
// focused: WebDriver's key actions go to the page only and never reach the window's accelerators.
async function pressQuit(app) {
  const display = readFileSync(path.join(app.root, "home", "display"), "utf8").trim();
  const env = { PATH: process.env.PATH, DISPLAY: display };
  const { stdout } = await promisify(execFile)("xdotool", ["search", "--sync", "--onlyvisible", "--name", "^Mervok$"], { env });
  const window = stdout.trim().split("\n")[0];
  await promisify(execFile)("xdotool", ["windowfocus", "--sync", window, "key", "--clearmodifiers", "ctrl+q"], { env });
}

async function openComposer(app, label, keepOnClose) {
  const mainHandle = await app.session.windowHandle();
  const before = await app.session.windowHandles();
  const created = await app.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__MERVOK__.window.createComposer({ label: arguments[0], url: "/?window=compose", title: "Nouveau message" })
       .then(() => done("ok"), (e) => done(e));`,
    [label],
  );
  assert.equal(created, "ok");
  let handles = before;
  const deadline = Date.now() + LIMIT_MS;
  while (handles.length === before.length && Date.now() < deadline) handles = await app.session.windowHandles();
  const handle = handles.find((h) => !before.includes(h));
  assert.ok(handle, `the composer ${label} appears`);
  await app.session.switchToWindow(handle);
  await pageReady(app.session);
  if (keepOnClose) {
    // Like a composer with a send in progress: it keeps its window and ends the pending quit.
    // The composer itself keeps a window that holds a change, asking what to do with it.
    await app.session.sendKeys(await findByName(app.session, "Objet", "textbox"), "Gardé");
    await app.session.executeAsync(`
      const done = arguments[arguments.length - 1];
      window.__closeRequests = 0;
      window.__MERVOK__.window.onCloseRequested(() => {
        window.__closeRequests += 1;
        window.__MERVOK__.invoke("app_quit_cancel", {}).then(() => { window.__cancelled = true; });
      }).then(() => done(null), done);`);
  }
  await app.session.switchToWindow(mainHandle);
  return handle;
}

test("start-up journals the engine and the main page, and engine_status reports no account", async () => {
  const app = await start(undefined);
  try {
    const status = await invoke(app.session, "engine_status");
    assert.deepEqual(status, { ok: true, value: { version: "1.1.0", accounts: 0 } });
    const lines = await until(() => {
      const text = journal(app);
      return /page : fin à \d+ ms/.test(text) && text;
    }, "the page-load lines");
    assert.match(lines, /^\S+ info \[startup\] moteur prêt à \d+ ms$/m);
    const begin = lines.search(/info \[startup\] page : début à \d+ ms/);
    const end = lines.search(/info \[startup\] page : fin à \d+ ms/);
    assert.ok(begin >= 0 && begin < end, "page : début comes before page : fin");

    const missing = await invoke(app.session, "journal_write", { scope: "startup", message: "x" });
    assert.deepEqual(missing, {
      ok: false,
      error: "invalid args `level` for command `journal_write`: command journal_write missing required key level",
    });
    const written = await invoke(app.session, "journal_write", { level: "debug", scope: "startup", message: "bonjour\ndu front" });
    assert.deepEqual(written, { ok: true, value: null });
    await until(() => /warn \[startup\] bonjourdu front$/m.test(journal(app)), "the front end's line");
  } finally {
    await app.close();
  }
});

test("composer pages write no page-load line", async () => {
  const app = await start(undefined);
  try {
    await until(() => /page : fin/.test(journal(app)), "the main page's lines");
    await openComposer(app, "compose-journal", false);
    const text = journal(app);
    assert.equal(text.match(/page : début/g).length, 1);
    assert.equal(text.match(/page : fin/g).length, 1);
  } finally {
    await app.close();
  }
});

test("an accounts.json that is not JSON keeps start-up going and engine_status returns its error", async () => {
  const app = await start("{ ceci n'est pas du JSON");
  try {
    const status = await invoke(app.session, "engine_status");
    assert.equal(status.ok, false);
    assert.equal(status.error.code, "accounts_corrupt");
    assert.equal(typeof status.error.message, "string");
    assert.match(journal(app), /moteur prêt à \d+ ms/);
  } finally {
    await app.close();
  }
});

test("Quit with no composer open exits with status 0", async () => {
  const app = await start(undefined);
  try {
    await pressQuit(app);
    assert.equal(await until(() => exitStatus(app), "the exit"), "0");
  } finally {
    await app.close();
  }
});

test("Quit with two composers exits once both have closed", async () => {
  const app = await start(undefined);
  try {
    await openComposer(app, "compose-a", false);
    await openComposer(app, "compose-b", false);
    await pressQuit(app);
    assert.equal(await until(() => exitStatus(app), "the exit"), "0");
  } finally {
    await app.close();
  }
});

test("Quit is called off when a composer keeps its window and calls app_quit_cancel", async () => {
  const app = await start(undefined);
  try {
    const mainHandle = await app.session.windowHandle();
    await openComposer(app, "compose-a", false);
    const kept = await openComposer(app, "compose-b", true);
    await pressQuit(app);
    await app.session.switchToWindow(kept);
    await waitFor(app.session, "return window.__cancelled === true;");
    // compose-a went away; the program keeps running with the main window and compose-b.
    let handles;
    const deadline = Date.now() + LIMIT_MS;
    do handles = await app.session.windowHandles();
    while (handles.length > 2 && Date.now() < deadline);
    assert.deepEqual(new Set(handles), new Set([mainHandle, kept]));
    // Destroying the last composer later does not exit either. The composer destroys itself on
    // an event from the main window, so no script answer is cut short by its window going away.
    await arm(app.session, "destroy");
    await app.session.switchToWindow(mainHandle);
    await fire(app.session);
    do handles = await app.session.windowHandles();
    while (handles.length > 1 && Date.now() < deadline);
    assert.deepEqual(await invoke(app.session, "engine_status"), { ok: true, value: { version: "1.1.0", accounts: 0 } });
    assert.equal(exitStatus(app), null);
  } finally {
    await app.close();
  }
});
