// The interface on a desktop that prefers dark: dark colours until the user forces light.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Keys, clickByName, useApp, waitFor } from "./lib/harness.mjs";

const ctx = useApp({ desktop: { scheme: 1 } });

const background = "return getComputedStyle(document.body).backgroundColor;";

test("the interface follows the dark desktop, and Clair overrides it", async () => {
  const { session } = ctx;
  await waitFor(session, "return !!document.querySelector('nav');");
  await waitFor(session, `return getComputedStyle(document.body).backgroundColor === "rgb(27, 30, 33)";`);
  await session.pressChord(Keys.Control, "4");
  await clickByName(session, "Clair", "button");
  await waitFor(session, `return getComputedStyle(document.body).backgroundColor === "rgb(242, 245, 239)";`);
  assert.equal(await session.execute("return window.matchMedia('(prefers-color-scheme: dark)').matches;"), false);
  await clickByName(session, "Automatique", "button");
  await waitFor(session, `return getComputedStyle(document.body).backgroundColor === "rgb(27, 30, 33)";`);
  assert.equal(await session.execute(background), "rgb(27, 30, 33)");
});
