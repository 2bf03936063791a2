// The test user's collections on the test peers' Radicale, seen from a second client of the
// user's own: objects put there before the program reads them, and what the program wrote,
// read back.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import https from "node:https";

// Requests to Radicale as `user`, over its HTTPS port, each answering { status, etag, body }.
export function davClient(peers, user) {
  const ca = readFileSync(peers.caFile);
  const authorization = `Basic ${Buffer.from(`${user.name}:${user.password}`).toString("base64")}`;

  function request(method, href, body = "", headers = {}) {
    const type =
      method === "PROPFIND" ? "application/xml" : href.endsWith(".vcf") ? "text/vcard" : "text/calendar";
    return new Promise((resolve, reject) => {
      const sent = https.request(
        new URL(href, peers.dav.httpsUrl),
        {
          method,
          ca,
          timeout: 30_000,
          headers: {
            Authorization: authorization,
            // Radicale reads no chunked body: the length always goes first.
            "Content-Length": Buffer.byteLength(body),
            ...(body ? { "Content-Type": `${type}; charset=utf-8` } : {}),
            ...headers,
          },
        },
        (response) => {
          let data = "";
          response.setEncoding("utf8");
          response.on("data", (chunk) => (data += chunk));
          response.on("end", () => resolve({ status: response.statusCode, etag: response.headers.etag, body: data }));
        },
      );
      sent.on("timeout", () => sent.destroy(new Error(`${method} ${href}: no answer`)));
      sent.on("error", reject);
      sent.end(body);
    });
  }

  return {
    request,
    // Puts a new object (never over one that is there) from its lines.
    async seed(href, lines) {
      const put = await request("PUT", href, [...lines, ""].join("\r\n"), { "If-None-Match": "*" });
      assert.equal(put.status, 201, `PUT ${href}: ${put.body}`);
    },
    // Every object of a collection whose name ends in `extension`: its address, etag and text.
    async objects(collection, extension) {
      const listed = await request(
        "PROPFIND",
        collection,
        `<?xml version="1.0" encoding="utf-8"?><D:propfind xmlns:D="DAV:"><D:prop><D:getetag/></D:prop></D:propfind>`,
        { Depth: "1" },
      );
      assert.equal(listed.status, 207, listed.body);
      const named = new RegExp(`<(?:\\w+:)?href>([^<]+\\.${extension})</(?:\\w+:)?href>`, "g");
      const hrefs = [...listed.body.matchAll(named)].map((m) => m[1]);
      return Promise.all(hrefs.map(async (href) => ({ href, ...(await request("GET", href)) })));
    },
  };
}

// Asks again every 200 ms until `check` answers something, which it returns: the server shows
// a change only once the program's request has ended.
export async function until(what, check) {
  const deadline = Date.now() + 30_000;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`server never showed ${what}`);
    await new Promise((r) => setTimeout(r, 200));
  }
}
