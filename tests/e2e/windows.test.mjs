// Window behaviour the quit protocol and the appearance settings build on: close requests go to
// the page, which may keep its window, and the colour scheme follows the front end's choice.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { arm, fire, launchApp, pageReady, waitFor } from "./lib/harness.mjs";

let app;
let mainHandle;
before(async () => {
  app = await launchApp();
  await pageReady(app.session);
  mainHandle = await app.session.windowHandle();
});
after(() => app?.close());

async function handles(count) {
  const deadline = Date.now() + 30_000;
  let list = await app.session.windowHandles();
  while (list.length !== count && Date.now() < deadline) list = await app.session.windowHandles();
  assert.equal(list.length, count);
  return list;
}

test("a close request goes to the page, which keeps its window or destroys it", async () => {
  await app.session.execute(
    "window.__MERVOK__.window.createComposer({ label: 'compose-9-1', url: '/?window=compose', title: 'Brouillon' });",
  );
  const composer = (await handles(2)).find((h) => h !== mainHandle);
  await app.session.switchToWindow(composer);
  await pageReady(app.session);
  // The window's title follows the page title.
  assert.equal(await app.session.title(), "Mervok");

  await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__asked = 0;
    window.__MERVOK__.window.onCloseRequested(() => { window.__asked += 1; }).then(() => done(), done);`);
  await app.session.execute("window.__MERVOK__.window.close();");
  await waitFor(app.session, "return window.__asked === 1;");
  // Kept: the page did not destroy it.
  assert.equal((await app.session.windowHandles()).length, 2);

  await arm(app.session, "destroy");
  await app.session.switchToWindow(mainHandle);
  await fire(app.session);
  assert.deepEqual(await handles(1), [mainHandle]);
});

test("without a registered handler a close request closes the composer", async () => {
  await app.session.execute(
    "window.__MERVOK__.window.createComposer({ label: 'compose-9-2', url: '/?window=compose', title: 'Brouillon' });",
  );
  const composer = (await handles(2)).find((h) => h !== mainHandle);
  await app.session.switchToWindow(composer);
  await pageReady(app.session);
  await arm(app.session, "close");
  await app.session.switchToWindow(mainHandle);
  await fire(app.session);
  assert.deepEqual(await handles(1), [mainHandle]);
});

test("the front end's colour scheme reaches the page's colour-scheme query", async () => {
  const query = "return window.matchMedia('(prefers-color-scheme: dark)').matches;";
  for (const [scheme, dark] of [["dark", true], ["light", false], ["dark", true], ["system", false]]) {
    await app.session.execute("window.__MERVOK__.window.setColourScheme(arguments[0]);", [scheme]);
    await waitFor(app.session, `return window.matchMedia('(prefers-color-scheme: dark)').matches === ${dark};`);
  }
  assert.equal(await app.session.execute(query), false);
});
