// Answers that come long after their call, as a first synchronisation of thousands of cards
// does: WebKit replaces the script context of the page's messages after a while without any,
// and an answer written as the reply of such a message corrupted WebKit's memory, so that a
// later large answer ended the program (most runs, within a few answers).
import assert from "node:assert/strict";
import { test } from "node:test";
import { useApp, waitFor } from "./lib/harness.mjs";

const ctx = useApp();

// Longer than WebKit keeps the context of a message that no other message followed.
const LATE_MS = 150_000;
const BYTES = 3_200_000;

function late(target) {
  return ctx.session.execute(
    `window.__late = null;
     window.__MERVOK__.__testNative("late", arguments[0]).then(
       (text) => { window.__late = { ok: true, length: text.length, curly: text.includes("\\u2019") }; },
       (error) => { window.__late = { ok: false, error: String(error) }; });`,
    [target],
  );
}

test("large answers after one that came minutes after its call", async () => {
  await late(`${BYTES}:${LATE_MS}`);
  const first = await waitFor(ctx.session, "return window.__late;", [], LATE_MS + 60_000);
  assert.equal(first.ok, true, first.error);
  assert.equal(first.curly, true);
  for (let i = 0; i < 10; i += 1) {
    await late(`${BYTES}:300`);
    const answer = await waitFor(ctx.session, "return window.__late;", [], 60_000);
    assert.equal(answer.ok, true, `answer ${i}: ${answer.error}`);
  }
  assert.equal(await ctx.session.execute("return document.readyState;"), "complete");
});
