// The command bridge in the real program: answers, refusals, events between windows, progress
// channels and composer windows with their own permissions.
import assert from "node:assert/strict";
import { test } from "node:test";
import { arm, fire, invoke, pageReady, useApp, waitFor, windowHandles } from "./lib/harness.mjs";

const ctx = useApp();

test("a permitted command reaches the dispatcher and its answer comes back", async () => {
  assert.deepEqual(await invoke(ctx.session, "engine_status"), { ok: true, value: { version: "1.1.0", accounts: 0 } });
});

test("commands outside the main window's permissions are refused before the dispatcher", async () => {
  for (const command of ["app_quit_cancel", "draft_load", "no_such_command", "Engine_Status"]) {
    assert.deepEqual(await invoke(ctx.session, command), { ok: false, error: `Command ${command} not allowed by ACL` });
  }
  // The main window may neither close nor destroy itself through the bridge.
  const refused = await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.window.destroy().then(() => done("destroyed"), (e) => done(e));`);
  assert.equal(refused, "Command window:destroy not allowed by ACL");
});

test("arguments that JSON cannot hold fail the call with a text", async () => {
  const failed = await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const cyclic = {};
    cyclic.self = cyclic;
    Promise.allSettled([
      window.__MERVOK__.invoke("accounts_list", { n: 1n }),
      window.__MERVOK__.invoke("accounts_list", cyclic),
    ]).then((all) => done(all.map((r) => [r.status, typeof r.reason])));`);
  assert.deepEqual(failed, [["rejected", "string"], ["rejected", "string"]]);
});

test("a progress channel delivers its messages in order", async () => {
  const received = await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const got = [];
    const channel = window.__MERVOK__.channel((m) => { got.push(m.index); if (got.length === 200) done(got); });
    window.__MERVOK__.__testStream(channel, 200).catch((e) => done(String(e)));`);
  assert.deepEqual(received, Array.from({ length: 200 }, (_, i) => i));
  const bad = await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.__testStream("channel-7", 1).then(() => done("sent"), (e) => done(e));`);
  assert.equal(bad, 'invalid channel value `"channel-7"`, expected a string in the `__CHANNEL__:ID` format');
});

test("a composer opened from the main page has its own permissions and hears the main window", async () => {
  const created = await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.window.createComposer({ label: "compose-1700000000000-1", url: "/?window=compose&draft=", title: "Nouveau message" })
      .then(() => done("ok"), (e) => done(e));`);
  assert.equal(created, "ok");
  const duplicate = await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.window.createComposer({ label: "compose-1700000000000-1", url: "/?window=compose", title: "x" })
      .then(() => done("ok"), (e) => done(e));`);
  assert.equal(duplicate, "a window with label `compose-1700000000000-1` already exists");

  let handles = await windowHandles(ctx.session, 2);
  const composer = handles.find((h) => h !== ctx.mainHandle);
  assert.ok(composer, "the composer window appears");
  await ctx.session.switchToWindow(composer);
  await pageReady(ctx.session);

  const page = await ctx.session.execute(`
    return {
      label: window.__MERVOK__.window.label,
      noSplash: document.documentElement.hasAttribute("data-no-splash"),
      splash: document.querySelector(".mervok-splash") ? getComputedStyle(document.querySelector(".mervok-splash")).display : "none",
    };`);
  assert.deepEqual(page, { label: "compose-1700000000000-1", noSplash: true, splash: "none" });

  // Permitted here, refused in the main window, and the other way round.
  assert.deepEqual(await invoke(ctx.session, "app_quit_cancel"), { ok: true, value: null });
  assert.deepEqual(await invoke(ctx.session, "engine_status"), { ok: false, error: "Command engine_status not allowed by ACL" });
  assert.deepEqual(await invoke(ctx.session, "drafts_list"), { ok: false, error: "Command drafts_list not allowed by ACL" });
  const nested = await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.window.createComposer({ label: "compose-2", url: "/?window=compose", title: "x" })
      .then(() => done("ok"), (e) => done(e));`);
  assert.equal(nested, "Command window:create not allowed by ACL");

  // An event emitted by the main window reaches the composer, with its payload as data.
  await ctx.session.execute(`
    window.__heard = [];
    window.__MERVOK__.listen("appearance-changed", (p) => window.__heard.push(p));`);
  await ctx.session.switchToWindow(ctx.mainHandle);
  const payload = { theme: "blue", note: "</script><script>alert(1)</script> ‘é’" };
  await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.emit("appearance-changed", arguments[0]).then(done, done);`, [payload]);
  await ctx.session.switchToWindow(composer);
  const heard = await waitFor(ctx.session, "return window.__heard.length ? window.__heard : null;");
  assert.deepEqual(heard, [payload]);

  // A composer may destroy itself; the main window stays.
  await arm(ctx.session, "destroy");
  await ctx.session.switchToWindow(ctx.mainHandle);
  await fire(ctx.session);
  handles = await windowHandles(ctx.session, 1);
  assert.deepEqual(handles, [ctx.mainHandle]);
});

test("an event sent to a page that is not ready yet waits for it", async () => {
  const sent = await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.window.createComposer({ label: "compose-1700000000000-5", url: "/?window=compose", title: "x" })
      .then(() => window.__MERVOK__.emit("mail-changed", "acc-early"))
      .then(() => done("sent"), (e) => done(e));`);
  assert.equal(sent, "sent");
  const composer = (await windowHandles(ctx.session, 2)).find((h) => h !== ctx.mainHandle);
  await ctx.session.switchToWindow(composer);
  await pageReady(ctx.session);
  const early = await waitFor(
    ctx.session,
    `return window.__MERVOK__.__testDelivered().find((d) => d.kind === "event" && d.data.event === "mail-changed");`,
  );
  assert.deepEqual(early.data, { event: "mail-changed", payload: "acc-early" });
  await arm(ctx.session, "destroy");
  await ctx.session.switchToWindow(ctx.mainHandle);
  await fire(ctx.session);
  await windowHandles(ctx.session, 1);
});

test("a frame the page made cannot use the bridge, not even through the message handler", async () => {
  const answer = await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const frame = document.createElement("iframe");
    document.body.appendChild(frame);
    const handler = frame.contentWindow.webkit.messageHandlers.mervok;
    const message = JSON.stringify({ kind: "invoke", command: "accounts_list", args: {}, call: 1 });
    handler.postMessage(message).then(
      (reply) => { frame.remove(); done(JSON.parse(reply)); },
      (error) => { frame.remove(); done(String(error)); });`);
  assert.deepEqual(answer, { ok: false, error: "invalid IPC message: not from the window's page" });
});

test("a command name of 50 MB gets a short refusal that does not quote it", async () => {
  const refused = await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.invoke("a".repeat(50 * 1024 * 1024), {}).then(() => done("answered"), (e) => done(String(e)));`);
  assert.equal(refused, "Command not allowed by ACL: the name is too long");
});

test("a text cut inside a surrogate pair arrives with U+FFFD in place of the lone half", async () => {
  const got = await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const off = window.__MERVOK__.listen("surrogate-check", (payload) => { off(); done(payload.displayName); });
    window.__MERVOK__.emit("surrogate-check", { displayName: "Marie " + "\\u{1F600}".slice(0, 1) })
      .catch((e) => done(String(e)));`);
  assert.equal(got, "Marie \uFFFD");
});

test("a long answer waits in the shell until the page asks for it; a short one comes at once", async () => {
  const got = await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const b = window.__MERVOK__;
    const before = b.__testDelivered().length;
    Promise.all([b.__testNative("late", "2000000:0"), b.__testNative("late", "1000:0")]).then(
      ([long, short]) => done({
        lengths: [long.length, short.length],
        curly: long.includes("\\u2019"),
        kinds: b.__testDelivered().slice(before).filter((d) => d.kind === "held" || d.kind === "answer")
          .map((d) => d.kind === "held" ? "held" : d.data.reply.value.length > 1000 ? "long answer" : "short answer")
          .sort(),
      }),
      (e) => done(String(e)));`);
  // Texts of 2,000,000 and 1,000 bytes with a three-byte "’" now and then: fewer characters.
  assert.ok(got.lengths[0] > 1_900_000 && got.lengths[0] < 2_000_000, String(got.lengths[0]));
  assert.ok(got.lengths[1] > 900 && got.lengths[1] < 1000, String(got.lengths[1]));
  assert.equal(got.curly, true);
  assert.deepEqual(got.kinds, ["held", "long answer", "short answer"]);
});
