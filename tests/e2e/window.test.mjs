// The main window as the program opens it, and the splash it shows until the interface
// replaces it; the sounds' media back end made ready beside it. Once the interface shows, a copy of the splash element, as the page holds it,
// shows what the splash rules draw.
import assert from "node:assert/strict";
import { readdir } from "node:fs/promises";
import path from "node:path";
import { test } from "node:test";
import { pageReady, useApp, waitFor } from "./lib/harness.mjs";
import { decodePng } from "./lib/png.mjs";

const ctx = useApp();

const SPLASH = `
  let s = document.querySelector(".mervok-splash");
  if (!s) {
    s = Object.assign(document.createElement("div"), { className: "mervok-splash", textContent: "Mervok" });
    s.setAttribute("role", "status");
    s.setAttribute("aria-label", "Démarrage de Mervok");
    document.body.appendChild(s);
  }`;

test("the main window opens at 1360 x 860 on the app page titled Mervok", async () => {
  const rect = await ctx.session.windowRect();
  assert.equal(rect.width, 1360);
  assert.equal(rect.height, 860);
  // Centred on the 1920 x 1080 screen of the test display.
  assert.deepEqual([rect.x, rect.y], [(1920 - 1360) / 2, (1080 - 860) / 2]);
  assert.equal(await ctx.session.title(), "Mervok");
  assert.equal(await ctx.session.url(), "app://localhost/index.html");
  const label = await ctx.session.execute("return window.__MERVOK__.window.label;");
  assert.equal(label, "main");
  assert.equal(await ctx.session.execute("return window.__MERVOK__.platform;"), "linux");
});

test("the main window cannot be made smaller than 980 x 620", async () => {
  const rect = await ctx.session.setWindowRect({ width: 500, height: 400 });
  assert.ok(rect.width >= 980, `width ${rect.width}`);
  assert.ok(rect.height >= 620, `height ${rect.height}`);
  await ctx.session.setWindowRect({ width: 1360, height: 860 });
});

test("the page is a secure context in French, and the interface replaced the splash", async () => {
  await waitFor(ctx.session, "return !!document.querySelector('#root nav');");
  assert.equal(await ctx.session.execute("return document.querySelector('#root .mervok-splash');"), null);
  const page = await ctx.session.execute(`${SPLASH}
    const splash = document.querySelector(".mervok-splash");
    const style = getComputedStyle(splash);
    const box = splash.getBoundingClientRect();
    return {
      lang: document.documentElement.lang,
      secure: window.isSecureContext,
      uuid: typeof crypto.randomUUID === "function" && /^[0-9a-f-]{36}$/.test(crypto.randomUUID()),
      text: splash.textContent,
      role: splash.getAttribute("role"),
      label: splash.getAttribute("aria-label"),
      background: style.backgroundColor,
      colour: style.color,
      covers: box.left === 0 && box.top === 0 && box.width === innerWidth && box.height === innerHeight,
      platform: document.documentElement.dataset.platform,
      styles: document.styleSheets.length,
    };`);
  assert.deepEqual(page, {
    lang: "fr",
    secure: true,
    uuid: true,
    text: "Mervok",
    role: "status",
    label: "Démarrage de Mervok",
    background: "rgb(184, 233, 134)",
    colour: "rgb(23, 35, 27)",
    covers: true,
    platform: "other",
    // The inline splash rules and the application style sheet both loaded.
    styles: 2,
  });
});

test("the splash is drawn in its colours: green field, dark text", async () => {
  // After the resize of the previous test the view may still show an unpainted frame: wait for
  // the page to draw, then for the screenshot to show it.
  const green = [0xb8, 0xe9, 0x86];
  let shot;
  const deadline = Date.now() + 30_000;
  do {
    await ctx.session.executeAsync(
      `${SPLASH}; const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
    );
    shot = decodePng(Buffer.from(await ctx.session.screenshot(), "base64"));
  } while (String(shot.pixel(5, 5)) !== String(green) && Date.now() < deadline);
  assert.ok(shot.width >= 980 && shot.height >= 620, `${shot.width} x ${shot.height}`);
  assert.deepEqual(shot.pixel(5, 5), green);
  assert.deepEqual(shot.pixel(shot.width - 5, shot.height - 5), green);
  // The word "Mervok" sits in the middle: some of its pixels are the text colour.
  let text = 0;
  for (let x = Math.floor(shot.width * 0.4); x < shot.width * 0.6; x++) {
    const [r, g, b] = shot.pixel(x, Math.floor(shot.height / 2));
    if (r < 0x40 && g < 0x50 && b < 0x40) text += 1;
  }
  assert.ok(text > 0, "the splash text is drawn");
});

test("the stored theme colours the splash from the first paint", async () => {
  const cases = [
    ["blue", "rgb(142, 209, 252)"],
    ["custom", "rgb(184, 233, 134)"],
    ["purple", "rgb(197, 165, 242)"],
  ];
  for (const [theme, background] of cases) {
    await ctx.session.execute("localStorage.setItem('mervok.desktop.appearance', JSON.stringify({ theme: arguments[0] }));", [theme]);
    await ctx.session.refresh();
    await pageReady(ctx.session);
    const seen = await ctx.session.execute(
      `${SPLASH}; return [document.documentElement.dataset.theme, getComputedStyle(document.querySelector('.mervok-splash')).backgroundColor];`,
    );
    assert.deepEqual(seen, [theme, background]);
  }
  // A dark scheme uses the theme's dark colour and the light text.
  const dark = await ctx.session.execute(`${SPLASH}
    document.documentElement.dataset.scheme = "dark";
    const style = getComputedStyle(document.querySelector(".mervok-splash"));
    return [style.backgroundColor, style.color];`);
  assert.deepEqual(dark, ["rgb(63, 49, 85)", "rgb(237, 243, 238)"]);
  // An unreadable stored value keeps the default theme.
  await ctx.session.execute("localStorage.setItem('mervok.desktop.appearance', '{broken');");
  await ctx.session.refresh();
  await pageReady(ctx.session);
  await waitFor(ctx.session, `${SPLASH}; return getComputedStyle(document.querySelector('.mervok-splash')).backgroundColor === 'rgb(184, 233, 134)';`);
});

test("GStreamer's plugin registry is written to the fresh cache after start, before any page plays a sound", async () => {
  // The first sound of a page would otherwise scan every plugin on that page's main thread.
  const folder = path.join(ctx.app.dirs.XDG_CACHE_HOME, "gstreamer-1.0");
  const deadline = Date.now() + 20_000;
  let files = [];
  while (Date.now() < deadline) {
    files = await readdir(folder).catch(() => []);
    if (files.some((f) => /^registry\..+\.bin$/.test(f))) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(files.some((f) => /^registry\..+\.bin$/.test(f)), `no registry in ${folder}: ${files.join(", ")}`);
});
