// The program on a desktop that prefers dark and has a file manager on the session bus.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { pathToFileURL } from "node:url";
import { useApp, waitFor } from "./lib/harness.mjs";

const ctx = useApp({ desktop: { scheme: 1 } });

const dark = (value) => `return window.matchMedia('(prefers-color-scheme: dark)').matches === ${value};`;
// The splash is gone once the interface shows; a copy of it shows what its rules draw.
const splash = `const s = document.body.appendChild(Object.assign(document.createElement("div"), { className: "mervok-splash" }));
  const colour = getComputedStyle(s).backgroundColor; s.remove(); return colour;`;

test("the colour scheme follows the desktop's setting until the front end chooses one", async () => {
  await waitFor(ctx.session, dark(true));
  assert.equal(await ctx.session.execute(splash), "rgb(41, 68, 31)");
  await ctx.app.desktop.setScheme(2);
  await waitFor(ctx.session, dark(false));
  assert.equal(await ctx.session.execute(splash), "rgb(184, 233, 134)");
  // The front end's choice wins over the desktop, and "system" hands it back.
  await ctx.session.execute("window.__MERVOK__.window.setColourScheme('dark');");
  await waitFor(ctx.session, dark(true));
  await ctx.app.desktop.setScheme(1);
  await ctx.app.desktop.setScheme(2);
  assert.equal(await ctx.session.execute(dark(true)), true);
  await ctx.session.execute("window.__MERVOK__.window.setColourScheme('system');");
  await waitFor(ctx.session, dark(false));
});

test("reveal asks the file manager to show the file", async () => {
  const file = path.join(ctx.app.dirs.HOME, "pièce jointe.pdf");
  await writeFile(file, "%PDF-1.4\n");
  const answer = await ctx.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     window.__MERVOK__.__testNative("reveal", arguments[0]).then(() => done("ok"), (e) => done(e));`,
    [file],
  );
  assert.equal(answer, "ok");
  assert.deepEqual(await ctx.app.desktop.shown(), [`show ${pathToFileURL(file).href}`]);
  assert.deepEqual(await ctx.app.opened(), []);
});
