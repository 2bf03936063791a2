// The dashboard in the real window against Dovecot: its three panels with the inbox's message,
// a layout moved from the keyboard that is still there after a restart of the program, and its
// reset.
import assert from "node:assert/strict";
import { test } from "node:test";
import { Keys, clickByName, findByName, launchApp, pageReady, waitFor } from "./lib/harness.mjs";
import { addAccount, claimUser, deliver, message, peersEnv, readPeers } from "./lib/mail.mjs";

const COLUMNS = "Largeur de Messages et de la colonne droite";
const share = (session) =>
  session.execute(
    `return document.querySelector('[role=separator][aria-label="${COLUMNS}"]')?.getAttribute("aria-valuenow") ?? null;`,
  );
const stored = (session) => session.execute(`return localStorage.getItem("mervok.desktop.dashboardLayout");`);

test("the dashboard shows its three panels, keeps a changed layout across a restart and resets it", async () => {
  const peers = await readPeers();
  const user = claimUser(peers);
  await deliver(peers, user.name, "INBOX", message({ to: `${user.name}@example.fr`, subject: "Bonjour du tableau", id: "dash-1", body: "x" }), "");
  let app = await launchApp({ env: peersEnv(peers), keep: true });
  try {
    await pageReady(app.session);
    await addAccount(app.session, peers, user, "Compte de test");
    await clickByName(app.session, "Tableau de bord", "button");
    for (const name of ["Messages", "Agenda", "Contacts"]) await findByName(app.session, name, "region");
    await waitFor(
      app.session,
      `return [...document.querySelectorAll(".dash-messages [role=option]")].some((e) => e.textContent.includes("Bonjour du tableau"));`,
    );
    assert.equal(await share(app.session), "50");

    await app.session.execute(`document.querySelector('[role=separator][aria-label="${COLUMNS}"]').focus();`);
    await app.session.pressChord(Keys.ArrowRight);
    await app.session.pressChord(Keys.ArrowRight);
    const moved = await waitFor(
      app.session,
      `const v = document.querySelector('[role=separator][aria-label="${COLUMNS}"]')?.getAttribute("aria-valuenow");
       return v && v !== "50" ? v : null;`,
    );
    const layout = JSON.parse(await stored(app.session));
    assert.ok(layout.messages > 50 && layout.agenda === 50 && layout.list === 50, JSON.stringify(layout));
    // The program starts again from nothing but what it stored.
    const root = app.root;
    await app.close();
    app = await launchApp({ env: peersEnv(peers), root });
    await pageReady(app.session);
    // It opens on the dashboard again, drawn as it was left.
    await findByName(app.session, "Agenda", "region");
    await waitFor(app.session, `return arguments[0] === document.querySelector('[role=separator][aria-label="${COLUMNS}"]')?.getAttribute("aria-valuenow");`, [moved]);
    assert.deepEqual(JSON.parse(await stored(app.session)), layout);

    await clickByName(app.session, "Réinitialiser la disposition", "button");
    assert.equal(await share(app.session), "50");
    assert.deepEqual(JSON.parse(await stored(app.session)), { messages: 50, agenda: 50, list: 50 });
    assert.equal(
      await app.session.execute(
        `return [...document.querySelectorAll("button")].find((b) => b.textContent === "Réinitialiser la disposition")?.disabled;`,
      ),
      true,
    );
  } finally {
    await app.close();
  }
});
