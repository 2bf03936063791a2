// A composer's autosaved text outlives the program being killed: the next start lists the
// draft as recovered, and "Reprendre" brings the text back with the recovery notice.
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { test } from "node:test";
import { clickByName, findByName, invoke, launchApp, pageReady, waitFor, windowHandles } from "./lib/harness.mjs";

test("a draft autosaved before a kill shows as recovered at the next start", async () => {
  let app = await launchApp({ keep: true });
  const root = app.root;
  try {
    await pageReady(app.session);
    const main = await app.session.windowHandle();
    await clickByName(app.session, "Nouveau message", "button");
    const composer = (await windowHandles(app.session, 2)).find((h) => h !== main);
    await app.session.switchToWindow(composer);
    await pageReady(app.session);
    await app.session.sendKeys(await findByName(app.session, "Objet", "textbox"), "Texte à ne pas perdre");
    await app.session.sendKeys(await findByName(app.session, "Message", "textbox"), "Premier jet.");
    await waitFor(app.session, "return /Sauvegarde automatique à \\d\\d:\\d\\d/.test(document.querySelector('.composer-footer-status')?.textContent ?? '');");
    await app.kill();
    await app.close();

    app = await launchApp({ root });
    await pageReady(app.session);
    const again = await app.session.windowHandle();
    await findByName(app.session, "1 brouillon enregistré sur cet ordinateur (1 récupéré après une fermeture imprévue).");
    const list = await invoke(app.session, "drafts_list");
    assert.equal(list.ok, true);
    assert.equal(list.value[0].subject, "Texte à ne pas perdre");
    assert.equal(list.value[0].recovered, true);
    await clickByName(app.session, "Afficher", "button");
    await clickByName(app.session, "Reprendre", "button");
    const reopened = (await windowHandles(app.session, 2)).find((h) => h !== again);
    await app.session.switchToWindow(reopened);
    await pageReady(app.session);
    await findByName(
      app.session,
      "Message récupéré depuis la sauvegarde automatique : vérifiez-le, puis enregistrez-le ou envoyez-le.",
    );
    assert.equal(await app.session.execute("return document.querySelector('.composer-body').value;"), "Premier jet.");
  } finally {
    await app.close();
    await rm(root, { recursive: true, force: true });
  }
});
