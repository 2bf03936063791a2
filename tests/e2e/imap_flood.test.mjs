// A hostile IMAP server that sends "* 1 EXISTS" for ever, against the real program: the
// connection test ends in protocol while the program's resident memory stays within the named
// budget of what one command may take in, and the mailbox watcher, flooded at each reconnection,
// backs off and retries with its memory flat.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import tls from "node:tls";
import { after, test } from "node:test";
import { invoke, useApp } from "./lib/harness.mjs";
import { peers } from "./lib/peers.mjs";

// What one command may take in of data it did not ask for; a command past it ends.
const BUDGET_MIB = 16;
// Allowance for what the program itself allocates meanwhile (the page, WebKit, the sanitizer).
const SLACK_MIB = 48;

const ctx = useApp({
  keyring: true,
  // Freed memory is given back at once, so that resident memory shows what is really kept.
  env: {
    SSL_CERT_FILE: peers.caFile,
    ASAN_OPTIONS: "detect_leaks=0:quarantine_size_mb=1",
  },
});

// Floods from the first command the client sends until it closes the connection.
function flood(socket) {
  const piece = Buffer.from("* 1 EXISTS\r\n".repeat(5000));
  let open = true;
  socket.on("close", () => (open = false));
  socket.on("error", () => (open = false));
  const more = () => {
    while (open && socket.write(piece));
    if (open) socket.once("drain", more);
  };
  more();
}

// Answers line by line: LOGIN, LOGOUT and NOOP as a server would, anything else per `onCommand`.
function speak(socket, onCommand) {
  socket.write("* OK ready\r\n");
  let buffer = "";
  socket.on("data", (chunk) => {
    buffer += chunk.toString("latin1");
    for (let end; (end = buffer.indexOf("\r\n")) >= 0;) {
      const line = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      const [tag, verb] = line.split(" ");
      if (/^LOGIN$/i.test(verb)) socket.write(`${tag} OK logged in\r\n`);
      else if (/^LOGOUT$/i.test(verb)) socket.end(`* BYE\r\n${tag} OK bye\r\n`);
      else if (/^NOOP$/i.test(verb)) socket.write(`${tag} OK\r\n`);
      else onCommand(socket, tag, verb);
    }
  });
  socket.on("error", () => {});
}

// Before TLS: the STARTTLS answer never comes, the flood does.
const plain = net.createServer((socket) => speak(socket, (s) => flood(s)));
// Over TLS: a login is accepted; the first command after it (the watcher's CAPABILITY) is flooded.
const leaf = path.join(path.dirname(peers.caFile), "leaf");
const watched = { connections: 0 };
const secure = tls.createServer(
  { key: readFileSync(`${leaf}.key`), cert: readFileSync(`${leaf}.pem`) },
  (socket) => {
    watched.connections += 1;
    speak(socket, (s) => flood(s));
  },
);
await Promise.all(
  [plain, secure].map((s) => new Promise((r) => s.listen(0, "127.0.0.1", r))),
);
after(() =>
  Promise.all([plain, secure].map((s) => new Promise((r) => s.close(r)))),
);

// The highest resident memory seen while `work` runs, sampled every 20 ms.
async function peakDuring(work) {
  let peak = await ctx.app.residentKiB();
  let running = true;
  const sampling = (async () => {
    while (running) {
      peak = Math.max(peak, await ctx.app.residentKiB());
      await new Promise((r) => setTimeout(r, 20));
    }
  })();
  try {
    return { result: await work(), peak };
  } finally {
    running = false;
    await sampling;
  }
}

test("a flood before the STARTTLS answer ends the connection test in protocol, memory bounded", async () => {
  const before = await ctx.app.residentKiB();
  const { result, peak } = await peakDuring(() =>
    invoke(ctx.session, "account_test_imap", {
      accountId: null,
      imap: {
        host: "127.0.0.1",
        port: plain.address().port,
        security: "starttls",
        username: "marie",
      },
      password: "pw",
    }),
  );
  assert.equal(result.ok, false);
  assert.equal(result.error.code, "protocol", JSON.stringify(result.error));
  assert.ok(
    (peak - before) / 1024 < BUDGET_MIB + SLACK_MIB,
    `grew by ${(peak - before) / 1024} MiB`,
  );
});

test("the watcher, flooded after each login, retries with its back-off and its memory stays flat", async () => {
  const before = await ctx.app.residentKiB();
  const added = await invoke(ctx.session, "account_add", {
    account: {
      displayName: "Marie",
      email: "marie@example.org",
      imap: {
        host: "127.0.0.1",
        port: secure.address().port,
        security: "tls",
        username: "marie",
      },
    },
    password: "pw",
    smtpPassword: null,
  });
  assert.equal(added.ok, true, JSON.stringify(added.error));
  // The login test of account_add is the first connection; each one after it is the watcher's.
  const reached = async (count) => {
    const deadline = Date.now() + 90_000;
    while (watched.connections < count) {
      if (Date.now() > deadline)
        throw new Error(`only ${watched.connections} connections`);
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  await reached(2);
  const first = await peakDuring(() => reached(3));
  const later = await peakDuring(() => reached(4));
  const firstGrowth = (first.peak - before) / 1024;
  assert.ok(firstGrowth < BUDGET_MIB + SLACK_MIB, `grew by ${firstGrowth} MiB`);
  const growth = (later.peak - first.peak) / 1024;
  assert.ok(
    growth < BUDGET_MIB,
    `memory grew by ${growth} MiB between two retries`,
  );
});
