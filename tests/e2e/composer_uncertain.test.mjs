// A send whose connection drops after the message's end, from a composer of the real program:
// the warning, the confirmation on the next Ctrl+Enter, and a confirmed resend that goes out.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import path from "node:path";
import tls from "node:tls";
import { after, test } from "node:test";
import { clickByName, findByName, invoke, Keys, pageReady, shows, useApp, windowHandles } from "./lib/harness.mjs";
import { claimUser, peers } from "./lib/peers.mjs";

const ctx = useApp({ keyring: true, env: { SSL_CERT_FILE: peers.caFile } });
const user = claimUser();

// An SMTP server over TLS that takes every message; the first connection is cut right after
// the message's final dot, before the answer.
const received = [];
let connections = 0;
const leaf = path.join(path.dirname(peers.caFile), "leaf");
const server = tls.createServer({ key: readFileSync(`${leaf}.key`), cert: readFileSync(`${leaf}.pem`) }, (socket) => {
  const cut = connections === 0;
  connections += 1;
  socket.on("error", () => {});
  socket.write("220 fake ESMTP\r\n");
  let buffer = "";
  let data = null;
  socket.on("data", (chunk) => {
    buffer += chunk.toString("latin1");
    for (;;) {
      if (data !== null) {
        const end = buffer.indexOf("\r\n.\r\n");
        if (end < 0) return;
        received.push(data + buffer.slice(0, end));
        buffer = buffer.slice(end + 5);
        data = null;
        if (cut) {
          socket.destroy();
          return;
        }
        socket.write("250 queued\r\n");
        continue;
      }
      const end = buffer.indexOf("\r\n");
      if (end < 0) return;
      const line = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      if (/^EHLO/i.test(line)) socket.write("250-fake\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n");
      else if (/^AUTH/i.test(line)) socket.write("235 ok\r\n");
      else if (/^DATA/i.test(line)) {
        data = "";
        socket.write("354 go\r\n");
      } else if (/^QUIT/i.test(line)) socket.end("221 bye\r\n");
      else socket.write("250 ok\r\n");
    }
  });
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
after(() => new Promise((r) => server.close(r)));

test("an uncertain send warns, asks before sending again, and a confirmed resend goes out", async () => {
  const added = await invoke(ctx.session, "account_add", {
    account: {
      displayName: "Marie",
      email: `${user.name}@example.org`,
      imap: { host: peers.imap.host, port: peers.imap.tlsPort, security: "tls", username: user.name },
      smtp: { host: "127.0.0.1", port: server.address().port, security: "tls", authenticate: true, sameCredentials: true },
    },
    password: user.password,
    smtpPassword: null,
  });
  assert.equal(added.ok, true, JSON.stringify(added.error));
  const before = await ctx.session.windowHandles();
  await clickByName(ctx.session, "Nouveau message", "button");
  const composer = (await windowHandles(ctx.session, before.length + 1)).find((h) => !before.includes(h));
  await ctx.session.switchToWindow(composer);
  await pageReady(ctx.session);
  await ctx.session.sendKeys(await findByName(ctx.session, "À", "combobox"), `paul@example.org${Keys.Enter}`);
  await ctx.session.sendKeys(await findByName(ctx.session, "Objet", "textbox"), "Peut-être parti");
  const body = await findByName(ctx.session, "Message", "textbox");
  await ctx.session.sendKeys(body, "Bonjour.");

  await ctx.session.pressChord(Keys.Control, Keys.Enter);
  await findByName(
    ctx.session,
    "La connexion a été coupée pendant la confirmation : le message est peut-être parti. Vérifiez « Envoyés » ou auprès des destinataires avant de renvoyer.",
  );
  assert.equal(received.length, 1);

  await ctx.session.pressChord(Keys.Control, Keys.Enter);
  await findByName(
    ctx.session,
    "Le premier envoi est peut-être parti. Vérifiez « Envoyés » ou auprès des destinataires avant de renvoyer.",
  );
  await new Promise((r) => setTimeout(r, 500));
  assert.equal(received.length, 1);
  assert.equal(await shows(ctx.session, "Renvoyer quand même", "button"), true);

  await clickByName(ctx.session, "Renvoyer quand même", "button");
  const deadline = Date.now() + 30_000;
  while (received.length < 2 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  assert.equal(received.length, 2);
  const ids = received.map((m) => /^Message-ID: (.*)$/im.exec(m)?.[1]);
  assert.notEqual(ids[0], ids[1]);
  await ctx.session.switchToWindow(ctx.mainHandle);
});
