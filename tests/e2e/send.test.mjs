// Sending from a composer window of the real program, against the real peers: the account
// added through the main window (its password in the test's own keychain), "Envoyer" through
// the composer's bridge, the message delivered once and its read copy in Dovecot's Sent folder.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { invoke, pageReady, useApp, windowHandles } from "./lib/harness.mjs";
import { claimUser, deliveries, peers } from "./lib/peers.mjs";

const ctx = useApp({ keyring: true, env: { SSL_CERT_FILE: peers.caFile } });
const user = claimUser();
let accountId;

function sentCopies() {
  const root = path.join(peers.imap.maildirRoot, user.name, "Maildir");
  const files = [];
  for (const folder of [".Sent", "Sent"]) {
    for (const sub of ["cur", "new"]) {
      try {
        for (const name of readdirSync(path.join(root, folder, sub)))
          files.push(path.join(root, folder, sub, name));
      } catch {
        // not this layout
      }
    }
  }
  return files;
}

test("a display name cut inside a surrogate pair is stored with U+FFFD in place of the lone half", async () => {
  // The lone half is made in the page, as a text cut short there would be.
  const added = await ctx.session.executeAsync(
    `const done = arguments[arguments.length - 1];
     const account = arguments[0];
     account.displayName = "Marie " + "\\u{1F600}".slice(0, 1);
     window.__MERVOK__.invoke("account_add", { account, password: arguments[1], smtpPassword: null }).then(
       (value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
    [
      {
        displayName: "",
        email: `${user.name}@example.org`,
        imap: {
          host: peers.imap.host,
          port: peers.imap.tlsPort,
          security: "tls",
          username: user.name,
        },
        smtp: {
          host: peers.smtp.host,
          port: peers.smtp.starttlsPort,
          security: "starttls",
          authenticate: true,
          sameCredentials: true,
        },
      },
      user.password,
    ],
  );
  assert.equal(added.ok, true, JSON.stringify(added.error));
  accountId = added.value.id;
  const listed = await invoke(ctx.session, "accounts_list");
  assert.equal(listed.ok, true);
  assert.equal(
    listed.value.find((a) => a.id === accountId).displayName,
    "Marie \uFFFD",
  );
  const stored = readFileSync(
    path.join(ctx.app.dirs.XDG_DATA_HOME, "fr.mervok.desktop", "accounts.json"),
    "utf8",
  );
  assert.ok(stored.includes("Marie \uFFFD"), stored);
});

test("Envoyer in a composer delivers the message once and files one read copy in Sent", async () => {
  assert.ok(accountId, "the account of the first test");
  const created = await ctx.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__MERVOK__.window.createComposer({ label: "compose-1700000000000-9", url: "/?window=compose", title: "Nouveau message" })
      .then(() => done("ok"), (e) => done(e));`);
  assert.equal(created, "ok");
  const composer = (await windowHandles(ctx.session, 2)).find(
    (h) => h !== ctx.mainHandle,
  );
  await ctx.session.switchToWindow(composer);
  await pageReady(ctx.session);

  const message = {
    sendId: "e2e-envoi-1",
    to: ["destinataire@example.org"],
    bcc: ["cache@example.org"],
    subject: "Réunion de l’équipe",
    text: "Bonjour,\nà demain.\n",
    attachments: [
      {
        name: "ordre du jour.txt",
        mimeType: "text/plain",
        data: Buffer.from("1. café\n").toString("base64"),
      },
    ],
  };
  const sent = await invoke(ctx.session, "mail_send", { accountId, message });
  assert.equal(sent.ok, true, JSON.stringify(sent.error));
  assert.match(sent.value.messageId, /^<[0-9a-f-]+@example\.org>$/);
  assert.equal(sent.value.copy.status, "saved", sent.value.copy.detail);

  const delivered = deliveries(user.name);
  assert.equal(delivered.length, 1);
  assert.deepEqual(delivered[0].rcptTo, [
    "destinataire@example.org",
    "cache@example.org",
  ]);
  assert.ok(
    delivered[0].data.includes(`Message-ID: ${sent.value.messageId}\r\n`),
  );
  assert.ok(!delivered[0].data.includes("cache@example.org"));
  const copies = sentCopies();
  assert.equal(copies.length, 1);
  assert.match(path.basename(copies[0]), /:2,[A-Z]*S/);
  assert.ok(
    readFileSync(copies[0], "latin1").startsWith("Bcc: cache@example.org\n"),
  );

  // The same send id again, as after an answer lost on the way: the stored result, nothing sent.
  const again = await invoke(ctx.session, "mail_send", { accountId, message });
  assert.deepEqual(again, sent);
  assert.equal(deliveries(user.name).length, 1);
  assert.equal(sentCopies().length, 1);
  await ctx.session.switchToWindow(ctx.mainHandle);
});
