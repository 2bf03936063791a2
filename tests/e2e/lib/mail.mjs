// The real program against the test peers' Dovecot: a user of its own, messages written into
// its Maildir, and the account added through the page's bridge.
import { closeSync, mkdirSync, openSync } from "node:fs";
import { chown, mkdir, readFile, rename, writeFile } from "node:fs/promises";
import path from "node:path";
import { invoke, pageReady, waitFor } from "./harness.mjs";

const peersFile = process.env.MERVOK_TEST_PEERS;

export async function readPeers() {
  if (!peersFile) throw new Error("MERVOK_TEST_PEERS must name the peers' peers.json");
  return JSON.parse(await readFile(peersFile, "utf8"));
}

// A pool user no other test of this run claimed (the same claims as the C++ tests make).
export function claimUser(peers) {
  const claims = path.join(peers.runDir, "claims");
  mkdirSync(claims, { recursive: true });
  for (const user of peers.users) {
    if (!user.name.startsWith("user")) continue;
    try {
      closeSync(openSync(path.join(claims, user.name), "wx"));
      return user;
    } catch {
      // claimed already
    }
  }
  throw new Error("no free test user");
}

// The environment the program needs to reach the peers: their CA and the keyring's bus.
export function peersEnv(peers) {
  return { SSL_CERT_FILE: peers.caFile, DBUS_SESSION_BUS_ADDRESS: peers.keyring.dbusAddress };
}

let serial = 0;
// Writes one message into a folder of the user's Maildir ("INBOX" or "Projets"), with
// Maildir flags such as "S" for seen; Dovecot picks it up on its next look.
export async function deliver(peers, user, folder, raw, flags = "") {
  const { maildirRoot, mailUid, mailGid } = peers.imap;
  // Dovecot's fs layout: INBOX is the Maildir itself, "A/B" the folder Maildir/A/B.
  const parts = [user, "Maildir", ...(folder === "INBOX" ? [] : folder.split("/"))];
  let dir = maildirRoot;
  for (const part of parts) {
    dir = path.join(dir, part);
    await mkdir(dir, { recursive: true });
    await chown(dir, mailUid, mailGid);
  }
  for (const sub of ["cur", "new", "tmp"]) {
    await mkdir(path.join(dir, sub), { recursive: true });
    await chown(path.join(dir, sub), mailUid, mailGid);
  }
  serial += 1;
  const name = `${Math.floor(Date.now() / 1000)}.M${serial}P${process.pid}.mervok`;
  const tmp = path.join(dir, "tmp", name);
  await writeFile(tmp, raw.replace(/\r?\n/g, "\r\n"));
  await chown(tmp, mailUid, mailGid);
  await rename(tmp, path.join(dir, "cur", `${name}:2,${flags}`));
}

export function message({ subject, from = "Zoé Martin <zoe@example.fr>", to, id, date, headers = [], type = "text/plain", body }) {
  return [
    `From: ${from}`,
    `To: ${to}`,
    `Subject: ${subject}`,
    `Date: ${date ?? new Date().toUTCString()}`,
    `Message-ID: <${id}@example.fr>`,
    ...headers,
    "MIME-Version: 1.0",
    `Content-Type: ${type}; charset=utf-8`,
    "",
    body,
    "",
  ].join("\n");
}

// Adds the user's account through the bridge and reloads the page, which then lists it. With
// `caldav` or `carddav`, the account's calendars or address books are the user's on the peers'
// Radicale.
export async function addAccount(
  session,
  peers,
  user,
  displayName = "Compte de test",
  { email = `${user.name}@example.fr`, caldav = false, carddav = false } = {},
) {
  const dav = (enabled) => (enabled ? { enabled: true, baseUrl: peers.dav.httpsUrl } : { enabled: false, baseUrl: "" });
  const account = {
    displayName,
    email,
    imap: { host: peers.imap.host, port: peers.imap.tlsPort, security: "tls", username: user.name },
    readOnly: false,
    smtp: null,
    signature: { enabled: false, text: "", insertOnNew: true, insertOnReplies: true, insertOnForwards: true, graphic: null },
    caldav: dav(caldav),
    carddav: dav(carddav),
  };
  const added = await invoke(session, "account_add", { account, password: user.password, smtpPassword: null });
  if (!added.ok) throw new Error(`account_add: ${JSON.stringify(added.error)}`);
  await session.refresh();
  await pageReady(session);
  return added.value;
}

// Waits for a list row showing this subject.
export function waitForRow(session, subject) {
  return waitFor(
    session,
    `return [...document.querySelectorAll('.mail-list [role=option] .mail-row-subject')].find((e) => e.textContent.includes(arguments[0])) || null;`,
    [subject],
  );
}

// A second IMAP connection of the user's own, to see what the program stored on the server.
export async function imapConnect(peers, user) {
  const tls = await import("node:tls");
  const socket = tls.connect({ host: peers.imap.host, port: peers.imap.tlsPort, ca: await readFile(peers.caFile), servername: "localhost" });
  let buffer = "";
  let waiting = null;
  socket.setEncoding("utf8");
  socket.on("data", (chunk) => {
    buffer += chunk;
    waiting?.();
  });
  const until = (test) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error(`IMAP: no answer in ${buffer.slice(-200)}`)), 30_000);
      waiting = () => {
        const found = test();
        if (found !== undefined) {
          clearTimeout(timer);
          waiting = null;
          resolve(found);
        }
      };
      waiting();
    });
  await until(() => (buffer.includes("\r\n") ? true : undefined));
  buffer = "";
  let tag = 0;
  const command = async (text) => {
    tag += 1;
    const t = `e${tag}`;
    socket.write(`${t} ${text}\r\n`);
    const answer = await until(() => {
      const at = buffer.search(new RegExp(`(^|\\r\\n)${t} (OK|NO|BAD)`));
      if (at < 0 || !buffer.slice(at).includes("\r\n", 2)) return undefined;
      return buffer;
    });
    buffer = "";
    if (!new RegExp(`${t} OK`).test(answer)) throw new Error(`IMAP ${text}: ${answer}`);
    return answer;
  };
  const quote = (s) => `"${s.replace(/["\\]/g, "\\$&")}"`;
  await command(`LOGIN ${quote(user.name)} ${quote(user.password)}`);
  return {
    command,
    // The flags and keywords of the message with that subject in the folder, or null.
    async flagsOf(folder, subject) {
      await command(`EXAMINE ${quote(folder)}`);
      const found = await command(`UID SEARCH HEADER Subject ${quote(subject)}`);
      const uids = (found.match(/\* SEARCH([\d ]*)/)?.[1] ?? "").trim().split(" ").filter(Boolean);
      if (uids.length === 0) return null;
      const fetched = await command(`UID FETCH ${uids[0]} (FLAGS)`);
      // \Recent says only that this connection is the first to see the message.
      return (fetched.match(/FLAGS \(([^)]*)\)/)?.[1] ?? "").split(" ").filter((f) => f !== "" && f !== "\\Recent");
    },
    close: () => socket.end(),
  };
}
