// A hostile message in the real window against Dovecot: nothing it carries runs, nothing is
// fetched from a loopback server, none of its elements reach the app's document, its frame
// grants nothing and is unreachable, its links go nowhere, and its inline styles still show.
import assert from "node:assert/strict";
import http from "node:http";
import { after, before, test } from "node:test";
import { findByName, launchApp, pageReady, waitFor } from "./lib/harness.mjs";
import { addAccount, claimUser, deliver, message, peersEnv, readPeers, waitForRow } from "./lib/mail.mjs";
import { decodePng } from "./lib/png.mjs";

const ctx = { requests: [] };

function hostileHtml(origin) {
  return `<!doctype html><html><head>
<meta http-equiv="refresh" content="0; url=${origin}/refresh">
<base href="${origin}/base/">
<link rel="stylesheet" href="${origin}/style.css">
<style>@import url("${origin}/import.css");
@font-face { font-family: piege; src: url("${origin}/font.woff2"); }
.bg { background-image: url("${origin}/bg.png"); font-family: piege; }
ul { list-style-image: url(${origin}/list.png); }
p::after { content: url("${origin}/after.png"); }
a { cursor: url(${origin}/cursor.cur), auto; border-image: url("${origin}/border.png") 30; }
div { background: image-set("${origin}/set.png" 1x); }
@media (min-width: 1px) { body { background: url('\\68 ttp://127.0.0.1:${new URL(origin).port}/escaped.png'); } }
</style>
<script>parent.__hostile = "script"; top.__hostile = "script";</script>
<script src="${origin}/script.js"></script>
</head><body onload="parent.__hostile = 'onload'">
<div id="hostile-styled" style="background:#12c312;width:420px;height:220px;color:#ffffff">Bloc vert du message piégé</div>
<p id="hostile-text" onclick="parent.__hostile = 'click'" onmouseover="parent.__hostile = 'over'">Texte du message piégé</p>
<a id="hostile-link" href="${origin}/clicked" style="display:block;font-size:28px">Lien du message</a>
<a id="hostile-js" href="javascript:parent.__hostile='js'">Lien javascript</a>
<img id="hostile-img" src="${origin}/pixel.png" onerror="parent.__hostile = 'onerror'">
<img srcset="${origin}/srcset.png 2x">
<div class="bg" style="background:url(${origin}/inline-bg.png)">fond</div>
<ul><li style="list-style: url(&quot;${origin}/entity.png&quot;)">point</li></ul>
<table background="${origin}/table.png"><tr><td style="background-image:u\\rl(${origin}/split.png)">case</td></tr></table>
<svg xmlns="http://www.w3.org/2000/svg" onload="parent.__hostile = 'svg'"><image href="${origin}/svg.png"/><script>parent.__hostile = 'svg-script'</script></svg>
<form id="hostile-form" action="${origin}/form" method="post"><input name="q" value="x"><button id="hostile-submit">Envoyer</button></form>
<iframe src="${origin}/frame.html"></iframe>
<object data="${origin}/object.swf"></object>
<video poster="${origin}/poster.png"></video>
<noscript><p title="</noscript><img src=x onerror=parent.__hostile='mxss'>">mutation</p></noscript>
<math><mtext><table><mglyph><style><img src=x onerror="parent.__hostile='mxss2'"></style></mglyph></table></mtext></math>
</body></html>`;
}

before(async () => {
  const server = http.createServer((req, res) => {
    ctx.requests.push(`${req.method} ${req.url}`);
    res.writeHead(200, { "Content-Type": "text/plain" });
    res.end("x");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  ctx.server = server;
  const origin = `http://127.0.0.1:${server.address().port}`;
  ctx.origin = origin;
  const peers = await readPeers();
  const user = claimUser(peers);
  await deliver(
    peers,
    user.name,
    "INBOX",
    message({
      subject: "Message piégé",
      to: `${user.name}@example.fr`,
      id: "hostile-1",
      type: "text/html",
      body: hostileHtml(origin),
    }),
  );
  ctx.app = await launchApp({ env: peersEnv(peers) });
  ctx.session = ctx.app.session;
  await pageReady(ctx.session);
  await addAccount(ctx.session, peers, user);
});

after(async () => {
  await ctx.app?.close();
  ctx.server?.close();
});

test("the hostile message renders in a frame that grants nothing, and nothing of it runs or loads", async () => {
  const { session } = ctx;
  await waitForRow(session, "Message piégé");
  const address = await session.url();
  await session.click(await findByName(session, "Message piégé"));
  const frame = await findByName(session, "Contenu du message", "frame");
  // The frame has drawn its document: the styled block shows in the screenshot.
  const green = (p) => p[0] < 0x40 && p[1] > 0xa0 && p[2] < 0x40;
  let shot;
  const deadline = Date.now() + 30_000;
  let found = 0;
  do {
    shot = decodePng(Buffer.from(await session.screenshot(), "base64"));
    found = 0;
    for (let y = 0; y < shot.height; y += 4) for (let x = 0; x < shot.width; x += 4) if (green(shot.pixel(x, y))) found += 1;
  } while (found < 1000 && Date.now() < deadline);
  assert.ok(found >= 1000, `green pixels of the styled block: ${found}`);

  const seen = await session.execute(`
    const frame = document.querySelector("iframe.mail-frame");
    return {
      frames: document.querySelectorAll("iframe").length,
      sandbox: frame.getAttribute("sandbox"),
      referrer: frame.getAttribute("referrerpolicy"),
      reachable: frame.contentDocument !== null,
      windowReachable: (() => { try { return frame.contentWindow.document !== undefined; } catch { return false; } })(),
      marker: window.__hostile ?? null,
      elements: document.querySelectorAll(
        "[id^=hostile], form, svg image, svg script, object, video, math, noscript, meta[http-equiv], base, [onload], [onclick], [onerror], [onmouseover], [src*='127.0.0.1'], [href*='127.0.0.1'], [action*='127.0.0.1']",
      ).length,
      text: document.body.textContent.includes("Texte du message piégé"),
    };`);
  assert.deepEqual(seen, {
    frames: 1,
    sandbox: "",
    referrer: "no-referrer",
    reachable: false,
    windowReachable: false,
    marker: null,
    elements: 0,
    text: false,
  });

  // A click on the message's link and on its form button: the frame stays, the app stays.
  await session.switchToFrame(frame);
  let clicked = 0;
  try {
    // The cleaner keeps links but drops ids, forms and handlers: the links are what is left.
    for (const selector of ["a", "a + a", "p"]) {
      await session.click(await session.findCss(selector));
      clicked += 1;
    }
  } finally {
    await session.switchToFrame(null);
  }
  assert.equal(clicked, 3);
  // Anything the clicks or the page would have fetched has had time to arrive.
  await new Promise((r) => setTimeout(r, 1500));
  assert.equal(await session.url(), address);
  assert.deepEqual(ctx.requests, []);
  assert.deepEqual(await ctx.app.opened(), []);
  const after = await session.execute(`
    const frame = document.querySelector("iframe.mail-frame");
    return { marker: window.__hostile ?? null, same: frame !== null && frame.getAttribute("srcdoc").includes("Bloc vert"), reachable: frame.contentDocument !== null };`);
  assert.deepEqual(after, { marker: null, same: true, reachable: false });
});

test("the remote-image notice counts the blocked images", async () => {
  const text = await waitFor(
    ctx.session,
    `return [...document.querySelectorAll(".mail-images span")].map((e) => e.textContent).find((t) => /distantes? bloquées?/.test(t)) || null;`,
  );
  assert.match(text, /^\d+ images? distantes? bloquées? pour protéger votre vie privée\.$/);
  assert.ok(Number(text.split(" ")[0]) >= 1, text);
});
