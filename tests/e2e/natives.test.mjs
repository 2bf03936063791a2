// The native facilities the back end uses directly, run through a test-only hook of the bridge:
// the folders, opening with the default application, and showing a file.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { pressKey, useApp, waitFor } from "./lib/harness.mjs";

const ctx = useApp();

function native(op, target) {
  return ctx.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__MERVOK__.__testNative(arguments[0], arguments[1]).then((v) => done({ ok: true, value: v }), (e) => done({ ok: false, error: e }));`,
    [op, target],
  );
}

async function openedCount(count) {
  const deadline = Date.now() + 30_000;
  let opened = await ctx.app.opened();
  while (opened.length < count && Date.now() < deadline) opened = await ctx.app.opened();
  return opened;
}

test("the data, log and Downloads folders follow the XDG folders of the session", async () => {
  const { dirs } = ctx.app;
  assert.deepEqual(await native("folders", ""), {
    ok: true,
    value: {
      data: path.join(dirs.XDG_DATA_HOME, "fr.mervok.desktop"),
      log: path.join(dirs.XDG_STATE_HOME, "fr.mervok.desktop"),
      downloads: path.join(dirs.HOME, "Téléchargements"),
    },
  });
});

test("an address and a file open with their default application; reveal falls back to the folder", async () => {
  const file = path.join(ctx.app.dirs.HOME, "note à lire.txt");
  await writeFile(file, "bonjour\n");
  assert.deepEqual(await native("open", "https://example.org/facture?id=3"), { ok: true, value: null });
  assert.deepEqual(await native("open", file), { ok: true, value: null });
  // No file manager on this session's bus: the folder holding the file is opened instead.
  assert.deepEqual(await native("reveal", file), { ok: true, value: null });
  const opened = await openedCount(3);
  // Local files reach the application as paths.
  assert.deepEqual(opened.sort(), [ctx.app.dirs.HOME, file, "https://example.org/facture?id=3"].sort());
});

test("the save dialog answers the chosen path, or null when cancelled", async () => {
  const open = (name) =>
    ctx.session.execute(
      `window.__saved = undefined;
       window.__MERVOK__.__testNative("save", arguments[0]).then(
         (value) => { window.__saved = { ok: true, value }; },
         (error) => { window.__saved = { ok: false, error }; });`,
      [name],
    );
  await open("regles-mervok.json");
  await pressKey(ctx.app, "^Exporter les r", "Return");
  assert.deepEqual(await waitFor(ctx.session, "return window.__saved;"), {
    ok: true,
    value: path.join(ctx.app.dirs.HOME, "Téléchargements", "regles-mervok.json"),
  });
  await open("autre.json");
  await pressKey(ctx.app, "^Exporter les r", "Escape");
  assert.deepEqual(await waitFor(ctx.session, "return window.__saved;"), { ok: true, value: null });
});

