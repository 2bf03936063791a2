// Réglages › Comptes in the real window against Dovecot, the SMTP server and the keyring: a
// refused password stores nothing, both connection tests succeed, an account added through the
// form keeps its password in the keyring alone, and a PNG and a PDF signature are prepared to
// their sizes without the page's policy refusing anything.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import { deflateSync } from "node:zlib";
import { after, before, test } from "node:test";
import { Keys, clickByName, findByName, invoke, launchApp, pageReady, waitFor } from "./lib/harness.mjs";
import { claimUser, peersEnv, readPeers } from "./lib/mail.mjs";

const ctx = {};
const NAME = "Essai comptes";
const BACKSPACES = "\uE003".repeat(40);

before(async () => {
  ctx.peers = await readPeers();
  ctx.user = claimUser(ctx.peers);
  ctx.app = await launchApp({ env: peersEnv(ctx.peers) });
  ctx.session = ctx.app.session;
  await pageReady(ctx.session);
  // Every refusal of the page's policy from here on.
  await ctx.session.execute(`
    window.__violations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.effectiveDirective + " " + e.blockedURI));`);
});
after(() => ctx.app?.close());

// The control of the n-th label with exactly this text.
async function control(label, index = 0) {
  const found = await waitFor(
    ctx.session,
    `const l = [...document.querySelectorAll("label")].filter((e) => e.textContent.trim() === arguments[0])[arguments[1]];
     return l ? (l.control ?? l.querySelector("input")) : null;`,
    [label, index],
  );
  return Object.values(found)[0];
}

async function fill(label, text, index = 0) {
  await ctx.session.sendKeys(await control(label, index), BACKSPACES + text);
}

const valueOf = (label, index = 0) =>
  ctx.session.execute(
    `return [...document.querySelectorAll("label")].filter((e) => e.textContent.trim() === arguments[0])[arguments[1]].control.value;`,
    [label, index],
  );

const alerts = () => ctx.session.execute(`return [...document.querySelectorAll("[role=alert]")].map((e) => e.textContent);`);

// Every file under the test's folders (home, data, config, cache, state: the web view's storage
// included) that holds the text, in UTF-8 or UTF-16.
async function filesHolding(root, text) {
  const needles = [Buffer.from(text, "utf8"), Buffer.from(text, "utf16le")];
  const found = [];
  const walk = async (dir) => {
    for (const entry of await readdir(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) await walk(full);
      else if (entry.isFile()) {
        const bytes = await readFile(full).catch(() => Buffer.alloc(0));
        if (needles.some((n) => bytes.includes(n))) found.push(full);
      }
    }
  };
  await walk(root);
  return found;
}

// The keyring's items of the application, with their secrets, read through libsecret.
async function keyringItems() {
  const script = `
import json, gi
gi.require_version("Secret", "1")
from gi.repository import Secret
service = Secret.Service.get_sync(Secret.ServiceFlags.LOAD_COLLECTIONS, None)
flags = Secret.SearchFlags.ALL | Secret.SearchFlags.UNLOCK | Secret.SearchFlags.LOAD_SECRETS
items = service.search_sync(None, {"service": "fr.mervok.desktop"}, flags, None)
print(json.dumps([{"user": i.get_attributes().get("user"), "secret": i.get_secret().get_text()} for i in items]))`;
  const { stdout } = await promisify(execFile)("/usr/bin/python3", ["-c", script], {
    env: { PATH: process.env.PATH, DBUS_SESSION_BUS_ADDRESS: ctx.peers.keyring.dbusAddress },
    timeout: 30_000,
  });
  return JSON.parse(stdout);
}

function png(width, height, rect) {
  const row = width * 3 + 1;
  const raw = Buffer.alloc(row * height, 255);
  for (let y = 0; y < height; y += 1) {
    raw[y * row] = 0;
    if (y < rect.y || y >= rect.y + rect.h) continue;
    raw.fill(20, y * row + 1 + rect.x * 3, y * row + 1 + (rect.x + rect.w) * 3);
  }
  const chunk = (type, body) => {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(body.length, 0);
    head.write(type, 4, "ascii");
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, "ascii"), body])), 0);
    return Buffer.concat([head, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from("89504e470d0a1a0a", "hex"),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) {
    c ^= b;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? (c >>> 1) ^ 0xedb88320 : c >>> 1;
  }
  return (c ^ 0xffffffff) >>> 0;
}

// One A4 page: a black band of 200 × 50 points with a word in a system font written on it.
function pdf() {
  const content = "0 0 0 rg 100 600 200 50 re f\n1 1 1 rg BT /F1 24 Tf 110 615 Td (Signe) Tj ET\n";
  const objects = [
    "<< /Type /Catalog /Pages 2 0 R >>",
    "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
    `<< /Length ${content.length} >>\nstream\n${content}endstream`,
    "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  ];
  let text = "%PDF-1.4\n";
  const offsets = [];
  objects.forEach((body, i) => {
    offsets.push(text.length);
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const o of offsets) text += `${String(o).padStart(10, "0")} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, "latin1");
}

// Hands a file to the signature's file choice, as the file dialog would.
function choose(name, type, bytes) {
  return ctx.session.execute(
    `const [name, type, data] = arguments;
     const binary = atob(data);
     const array = Uint8Array.from(binary, (c) => c.charCodeAt(0));
     const transfer = new DataTransfer();
     transfer.items.add(new File([array], name, { type }));
     const input = document.querySelector(".account-form input[type=file]");
     input.files = transfer.files;
     input.dispatchEvent(new Event("change", { bubbles: true }));`,
    [name, type, bytes.toString("base64")],
  );
}

async function signatureShown(pattern) {
  const text = await waitFor(
    ctx.session,
    `const p = [...document.querySelectorAll(".account-signature-image p")][0];
     return p && new RegExp(arguments[0]).test(p.textContent) ? p.textContent : null;`,
    [pattern],
    60_000,
  );
  const [, width, height] = /· (\d+) × (\d+) px$/.exec(text);
  return {
    pixelWidth: Number(width),
    pixelHeight: Number(height),
    width: Number(await valueOf("Largeur d’affichage (px)")),
    height: Number(await valueOf("Hauteur d’affichage (px)")),
    src: await ctx.session.execute(`return document.querySelector(".account-signature-image img").getAttribute("src").slice(0, 22);`),
  };
}

test("a refused password shows the server's text and stores nothing", async () => {
  const { session, peers, user } = ctx;
  await session.pressChord(Keys.Control, "4");
  await clickByName(session, "Comptes", "button");
  await findByName(session, "Aucun compte réel pour l’instant.");
  await clickByName(session, "Ajouter un compte", "button");
  await fill("Nom affiché", NAME);
  await fill("Adresse électronique", `${user.name}@example.org`);
  await clickByName(session, "Messagerie", "tab");
  await fill("Serveur IMAP", peers.imap.host);
  assert.equal(await valueOf("Serveur SMTP"), peers.imap.host);
  await fill("Port", String(peers.imap.tlsPort));
  await fill("Identifiant", user.name);
  await fill("Port", String(peers.smtp.tlsPort), 1);
  await fill("Mot de passe", `${user.password}-faux`);
  await session.sendKeys(await control("Mot de passe"), Keys.Enter);
  await waitFor(session, `return [...document.querySelectorAll("[role=alert]")].some((e) => e.textContent === arguments[0]);`, [
    "Identifiant ou mot de passe refusé par le serveur.",
  ]);
  assert.deepEqual((await invoke(session, "accounts_list")).value, []);
  // Other tests share the keyring: none of its items holds this test's passwords.
  assert.deepEqual(
    (await keyringItems()).filter((item) => item.secret.startsWith(user.password)),
    [],
  );
});

test("both connection tests succeed and the account is added with its password in the keyring alone", async () => {
  const { session, user, app } = ctx;
  await fill("Mot de passe", user.password);
  await clickByName(session, "Tester la connexion IMAP", "button");
  await findByName(session, "Connexion IMAP réussie (certificat vérifié).");
  await clickByName(session, "Tester la connexion SMTP", "button");
  await waitFor(
    session,
    `return [...document.querySelectorAll(".account-test-result")].some((e) => /^Connexion SMTP réussie, aucun message envoyé · TLS · authentification [A-Z-]+\\.$/.test(e.textContent));`,
  );
  await clickByName(session, "Vérifier et ajouter", "button");
  await findByName(session, `Compte « ${NAME} » ajouté.`);
  const listed = (await invoke(session, "accounts_list")).value;
  assert.equal(listed.length, 1);
  assert.equal(listed[0].email, `${user.name}@example.org`);
  const ours = (await keyringItems()).filter((item) => item.user.startsWith(listed[0].id));
  assert.deepEqual(ours, [{ user: listed[0].id, secret: user.password }]);
  // Nowhere in the page's markup, and emptied from the form by the save.
  await waitFor(session, "return !!document.querySelector(`form[aria-label='Fiche du compte ${arguments[0]}']`);", [NAME]);
  assert.equal(
    await session.execute(
      `return document.documentElement.outerHTML.includes(arguments[0]) || [...document.querySelectorAll("input")].some((i) => i.value === arguments[0]);`,
      [user.password],
    ),
    false,
  );
  assert.deepEqual(await filesHolding(app.root, user.password), []);
});

test("a PNG and a PDF signature are prepared to their sizes under the page's policy", async () => {
  const { session } = ctx;
  await clickByName(session, "Signature", "tab");
  await choose("signature.png", "image/png", png(3000, 1000, { x: 800, y: 400, w: 1400, h: 200 }));
  const fromPng = await signatureShown("^signature\\.png · ");
  assert.deepEqual(fromPng, { pixelWidth: 1200, pixelHeight: 180, width: 360, height: 54, src: "data:image/png;base64," });

  // A JPEG of white alone, made by the page's own encoder: refused, the PNG kept in place.
  await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const canvas = document.createElement("canvas");
    canvas.width = 200;
    canvas.height = 100;
    const context = canvas.getContext("2d");
    context.fillStyle = "#ffffff";
    context.fillRect(0, 0, 200, 100);
    canvas.toBlob((blob) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([blob], "blanc.jpg", { type: "image/jpeg" }));
      const input = document.querySelector(".account-form input[type=file]");
      input.files = transfer.files;
      input.dispatchEvent(new Event("change", { bubbles: true }));
      done(null);
    }, "image/jpeg", 0.9);`);
  await waitFor(session, `return [...document.querySelectorAll("[role=alert]")].some((e) => e.textContent === arguments[0]);`, [
    "Impossible de préparer « blanc.jpg » : La signature semble vide.",
  ]);
  assert.equal((await signatureShown("^signature\\.png · ")).pixelWidth, 1200);

  await choose("tampon.pdf", "application/pdf", pdf());
  const fromPdf = await signatureShown("^tampon\\.pdf · ");
  // The band of 200 × 50 points at the A4 scale of about 4.03, with 6 pixels around it.
  const scale = Math.min(6, 2400 / 595, Math.sqrt(20_000_000 / (595 * 842)));
  assert.ok(Math.abs(fromPdf.pixelWidth - (200 * scale + 12)) <= 3, JSON.stringify(fromPdf));
  assert.ok(Math.abs(fromPdf.pixelHeight - (50 * scale + 12)) <= 3, JSON.stringify(fromPdf));
  assert.equal(fromPdf.width, 360);
  assert.equal(fromPdf.height, Math.max(1, Math.round((fromPdf.pixelHeight * 360) / fromPdf.pixelWidth)));
  assert.equal(fromPdf.src, "data:image/png;base64,");
  // A preparation that succeeds clears the error of the one before.
  assert.deepEqual(await alerts(), []);
  assert.deepEqual(await session.execute("return window.__violations;"), []);

  await clickByName(session, "Enregistrer", "button");
  await findByName(session, `Compte « ${NAME} » enregistré.`);
  const [account] = (await invoke(session, "accounts_list")).value;
  assert.equal(account.signature.enabled, true);
  assert.equal(account.signature.graphic.fileName, "tampon.pdf");
  assert.equal(account.signature.graphic.pixelWidth, fromPdf.pixelWidth);
});
