// The interface in the real window with no account: the rail and its views, the keyboard, the
// settings, and a composer window kept in step with the main window's appearance.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Keys, clickByName, findByName, pageReady, typeInto, useApp, waitFor, windowHandles } from "./lib/harness.mjs";

const ctx = useApp();

const currentView = "return document.querySelector('nav[aria-label=\"Navigation principale\"] [aria-current=page]')?.textContent ?? null;";
const viewIs = (label) => `return document.querySelector('nav[aria-label="Navigation principale"] [aria-current=page]')?.textContent === ${JSON.stringify(label)};`;
const storedAppearance = "return localStorage.getItem('mervok.desktop.appearance');";

test("with no account the rail shows six views, Messages current with the empty-account notice", async () => {
  const { session } = ctx;
  await waitFor(session, "return !document.querySelector('.mervok-splash') && !!document.querySelector('nav');");
  const rail = await session.execute(
    "return [...document.querySelectorAll('nav[aria-label=\"Navigation principale\"] .rail-views button')].map((b) => [b.textContent, b.title]);",
  );
  assert.deepEqual(rail, [
    ["Tableau de bord", "Tableau de bord (Ctrl+0)"],
    ["Messages", "Messages (Ctrl+1)"],
    ["Agenda", "Agenda (Ctrl+2)"],
    ["Tâches", "Tâches (Ctrl+5)"],
    ["Contacts", "Contacts (Ctrl+3)"],
    ["Réglages", "Réglages (Ctrl+4)"],
  ]);
  assert.equal(await session.execute(currentView), "Messages");
  await findByName(session, "Aucun compte configuré. Ajoutez votre compte de messagerie pour commencer.");
  await clickByName(session, "Ajouter un compte", "button");
  await waitFor(session, viewIs("Réglages"));
  await findByName(session, "Réglages : Apparence", "region");
});

test("Ctrl and a digit change the view, and the view survives a reload", async () => {
  const { session } = ctx;
  await session.pressChord(Keys.Control, "2");
  await waitFor(session, viewIs("Agenda"));
  await session.pressChord(Keys.Control, "5");
  await waitFor(session, viewIs("Tâches"));
  await session.refresh();
  await pageReady(session);
  await waitFor(session, viewIs("Tâches"));
});

test("Tab reaches every rail button in order and Enter opens its view", async () => {
  const { session } = ctx;
  await session.refresh();
  await pageReady(session);
  await waitFor(session, viewIs("Tâches"));
  const seen = [];
  for (let i = 0; i < 7; i += 1) {
    await session.pressChord(Keys.Tab);
    seen.push(await session.execute("return document.activeElement.getAttribute('aria-label') || document.activeElement.textContent;"));
  }
  assert.deepEqual(seen, ["Nouveau message", "Tableau de bord", "Messages", "Agenda", "Tâches", "Contacts", "Réglages"]);
  // A visible focus ring on the focused button.
  const outline = await session.execute("return getComputedStyle(document.activeElement).outlineStyle;");
  assert.equal(outline, "solid");
  await session.pressChord(Keys.Enter);
  await waitFor(session, viewIs("Réglages"));
});

test("About names the product, its version and the engine's", async () => {
  const { session } = ctx;
  await session.pressChord(Keys.Control, "4");
  await clickByName(session, "À propos", "button");
  await findByName(session, "Mervok pour Linux");
  await findByName(session, "Prototype d’interface · version 1.1.0");
  await waitFor(session, "return [...document.querySelectorAll('.about-rows dd')].map((d) => d.textContent)[1] === '1.1.0';");
  const rows = await session.execute("return [...document.querySelectorAll('.about-rows dt')].map((d) => d.textContent);");
  assert.deepEqual(rows, ["Mervok pour Linux", "Moteur", "Confidentialité"]);
});

test("Ctrl+N opens a composer titled Nouveau message that never shows the splash, and Bleu recolours it", async () => {
  const { session, mainHandle } = ctx;
  await session.switchToWindow(mainHandle);
  await session.pressChord(Keys.Control, "4");
  await clickByName(session, "Apparence", "button");
  await clickByName(session, "Vert", "button");
  await session.pressChord(Keys.Control, "n");
  const handles = await windowHandles(session, 2);
  const composer = handles.find((h) => h !== mainHandle);
  await session.switchToWindow(composer);
  await pageReady(session);
  await waitFor(session, "return document.title === 'Nouveau message';");
  const page = await session.execute(`
    window.__sameDocument = true;
    return {
      noSplash: document.documentElement.hasAttribute("data-no-splash"),
      splashShown: !!document.querySelector(".mervok-splash") && getComputedStyle(document.querySelector(".mervok-splash")).display !== "none",
      search: location.search,
      theme: document.documentElement.dataset.theme,
    };`);
  assert.deepEqual(page, { noSplash: true, splashShown: false, search: "?window=compose&draft=eyJtb2RlIjoibmV3In0", theme: "green" });

  await session.switchToWindow(mainHandle);
  await clickByName(session, "Bleu", "button");
  await waitFor(session, "return document.documentElement.dataset.theme === 'blue';");
  const mainRecord = await session.execute(storedAppearance);
  await session.switchToWindow(composer);
  await waitFor(session, "return document.documentElement.dataset.theme === 'blue' && window.__sameDocument === true;");
  const primary = await session.execute("return getComputedStyle(document.documentElement).getPropertyValue('--color-primary').trim();");
  assert.equal(primary, "#8ed1fc");
  assert.equal(await session.execute(storedAppearance), mainRecord);
  assert.deepEqual(JSON.parse(mainRecord), {
    theme: "blue",
    scheme: "auto",
    accent: "#3c9be6",
    font: "expressive",
    displayLevel: 0,
    sounds: true,
    previewLines: 2,
  });
  await session.closeWindow();
  await windowHandles(session, 1);
  await session.switchToWindow(mainHandle);
});

test("a custom accent typed as its code recolours the window", async () => {
  const { session, mainHandle } = ctx;
  await session.switchToWindow(mainHandle);
  await session.pressChord(Keys.Control, "4");
  await clickByName(session, "Apparence", "button");
  await clickByName(session, "Personnalisée", "button");
  const code = await findByName(session, "Code hexadécimal", "textbox");
  await session.execute("arguments[0].select();", [{ "element-6066-11e4-a52e-4f735466cecf": code }]);
  await typeInto(session, "Code hexadécimal", "#ff8800");
  await waitFor(session, "return JSON.parse(localStorage.getItem('mervok.desktop.appearance')).accent === '#ff8800';");
  const seen = await session.execute(`
    const style = getComputedStyle(document.documentElement);
    return [document.documentElement.dataset.theme, style.getPropertyValue("--color-primary").trim() === style.getPropertyValue("--accent-light-primary").trim()];`);
  assert.deepEqual(seen, ["custom", true]);
});
