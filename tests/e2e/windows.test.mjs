// Window behaviour the quit protocol and the appearance settings build on: close requests go to
// the page, which may keep its window, and the colour scheme follows the front end's choice.
import assert from "node:assert/strict";
import { test } from "node:test";
import { arm, findByName, fire, pageReady, useApp, waitFor, windowHandles } from "./lib/harness.mjs";

const ctx = useApp();
const handles = (count) => windowHandles(ctx.session, count);

test("a close request goes to the page, which keeps its window or destroys it", async () => {
  await ctx.session.execute(
    "window.__MERVOK__.window.createComposer({ label: 'compose-9-1', url: '/?window=compose', title: 'Brouillon' });",
  );
  const composer = (await handles(2)).find((h) => h !== ctx.mainHandle);
  await ctx.session.switchToWindow(composer);
  await pageReady(ctx.session);
  // The window's title follows the page title, which a composer without a subject sets.
  await waitFor(ctx.session, "return document.title === 'Nouveau message';");
  assert.equal(await ctx.session.title(), "Nouveau message");
  const rect = await ctx.session.windowRect();
  assert.deepEqual([rect.width, rect.height], [760, 680]);
  const small = await ctx.session.setWindowRect({ width: 300, height: 300 });
  assert.ok(small.width >= 560 && small.height >= 460, `${small.width} x ${small.height}`);

  // A composer holding a change keeps its window on a close request (it asks what to do).
  await ctx.session.sendKeys(await findByName(ctx.session, "Objet", "textbox"), "Gardé");
  await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__asked = 0;
    window.__MERVOK__.window.onCloseRequested(() => { window.__asked += 1; }).then(() => done(), done);`);
  await ctx.session.execute("window.__MERVOK__.window.close();");
  await waitFor(ctx.session, "return window.__asked === 1;");
  // Kept: the page did not destroy it.
  assert.equal((await ctx.session.windowHandles()).length, 2);

  await arm(ctx.session, "destroy");
  await ctx.session.switchToWindow(ctx.mainHandle);
  await fire(ctx.session);
  assert.deepEqual(await handles(1), [ctx.mainHandle]);
});

test("without a registered handler a close request closes the composer", async () => {
  await ctx.session.execute(
    "window.__MERVOK__.window.createComposer({ label: 'compose-9-2', url: '/?window=compose', title: 'Brouillon' });",
  );
  const composer = (await handles(2)).find((h) => h !== ctx.mainHandle);
  await ctx.session.switchToWindow(composer);
  await pageReady(ctx.session);
  await arm(ctx.session, "close");
  await ctx.session.switchToWindow(ctx.mainHandle);
  await fire(ctx.session);
  assert.deepEqual(await handles(1), [ctx.mainHandle]);
});

test("WebDriver's Close Window destroys the window it names", async () => {
  await ctx.session.execute(
    "window.__MERVOK__.window.createComposer({ label: 'compose-9-3', url: '/?window=compose', title: 'Brouillon' });",
  );
  const composer = (await handles(2)).find((h) => h !== ctx.mainHandle);
  await ctx.session.switchToWindow(composer);
  await pageReady(ctx.session);
  await ctx.session.closeWindow();
  assert.deepEqual(await handles(1), [ctx.mainHandle]);
  await ctx.session.switchToWindow(ctx.mainHandle);
});

test("the front end's colour scheme reaches the page's colour-scheme query", async () => {
  const query = "return window.matchMedia('(prefers-color-scheme: dark)').matches;";
  for (const [scheme, dark] of [["dark", true], ["light", false], ["dark", true], ["system", false]]) {
    await ctx.session.execute("window.__MERVOK__.window.setColourScheme(arguments[0]);", [scheme]);
    await waitFor(ctx.session, `return window.matchMedia('(prefers-color-scheme: dark)').matches === ${dark};`);
  }
  assert.equal(await ctx.session.execute(query), false);
});
