// The composer window in the real program, against the real peers: its own window, the save
// question on closing, the drafts notice and "Reprendre", one window per draft, a send that
// reaches the SMTP server once with one read copy in Sent, and Quit called off by a composer.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readdirSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { promisify } from "node:util";
import { clickByName, findByName, invoke, Keys, pageReady, shows, useApp, waitFor, windowHandles } from "./lib/harness.mjs";
import { deliver, message } from "./lib/mail.mjs";
import { claimUser, deliveries, peers } from "./lib/peers.mjs";

const ctx = useApp({ keyring: true, env: { SSL_CERT_FILE: peers.caFile } });
const user = claimUser();
const LIMIT_MS = 30_000;
let draftId;

function sentCopies() {
  const root = path.join(peers.imap.maildirRoot, user.name, "Maildir");
  const files = [];
  for (const folder of [".Sent", "Sent"])
    for (const sub of ["cur", "new"]) {
      try {
        for (const name of readdirSync(path.join(root, folder, sub))) files.push(name);
      } catch {
        // not this layout
      }
    }
  return files;
}

async function until(check, what) {
  const deadline = Date.now() + LIMIT_MS;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what} did not happen`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Runs `act` in the main window and answers the handle of the window it opened.
async function opened(act) {
  await ctx.session.switchToWindow(ctx.mainHandle);
  const before = await ctx.session.windowHandles();
  await act();
  const handles = await windowHandles(ctx.session, before.length + 1);
  const handle = handles.find((h) => !before.includes(h));
  await ctx.session.switchToWindow(handle);
  await pageReady(ctx.session);
  return handle;
}

const value = (selector) => ctx.session.execute("return document.querySelector(arguments[0])?.value;", [selector]);

// A click that makes its own window go away may lose its answer with the window.
async function clickClosing(name) {
  try {
    await clickByName(ctx.session, name, "button");
  } catch (error) {
    if (error?.value?.error !== "no such window") throw error;
  }
}

async function windowsBack(count) {
  await ctx.session.switchToWindow(ctx.mainHandle);
  return windowHandles(ctx.session, count);
}

test("a composer asks before closing with content, its draft shows in the main window and comes back", async () => {
  const added = await invoke(ctx.session, "account_add", {
    account: {
      displayName: "Marie",
      email: `${user.name}@example.org`,
      imap: { host: peers.imap.host, port: peers.imap.tlsPort, security: "tls", username: user.name },
      smtp: { host: peers.smtp.host, port: peers.smtp.starttlsPort, security: "starttls", authenticate: true, sameCredentials: true },
    },
    password: user.password,
    smtpPassword: null,
  });
  assert.equal(added.ok, true, JSON.stringify(added.error));

  await opened(() => clickByName(ctx.session, "Nouveau message", "button"));
  assert.match(await ctx.session.execute("return window.__MERVOK__.window.label;"), /^compose-/);
  await waitFor(ctx.session, "return document.title === 'Nouveau message';");
  await waitFor(ctx.session, "return document.getElementById('composer-from')?.selectedOptions[0]?.textContent === arguments[0];", [
    `Marie <${user.name}@example.org>`,
  ]);
  const to = await findByName(ctx.session, "À", "combobox");
  await ctx.session.sendKeys(to, `paul@example.org${Keys.Enter}`);
  await ctx.session.sendKeys(await findByName(ctx.session, "Objet", "textbox"), "Sortie au lac");
  await ctx.session.sendKeys(await findByName(ctx.session, "Message", "textbox"), "Rendez-vous à 9 h.");
  await waitFor(ctx.session, "return document.title === 'Sortie au lac';");
  // A file dropped on the window: every byte value, under a decomposed name.
  await ctx.session.execute(`
    const bytes = Uint8Array.from({ length: 3000 }, (_, i) => (i * 7) % 256);
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], "plane\u0301.bin", { type: "application/octet-stream" }));
    document.querySelector(".composer-window").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));`);
  await findByName(ctx.session, "plan\u00e9.bin · 3 Ko");

  await ctx.session.execute("window.__MERVOK__.window.close();");
  await findByName(ctx.session, "Enregistrer ce message comme brouillon ?");
  await clickClosing("Enregistrer le brouillon");
  await windowsBack(1);

  await findByName(ctx.session, "1 brouillon enregistré sur cet ordinateur.");
  const list = await invoke(ctx.session, "drafts_list");
  assert.equal(list.ok, true);
  assert.equal(list.value.length, 1);
  draftId = list.value[0].id;
  assert.deepEqual(list.value[0].to, ["paul@example.org"]);
  await clickByName(ctx.session, "Afficher", "button");
  await findByName(ctx.session, "Brouillons sur cet ordinateur");
  await opened(() => clickByName(ctx.session, "Reprendre", "button"));
  await waitFor(ctx.session, "return document.title === 'Sortie au lac';");
  await findByName(ctx.session, "Retirer paul@example.org", "button");
  assert.equal(await value("#composer-subject"), "Sortie au lac");
  assert.match(await value(".composer-body"), /^Rendez-vous à 9 h\./);
  await findByName(ctx.session, "plan\u00e9.bin · 3 Ko");
});

test("a draft another composer holds does not open twice", async () => {
  assert.ok(draftId, "the draft of the first test");
  const prefill = Buffer.from(JSON.stringify({ mode: "new", draftId, subject: "Sortie au lac" }))
    .toString("base64")
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");
  await opened(() =>
    ctx.session.execute(
      "window.__MERVOK__.window.createComposer({ label: 'compose-e2e-twice', url: arguments[0], title: 'Brouillon' });",
      [`/?window=compose&draft=${prefill}`],
    ),
  );
  await findByName(
    ctx.session,
    "Ce brouillon n’a pas pu être ouvert : Ce brouillon est déjà ouvert dans une autre fenêtre.",
  );
  await clickClosing("Fermer");
  await windowsBack(2);
});

test("Envoyer sends once, files one read copy in Sent, removes the draft and closes the window", async () => {
  const handles = await windowsBack(2);
  await ctx.session.switchToWindow(handles.find((h) => h !== ctx.mainHandle));
  await clickByName(ctx.session, "Envoyer", "button");
  await windowsBack(1);
  const delivered = deliveries(user.name);
  assert.equal(delivered.length, 1);
  assert.deepEqual(delivered[0].rcptTo, ["paul@example.org"]);
  assert.match(delivered[0].data, /Subject: Sortie au lac\r\n/);
  // The attachment went through the draft and back byte for byte.
  const part = /Content-Transfer-Encoding: base64\r\n(?:[^\r\n]+\r\n)*\r\n([A-Za-z0-9+/=\r\n]+)/.exec(
    delivered[0].data.slice(delivered[0].data.indexOf("application/octet-stream")),
  );
  assert.ok(part, delivered[0].data.slice(0, 2000));
  const expected = Buffer.from(Uint8Array.from({ length: 3000 }, (_, i) => (i * 7) % 256));
  assert.ok(Buffer.from(part[1].replace(/\r\n/g, ""), "base64").equals(expected));
  const copies = await until(() => sentCopies().length > 0 && sentCopies(), "the Sent copy");
  assert.equal(copies.length, 1);
  assert.match(copies[0], /:2,[A-Z]*S/);
  const list = await invoke(ctx.session, "drafts_list");
  assert.deepEqual(list, { ok: true, value: [] });
  await until(async () => !(await shows(ctx.session, "1 brouillon enregistré sur cet ordinateur.")), "the notice gone");
});

test("Quit with a changed composer asks the question and Annuler keeps the program running", async () => {
  const composer = await opened(() => clickByName(ctx.session, "Nouveau message", "button"));
  await ctx.session.sendKeys(await findByName(ctx.session, "Objet", "textbox"), "Brouillon en cours");
  await ctx.session.switchToWindow(ctx.mainHandle);
  const env = { PATH: process.env.PATH, DISPLAY: ctx.app.display };
  const run = (args) => promisify(execFile)("xdotool", args, { env, timeout: LIMIT_MS });
  const { stdout } = await run(["search", "--sync", "--onlyvisible", "--name", "^Mervok$"]);
  await run(["windowfocus", "--sync", stdout.trim().split("\n")[0], "key", "--clearmodifiers", "ctrl+q"]);
  await ctx.session.switchToWindow(composer);
  await findByName(ctx.session, "Enregistrer ce message comme brouillon ?");
  await clickByName(ctx.session, "Annuler", "button");
  await new Promise((r) => setTimeout(r, 1000));
  assert.equal((await ctx.session.windowHandles()).length, 2);
  assert.equal(await shows(ctx.session, "Enregistrer ce message comme brouillon ?"), false);
  await ctx.session.switchToWindow(ctx.mainHandle);
  assert.equal((await invoke(ctx.session, "engine_status")).ok, true);
  await ctx.session.switchToWindow(composer);
  // Closing it now and not keeping it leaves no draft behind.
  await ctx.session.execute("window.__MERVOK__.window.close();");
  await clickClosing("Ne pas enregistrer");
  await windowsBack(1);
  assert.deepEqual(await invoke(ctx.session, "drafts_list"), { ok: true, value: [] });
});

test("a reply to all of a message with Reply-To keeps the other recipients and threads under it", async () => {
  const own = `${user.name}@example.org`;
  await deliver(
    peers,
    user.name,
    "INBOX",
    message({
      subject: "Pique-nique",
      from: "Liste <liste@example.org>",
      to: `liste@example.org, ${own}, Jeanne <jeanne@example.org>`,
      id: "piquenique",
      headers: ["Reply-To: Réponses <reponses@example.org>", "References: <avant@example.fr>"],
      body: "Qui apporte quoi ?",
    }),
  );
  const accounts = await invoke(ctx.session, "accounts_list");
  const prefill = {
    mode: "replyAll",
    accountId: accounts.value[0].id,
    to: ["liste@example.org", "jeanne@example.org"],
    subject: "Re: Pique-nique",
    original: { folder: "INBOX", uid: 1 },
  };
  const address = `/?window=compose&draft=${Buffer.from(JSON.stringify(prefill)).toString("base64url")}`;
  await opened(() =>
    ctx.session.execute(
      "window.__MERVOK__.window.createComposer({ label: 'compose-e2e-reply', url: arguments[0], title: 'Re: Pique-nique' });",
      [address],
    ),
  );
  await findByName(ctx.session, "Message cité · conservé à l’envoi");
  await findByName(ctx.session, "Retirer reponses@example.org", "button");
  await ctx.session.sendKeys(await findByName(ctx.session, "Message", "textbox"), "Des fraises.");
  const before = deliveries(user.name).length;
  await ctx.session.pressChord(Keys.Control, Keys.Enter);
  await windowsBack(1);
  const sent = deliveries(user.name).slice(before);
  assert.equal(sent.length, 1);
  assert.deepEqual(sent[0].rcptTo, ["reponses@example.org", "jeanne@example.org"]);
  assert.match(sent[0].data, /\r\nIn-Reply-To: <piquenique@example\.fr>\r\n/);
  assert.match(sent[0].data, /\r\nReferences: <avant@example\.fr> <piquenique@example\.fr>\r\n/);
  assert.match(sent[0].data, /Des fraises\./);
  assert.match(sent[0].data, /> Qui apporte quoi \?/);
});
