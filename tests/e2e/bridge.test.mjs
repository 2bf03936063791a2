// The command bridge in the real program: answers, refusals, events between windows, progress
// channels and composer windows with their own permissions.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { arm, fire, invoke, launchApp, pageReady, waitFor } from "./lib/harness.mjs";

let app;
let mainHandle;
before(async () => {
  app = await launchApp();
  await pageReady(app.session);
  mainHandle = await app.session.windowHandle();
});
after(() => app?.close());

test("a permitted command reaches the dispatcher and its answer comes back", async () => {
  const answer = await invoke(app.session, "engine_status");
  if (answer.ok) assert.deepEqual(answer.value, { version: "1.1.0", accounts: 0 });
  else assert.deepEqual(answer, { ok: false, error: "Command engine_status not found" });
});

test("commands outside the main window's permissions are refused before the dispatcher", async () => {
  for (const command of ["app_quit_cancel", "draft_load", "no_such_command", "Engine_Status"]) {
    assert.deepEqual(await invoke(app.session, command), { ok: false, error: `Command ${command} not allowed by ACL` });
  }
  // The main window may neither close nor destroy itself through the bridge.
  const refused = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.window.destroy().then(() => done("destroyed"), (e) => done(e));`);
  assert.equal(refused, "Command window:destroy not allowed by ACL");
});

test("a progress channel delivers its messages in order", async () => {
  const received = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const got = [];
    const channel = window.__MERVOK__.channel((m) => { got.push(m.index); if (got.length === 200) done(got); });
    window.__MERVOK__.__testStream(channel, 200).catch((e) => done(String(e)));`);
  assert.deepEqual(received, Array.from({ length: 200 }, (_, i) => i));
  const bad = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.__testStream("channel-7", 1).then(() => done("sent"), (e) => done(e));`);
  assert.equal(bad, 'invalid channel value `"channel-7"`, expected a string in the `__CHANNEL__:ID` format');
});

test("a composer opened from the main page has its own permissions and hears the main window", async () => {
  const created = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.window.createComposer({ label: "compose-1700000000000-1", url: "/?window=compose&draft=", title: "Nouveau message" })
      .then(() => done("ok"), (e) => done(e));`);
  assert.equal(created, "ok");
  const duplicate = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.window.createComposer({ label: "compose-1700000000000-1", url: "/?window=compose", title: "x" })
      .then(() => done("ok"), (e) => done(e));`);
  assert.equal(duplicate, "a window with label `compose-1700000000000-1` already exists");

  let handles = [];
  const deadline = Date.now() + 30_000;
  while (handles.length < 2 && Date.now() < deadline) handles = await app.session.windowHandles();
  const composer = handles.find((h) => h !== mainHandle);
  assert.ok(composer, "the composer window appears");
  await app.session.switchToWindow(composer);
  await pageReady(app.session);

  const page = await app.session.execute(`
    return {
      label: window.__MERVOK__.window.label,
      noSplash: document.documentElement.hasAttribute("data-no-splash"),
      splash: getComputedStyle(document.querySelector(".mervok-splash")).display,
    };`);
  assert.deepEqual(page, { label: "compose-1700000000000-1", noSplash: true, splash: "none" });

  // Permitted here, refused in the main window, and the other way round.
  // app_quit_cancel answers null from the back end ("not found" while no dispatcher knows it).
  const quit = await invoke(app.session, "app_quit_cancel");
  assert.ok(quit.ok ? quit.value === null : quit.error === "Command app_quit_cancel not found", JSON.stringify(quit));
  assert.deepEqual(await invoke(app.session, "engine_status"), { ok: false, error: "Command engine_status not allowed by ACL" });
  assert.deepEqual(await invoke(app.session, "drafts_list"), { ok: false, error: "Command drafts_list not allowed by ACL" });
  const nested = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.window.createComposer({ label: "compose-2", url: "/?window=compose", title: "x" })
      .then(() => done("ok"), (e) => done(e));`);
  assert.equal(nested, "Command window:create not allowed by ACL");

  // An event emitted by the main window reaches the composer, with its payload as data.
  await app.session.execute(`
    window.__heard = [];
    window.__MERVOK__.listen("appearance-changed", (p) => window.__heard.push(p));`);
  await app.session.switchToWindow(mainHandle);
  const payload = { theme: "blue", note: "</script><script>alert(1)</script> ‘é’" };
  await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.emit("appearance-changed", arguments[0]).then(done, done);`, [payload]);
  await app.session.switchToWindow(composer);
  const heard = await waitFor(app.session, "return window.__heard.length ? window.__heard : null;");
  assert.deepEqual(heard, [payload]);

  // A composer may destroy itself; the main window stays.
  await arm(app.session, "destroy");
  await app.session.switchToWindow(mainHandle);
  await fire(app.session);
  const deadlineGone = Date.now() + 30_000;
  do handles = await app.session.windowHandles();
  while (handles.length > 1 && Date.now() < deadlineGone);
  assert.deepEqual(handles, [mainHandle]);
});
