// Drafts in the real program with two composer windows: attachments as strict Base64, one
// window at a time per draft, the list from the main window, and the release when a composer
// is destroyed.
import assert from "node:assert/strict";
import { readdir, readFile, stat } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { arm, fire, invoke, pageReady, useApp, waitFor, windowHandles } from "./lib/harness.mjs";

const ctx = useApp();
const draftId = "3f2b8c4e-9a1d-4e7f-b2c3-5d6e7f8a9b0c";

// The answer's JSON text as the page received it: WebDriver does not keep the order of keys.
function invokeText(session, command, args) {
  return session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__MERVOK__.invoke(arguments[0], arguments[1]).then((v) => done(JSON.stringify(v)), (e) => done(JSON.stringify(e)));`,
    [command, args],
  );
}

// Only the main window may open composers.
async function openComposer(label) {
  await ctx.session.switchToWindow(ctx.mainHandle);
  const before = await ctx.session.windowHandles();
  await ctx.session.execute("window.__MERVOK__.window.createComposer({ label: arguments[0], url: '/?window=compose', title: 'Brouillon' });", [
    label,
  ]);
  const handles = await windowHandles(ctx.session, before.length + 1);
  const handle = handles.find((h) => !before.includes(h));
  await ctx.session.switchToWindow(handle);
  await pageReady(ctx.session);
  return handle;
}

test("two composers share one draft store, one window holding a draft at a time", async () => {
  await ctx.session.execute(`
    window.__draftsChanged = 0;
    window.__MERVOK__.listen("drafts-changed", (p) => { window.__draftsChanged += 1; window.__lastPayload = p; });`);
  const first = await openComposer("compose-e2e-1");

  const putText = await invokeText(ctx.session, "draft_attachment_put", {
    draftId,
    name: "note.txt",
    mimeType: "text/plain",
    data: "Ym9uam91cg==",
  });
  assert.match(putText, /^\{"id":"[0-9a-f-]{36}","name":"note.txt","mimeType":"text\/plain","size":7\}$/);
  const put = { value: JSON.parse(putText) };
  assert.deepEqual(await invoke(ctx.session, "draft_attachment_get", { draftId, attachmentId: put.value.id }), {
    ok: true,
    value: "Ym9uam91cg==",
  });
  assert.deepEqual(await invoke(ctx.session, "draft_attachment_put", { draftId, name: "x", mimeType: "text/plain", data: "Ym9uam91cg" }), {
    ok: false,
    error: { code: "invalid_configuration", message: "Pièce jointe illisible." },
  });

  const draft = { id: draftId, accountId: "acc-1", mode: "new", subject: "Réunion", body: "Bonjour", fromName: "Moi", attachments: [put.value] };
  const autosave = await invoke(ctx.session, "draft_save", { draft, kind: "auto" });
  assert.equal(autosave.ok, true, JSON.stringify(autosave));
  assert.match(autosave.value.savedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{3,9})?\+00:00$/);
  const folder = path.join(ctx.app.dirs.XDG_DATA_HOME, "fr.mervok.desktop", "drafts", draftId);
  assert.equal((await stat(folder)).mode & 0o777, 0o700);
  assert.equal((await stat(path.join(folder, "auto.json"))).mode & 0o777, 0o600);
  const stored = JSON.parse(await readFile(path.join(folder, "auto.json"), "utf8"));
  assert.deepEqual(Object.keys(stored), [
    "id", "accountId", "mode", "original", "inReplyTo", "references", "to", "cc", "bcc", "groups", "subject", "body",
    "quoted", "signatureText", "includeSignature", "signatureEdited", "includeOriginalFiles", "attachments", "updatedAt",
  ]);
  assert.equal(stored.updatedAt, autosave.value.savedAt);
  assert.equal("fromName" in stored, false);
  assert.equal((await invoke(ctx.session, "draft_save", { draft: { ...draft, body: "Bonjour à tous" }, kind: "manual" })).ok, true);
  assert.deepEqual((await readdir(folder)).sort(), [`att-${put.value.id}.bin`, "manual.json"]);

  const second = await openComposer("compose-e2e-2");
  const refused = { ok: false, error: { code: "draft_open", message: "Ce brouillon est déjà ouvert dans une autre fenêtre." } };
  assert.deepEqual(await invoke(ctx.session, "draft_load", { draftId }), refused);
  assert.deepEqual(await invoke(ctx.session, "draft_save", { draft: { ...draft, body: "écrasé" }, kind: "auto" }), refused);
  assert.deepEqual((await readdir(folder)).sort(), [`att-${put.value.id}.bin`, "manual.json"]);

  await ctx.session.switchToWindow(ctx.mainHandle);
  assert.deepEqual(await invoke(ctx.session, "drafts_list"), { ok: true, value: [] });
  assert.equal(await ctx.session.execute("return window.__draftsChanged;"), 0);

  // Destroying the first composer releases the draft and tells every window once.
  await ctx.session.switchToWindow(first);
  await arm(ctx.session, "destroy");
  await ctx.session.switchToWindow(ctx.mainHandle);
  await fire(ctx.session);
  await windowHandles(ctx.session, 2);
  await waitFor(ctx.session, "return window.__draftsChanged === 1;");
  assert.equal(await ctx.session.execute("return window.__lastPayload;"), null);
  const listed = await invoke(ctx.session, "drafts_list");
  assert.equal(listed.ok, true);
  assert.deepEqual(listed.value.map((s) => [s.id, s.subject, s.attachments, s.recovered]), [[draftId, "Réunion", 1, false]]);

  await ctx.session.switchToWindow(second);
  const loaded = await invoke(ctx.session, "draft_load", { draftId });
  assert.equal(loaded.ok, true, JSON.stringify(loaded));
  assert.equal(loaded.value.document.body, "Bonjour à tous");
  assert.equal(loaded.value.recovered, false);
  await ctx.session.switchToWindow(ctx.mainHandle);
  await waitFor(ctx.session, "return window.__draftsChanged === 2;");
  assert.deepEqual(await invoke(ctx.session, "drafts_list"), { ok: true, value: [] });

  await ctx.session.switchToWindow(second);
  await arm(ctx.session, "destroy");
  await ctx.session.switchToWindow(ctx.mainHandle);
  await fire(ctx.session);
  await windowHandles(ctx.session, 1);
  await waitFor(ctx.session, "return window.__draftsChanged === 3;");
  assert.equal((await invoke(ctx.session, "draft_delete", { draftId })).ok, true);
  await waitFor(ctx.session, "return window.__draftsChanged === 4;");
  assert.deepEqual(await invoke(ctx.session, "drafts_list"), { ok: true, value: [] });
});
