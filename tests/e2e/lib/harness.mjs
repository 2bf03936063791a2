// Starts the real program for one test: its own X display (Xvfb), its own D-Bus session, a
// fresh home and XDG folders, and WebKitWebDriver on a free port driving it with --automation.
// Nothing touches the user's files, and tests run in parallel.

import { execFile, spawn } from "node:child_process";
import {
  chmod,
  mkdir,
  mkdtemp,
  readdir,
  readFile,
  rm,
  writeFile,
} from "node:fs/promises";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { promisify } from "node:util";
import { after, afterEach, before } from "node:test";
import { Session } from "./webdriver.mjs";

// How long the program and its helpers may take to come up under a loaded machine.
const START_LIMIT_MS = 60_000;
const SCRIPT_LIMIT_MS = 30_000;

const binary = process.env.MERVOK_BINARY;
if (!binary) throw new Error("MERVOK_BINARY must name the mervok executable");

// The programs of this file still running, for the record a failed test leaves.
const running = new Set();

// A failed test leaves what each running program showed in its current window: the address and
// the text in the test's output, the screenshot in MERVOK_E2E_FAILURES (else the temporary
// folder), since a failure under load rarely shows again when the test runs alone.
afterEach(async (t) => {
  if (t.passed) return;
  const folder = process.env.MERVOK_E2E_FAILURES ?? os.tmpdir();
  const file = path.basename(process.argv[1] ?? "e2e", ".test.mjs");
  for (const app of running) {
    try {
      const { url, text } = await app.session.execute(
        "return { url: location.href, text: document.body?.innerText ?? '' };",
      );
      console.error(
        `page at the failure of "${t.name}": ${url}\n${text.slice(0, 4000)}`,
      );
      await mkdir(folder, { recursive: true });
      const shot = path.join(folder, `${file}-${Date.now()}.png`);
      await writeFile(
        shot,
        Buffer.from(await app.session.screenshot(), "base64"),
      );
      console.error(`screenshot: ${shot}`);
    } catch (error) {
      console.error(`no record of the page: ${error.message}`);
    }
  }
});

function readLine(stream, limitMs, what) {
  return new Promise((resolve, reject) => {
    let buffer = "";
    const timer = setTimeout(
      () => reject(new Error(`${what} did not start`)),
      limitMs,
    );
    const onData = (chunk) => {
      buffer += chunk.toString();
      const newline = buffer.indexOf("\n");
      if (newline >= 0) {
        clearTimeout(timer);
        stream.off("data", onData);
        resolve(buffer.slice(0, newline).trim());
      }
    };
    stream.on("data", onData);
    stream.on("end", () => {
      clearTimeout(timer);
      reject(new Error(`${what} ended before it started`));
    });
  });
}

async function startXvfb() {
  // -displayfd: the server picks a free display itself and writes its number on fd 3.
  const child = spawn(
    "Xvfb",
    ["-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
    {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    },
  );
  const display = await readLine(child.stdio[3], START_LIMIT_MS, "Xvfb");
  return { child, display: `:${display}` };
}

async function startDbus(env) {
  const child = spawn(
    "dbus-daemon",
    ["--session", "--nofork", "--print-address=1", "--nopidfile"],
    {
      stdio: ["ignore", "pipe", "ignore"],
      env,
    },
  );
  const address = await readLine(child.stdout, START_LIMIT_MS, "dbus-daemon");
  return { child, address };
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(base, child) {
  const deadline = Date.now() + START_LIMIT_MS;
  while (Date.now() < deadline) {
    if (child.exitCode !== null)
      throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
    try {
      const response = await fetch(`${base}/status`, {
        signal: AbortSignal.timeout(2000),
      });
      if (response.ok) return;
    } catch {
      // not listening yet, or not the driver
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("WebKitWebDriver did not answer");
}

// WebKitWebDriver on a port that was free a moment ago. Another process (the tests of another
// build beside these) may take it first, and the driver then exits at once: it starts again on
// another port.
async function startDriver(env) {
  for (let attempt = 1; ; attempt += 1) {
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      stdio: ["ignore", "ignore", "inherit"],
      env,
    });
    const base = `http://127.0.0.1:${port}`;
    try {
      await waitForDriver(base, driver);
      return { driver, base };
    } catch (error) {
      const exited = driver.exitCode !== null;
      await stop(driver);
      if (!exited || attempt === 3) throw error;
    }
  }
}

function stop(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null)
    return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
    child.once("exit", () => {
      clearTimeout(timer);
      resolve();
    });
    child.kill("SIGTERM");
  });
}

// The default application of https, mailto and tel in the test's folders: a script that writes
// each address it is given to opened.txt, so a test sees what the program opened.
async function installOpener(root, dirs) {
  const script = path.join(root, "open-recorder");
  await writeFile(
    script,
    `#!/bin/sh\nprintf '%s\\n' "$1" >> "${path.join(root, "opened.txt")}"\n`,
  );
  await chmod(script, 0o755);
  const applications = path.join(dirs.XDG_DATA_HOME, "applications");
  await mkdir(applications, { recursive: true });
  const types = [
    "x-scheme-handler/https",
    "x-scheme-handler/http",
    "x-scheme-handler/mailto",
    "x-scheme-handler/tel",
    "text/plain",
    "inode/directory",
  ];
  await writeFile(
    path.join(applications, "mervok-e2e-opener.desktop"),
    `[Desktop Entry]\nType=Application\nName=Opener\nExec=${script} %u\nMimeType=${types.join(";")};\nNoDisplay=true\n`,
  );
  // A Downloads folder with a name of its own, as a French desktop has it.
  await writeFile(
    path.join(dirs.XDG_CONFIG_HOME, "user-dirs.dirs"),
    'XDG_DOWNLOAD_DIR="$HOME/Téléchargements"\n',
  );
  await writeFile(
    path.join(dirs.XDG_CONFIG_HOME, "mimeapps.list"),
    `[Default Applications]\n${types.map((t) => `${t}=mervok-e2e-opener.desktop`).join("\n")}\n`,
  );
}

// The desktop's file manager and Settings portal, stood in for on the test's bus.
async function startDesktop(env, root, scheme) {
  const fake = process.env.MERVOK_E2E_DESKTOP_FAKE;
  if (!fake)
    throw new Error("MERVOK_E2E_DESKTOP_FAKE must name the desktop stand-in");
  const record = path.join(root, "shown.txt");
  const child = spawn(fake, [record, String(scheme)], {
    stdio: ["pipe", "pipe", "inherit"],
    env,
  });
  if (
    (await readLine(child.stdout, START_LIMIT_MS, "desktop stand-in")) !==
    "ready"
  )
    throw new Error("desktop stand-in failed");
  return {
    child,
    // Changes the desktop's colour scheme (0 none, 1 dark, 2 light) and announces it.
    async setScheme(value) {
      const changed = readLine(
        child.stdout,
        START_LIMIT_MS,
        "desktop stand-in",
      );
      child.stdin.write(`scheme ${value}\n`);
      await changed;
    },
    async shown() {
      try {
        return (await readFile(record, "utf8")).split("\n").filter(Boolean);
      } catch {
        return [];
      }
    },
  };
}

// gnome-keyring's Secret Service on the test's bus, unlocked, with the default collection the
// program writes to. Answers once the collection is there and unlocked.
async function startKeyring(env, dirs) {
  const child = spawn(
    "gnome-keyring-daemon",
    ["--foreground", "--unlock", "--components=secrets"],
    {
      stdio: ["pipe", "ignore", "ignore"],
      env: {
        ...env,
        HOME: dirs.HOME,
        XDG_DATA_HOME: dirs.XDG_DATA_HOME,
        XDG_RUNTIME_DIR: dirs.XDG_RUNTIME_DIR,
      },
    },
  );
  child.stdin.end("e2e-keyring");
  const send = (args) =>
    promisify(execFile)(
      "dbus-send",
      [`--bus=${env.DBUS_SESSION_BUS_ADDRESS}`, "--print-reply", ...args],
      {
        env,
        timeout: 5000,
      },
    );
  const deadline = Date.now() + START_LIMIT_MS;
  for (;;) {
    try {
      // A call to the service's name before the daemon owns it makes the bus start a daemon of
      // its own, whose keyring is neither unlocked nor the default, and the one above stands aside.
      const owned = await send([
        "--dest=org.freedesktop.DBus",
        "/org/freedesktop/DBus",
        "org.freedesktop.DBus.NameHasOwner",
        "string:org.freedesktop.secrets",
      ]);
      if (!owned.stdout.includes("boolean true"))
        throw new Error("not on the bus yet");
      const alias = await send([
        "--dest=org.freedesktop.secrets",
        "/org/freedesktop/secrets",
        "org.freedesktop.Secret.Service.ReadAlias",
        "string:default",
      ]);
      if (alias.stdout.includes("/org/freedesktop/secrets/collection/"))
        return child;
    } catch {
      // not on the bus yet
    }
    if (Date.now() > deadline) throw new Error("gnome-keyring did not start");
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The program's process: WebKitWebDriver's child.
async function childOf(pid) {
  const tasks = await readdir(`/proc/${pid}/task`);
  for (const task of tasks) {
    const children = (
      await readFile(`/proc/${pid}/task/${task}/children`, "utf8")
    ).trim();
    if (children) return Number(children.split(/\s+/)[0]);
  }
  return undefined;
}

// options.desktop: { scheme } starts the desktop stand-in with that colour scheme.
// options.keyring: true starts a Secret Service, so that passwords can be stored.
// options.env: more environment for the program (e.g. SSL_CERT_FILE for a test authority).
// options.root: the folders of an earlier run, kept (options.keep) to start again on its files.
export async function launchApp(options = {}) {
  const root = options.root ?? (await mkdtemp(path.join(os.tmpdir(), "mervok-e2e-")));
  const dirs = {
    HOME: path.join(root, "home"),
    XDG_DATA_HOME: path.join(root, "data"),
    XDG_STATE_HOME: path.join(root, "state"),
    XDG_CONFIG_HOME: path.join(root, "config"),
    XDG_CACHE_HOME: path.join(root, "cache"),
    XDG_RUNTIME_DIR: path.join(root, "runtime"),
  };
  for (const dir of Object.values(dirs))
    await mkdir(dir, { recursive: true, mode: 0o700 });
  await mkdir(path.join(dirs.HOME, "Téléchargements"), { recursive: true });
  await installOpener(root, dirs);

  const app = {
    root,
    dirs,
    children: [],
    // The addresses handed to the default application so far.
    async opened() {
      try {
        return (await readFile(path.join(root, "opened.txt"), "utf8"))
          .split("\n")
          .filter(Boolean);
      } catch {
        return [];
      }
    },
  };
  try {
    const xvfb = await startXvfb();
    app.children.push(xvfb.child);
    const env = {
      PATH: process.env.PATH,
      LANG: "C.UTF-8",
      ...dirs,
      DISPLAY: xvfb.display,
      NO_AT_BRIDGE: "1",
    };
    app.display = xvfb.display;
    const dbus = await startDbus(env);
    app.children.push(dbus.child);
    env.DBUS_SESSION_BUS_ADDRESS = dbus.address;
    if (options.desktop) {
      app.desktop = await startDesktop(env, root, options.desktop.scheme ?? 0);
      app.children.push(app.desktop.child);
    }
    if (options.keyring) app.children.push(await startKeyring(env, dirs));
    Object.assign(env, options.env ?? {});

    const { driver, base } = await startDriver(env);
    app.children.push(driver);
    // The program's resident memory now, in KiB, from /proc.
    app.residentKiB = async () => {
      const pid = await childOf(driver.pid);
      const status = await readFile(`/proc/${pid}/status`, "utf8");
      return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
    };
    // Ends the program at once, as a crash or a power cut would.
    app.kill = async () => process.kill(await childOf(driver.pid), "SIGKILL");
    app.session = await Session.create(base, {
      "webkitgtk:browserOptions": { binary, args: ["--automation"] },
    });
    await app.session.setTimeouts({ script: SCRIPT_LIMIT_MS });
    running.add(app);
    app.close = async () => {
      running.delete(app);
      try {
        await app.session.delete();
      } catch {
        // the program may be gone already
      }
      await closeAll(app, options.keep);
    };
    return app;
  } catch (error) {
    await closeAll(app);
    throw error;
  }
}

// The processes still running with this test's home: the program and its WebKit helpers can
// outlive the driver that started them, and a wrapper may still write its exit status there.
async function processesOf(home) {
  const marker = `\0HOME=${home}\0`;
  const found = [];
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      const environ = await readFile(`/proc/${entry}/environ`, "latin1");
      if (`\0${environ}`.includes(marker)) found.push(Number(entry));
    } catch {
      // gone already, or not ours to read
    }
  }
  return found;
}

async function stopLeftovers(home) {
  for (const signal of ["SIGTERM", "SIGKILL"]) {
    const deadline = Date.now() + 5000;
    let left = await processesOf(home);
    for (const pid of left) {
      try {
        process.kill(pid, signal);
      } catch {
        // exited meanwhile
      }
    }
    while (left.length > 0 && Date.now() < deadline) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      left = await processesOf(home);
    }
    if (left.length === 0) return;
  }
}

async function closeAll(app, keep = false) {
  for (const child of [...app.children].reverse()) await stop(child);
  await stopLeftovers(app.dirs.HOME);
  if (!keep) await rm(app.root, { recursive: true, force: true, maxRetries: 5, retryDelay: 200 });
}

// Calls a command through the page's bridge in the current window; answers {ok, value} or
// {ok: false, error} exactly as the page saw it.
export function invoke(session, command, args = {}) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__MERVOK__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value: value === undefined ? null : value }),
       (error) => done({ ok: false, error }));`,
    [command, args],
  );
}

// Waits until the script (run in the page) returns a truthy value.
export async function waitFor(
  session,
  script,
  args = [],
  limitMs = SCRIPT_LIMIT_MS,
) {
  const deadline = Date.now() + limitMs;
  while (Date.now() < deadline) {
    const value = await session.execute(script, args);
    if (value) return value;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`condition not met: ${script}`);
}

// Waits for the page to have loaded and its interface to be live. The bridge is there from the
// document's start, but the interface draws later and attaches its key handlers later still
// (a key pressed in between is lost): once they are all in place the page tells the shell it is
// ready, and the shell holds every event for the page until then, so an event the page sends
// itself comes back only once it is ready.
export async function pageReady(session) {
  await waitFor(
    session,
    "return document.readyState === 'complete' && !!window.__MERVOK__;",
  );
  const answer = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const event = "e2e-page-ready-" + Math.random().toString(36).slice(2);
    const stop = window.__MERVOK__.listen(event, () => {
      stop();
      done(true);
    });
    window.__MERVOK__.emit(event, null).catch((error) => done(String(error)));`);
  if (answer !== true) throw new Error(`page not ready: ${answer}`);
}

// Makes the current window (a composer) run a window operation on itself once the main window
// emits "e2e-window-op"; WebDriver then waits in the main window, so the composer going away
// cannot cut a script answer short.
export async function arm(session, op) {
  await session.execute(
    "window.__MERVOK__.listen('e2e-window-op', () => window.__MERVOK__.window[arguments[0]]());",
    [op],
  );
}

export function fire(session) {
  return session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.emit("e2e-window-op", null).then(done, done);`);
}

// One program for the tests of a file: started before the first, closed after the last.
// Fields: app, session, mainHandle.
export function useApp(options = {}) {
  const ctx = {};
  before(async () => {
    ctx.app = await launchApp(options);
    ctx.session = ctx.app.session;
    await pageReady(ctx.session);
    ctx.mainHandle = await ctx.session.windowHandle();
  });
  after(() => ctx.app?.close());
  return ctx;
}

// Waits until the program shows exactly `count` windows; answers their handles.
export async function windowHandles(session, count, limitMs = SCRIPT_LIMIT_MS) {
  const deadline = Date.now() + limitMs;
  let list = await session.windowHandles();
  while (list.length !== count && Date.now() < deadline)
    list = await session.windowHandles();
  if (list.length !== count)
    throw new Error(`expected ${count} windows, found ${list.length}`);
  return list;
}

// Presses a key in the program's native window whose title matches the pattern (a GTK dialog
// that WebDriver cannot reach).
export async function pressKey(app, titlePattern, key) {
  const env = { PATH: process.env.PATH, DISPLAY: app.display };
  const run = (args) =>
    promisify(execFile)("xdotool", args, { env, timeout: START_LIMIT_MS });
  const { stdout } = await run([
    "search",
    "--sync",
    "--onlyvisible",
    "--name",
    titlePattern,
  ]);
  const window = stdout.trim().split("\n")[0];
  await run(["windowfocus", "--sync", window, "key", "--clearmodifiers", key]);
}

// Finding things the way a person names them: by accessible label, title, text or the text of
// the field's label. Answers the first visible match in the current frame, waiting for it.
const FIND_SCRIPT = `
  const [name, role] = arguments;
  const norm = (t) => (t || "").replace(/\\s+/g, " ").trim();
  const roleOf = (el) => el.getAttribute("role") || ({ BUTTON: "button", A: "link", SELECT: "combobox", TEXTAREA: "textbox", NAV: "navigation", SECTION: "region", H1: "heading", H2: "heading", H3: "heading", IFRAME: "frame" })[el.tagName] || (el.tagName === "INPUT" ? ({ checkbox: "checkbox", radio: "radio", range: "slider", number: "spinbutton", button: "button" })[el.type] || "textbox" : "");
  const names = (el) => {
    const list = [el.getAttribute("aria-label"), el.getAttribute("title"), el.getAttribute("placeholder")];
    const by = el.getAttribute("aria-labelledby");
    if (by) list.push(by.split(/\\s+/).map((id) => document.getElementById(id)?.textContent).join(" "));
    if (el.labels) for (const l of el.labels) list.push(l.textContent);
    list.push(el.textContent);
    return list.map(norm);
  };
  const visible = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0; };
  for (const el of document.querySelectorAll("body *")) {
    if (role && roleOf(el) !== role) continue;
    if (!role && el.children.length > 0 && !names(el).slice(0, -1).includes(norm(name))) continue;
    if (names(el).includes(norm(name)) && visible(el)) return el;
  }
  return null;`;

function elementId(found) {
  return found && typeof found === "object"
    ? Object.values(found)[0]
    : undefined;
}

export async function findByName(
  session,
  name,
  role,
  limitMs = SCRIPT_LIMIT_MS,
) {
  const deadline = Date.now() + limitMs;
  for (;;) {
    const id = elementId(await session.execute(FIND_SCRIPT, [name, role]));
    if (id) return id;
    if (Date.now() > deadline)
      throw new Error(
        `nothing named ${JSON.stringify(name)}${role ? ` (${role})` : ""}`,
      );
    await new Promise((r) => setTimeout(r, 50));
  }
}

// True when something of that name shows now.
export async function shows(session, name, role) {
  return Boolean(elementId(await session.execute(FIND_SCRIPT, [name, role])));
}

export async function clickByName(session, name, role) {
  await session.click(await findByName(session, name, role));
}

export async function typeInto(session, name, text) {
  await session.sendKeys(await findByName(session, name, "textbox"), text);
}

// Enters the frame of that name (its title or label).
export async function enterFrame(session, name) {
  await session.switchToFrame(await findByName(session, name, "frame"));
}

export { Keys } from "./webdriver.mjs";
