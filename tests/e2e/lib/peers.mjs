// The test peers that ctest's "peers" fixture started (Dovecot, the SMTP server), for the
// end-to-end tests that send and receive real mail: their addresses, a user of the pool claimed
// for this test alone, and what the SMTP server received.
import {
  closeSync,
  mkdirSync,
  openSync,
  readdirSync,
  readFileSync,
} from "node:fs";
import path from "node:path";

const file = process.env.MERVOK_TEST_PEERS;
if (!file) throw new Error("MERVOK_TEST_PEERS must name the peers' peers.json");
export const peers = JSON.parse(readFileSync(file, "utf8"));

// A pool user nobody else uses: the claim is a file created exclusively, as the C++ tests do.
export function claimUser() {
  const claims = path.join(peers.runDir, "claims");
  mkdirSync(claims, { recursive: true });
  for (const user of peers.users) {
    if (!user.name.startsWith("user")) continue;
    try {
      closeSync(openSync(path.join(claims, user.name), "wx"));
      return user;
    } catch (error) {
      if (error.code !== "EEXIST") throw error;
    }
  }
  throw new Error("every pool user is claimed");
}

// The messages the SMTP server stored for a user, oldest first: the envelope and the bytes.
export function deliveries(user) {
  const folder = path.join(peers.smtp.spoolDir, user);
  let names = [];
  try {
    names = readdirSync(folder)
      .filter((n) => n.endsWith(".json"))
      .sort();
  } catch {
    return [];
  }
  return names.map((name) => ({
    ...JSON.parse(readFileSync(path.join(folder, name), "utf8")),
    data: readFileSync(
      path.join(folder, name.replace(/\.json$/, ".eml")),
      "latin1",
    ),
  }));
}
