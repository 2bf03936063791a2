// The content security policy and the navigation rules: a page reaches nothing outside the app
// origin, and an inline script never runs.
import assert from "node:assert/strict";
import http from "node:http";
import { after, before, test } from "node:test";
import { launchApp, pageReady, waitFor } from "./lib/harness.mjs";

let app;
let server;
let origin;
const requests = [];

before(async () => {
  server = http.createServer((req, res) => {
    requests.push(req.url);
    const type = req.url.endsWith(".css") ? "text/css" : req.url.endsWith(".png") ? "image/png" : "text/javascript";
    res.writeHead(200, { "Content-Type": type, "Access-Control-Allow-Origin": "*" });
    res.end(type === "text/javascript" ? "window.__foreign = true;" : "");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  app = await launchApp();
  await pageReady(app.session);
});
after(async () => {
  await app?.close();
  server?.close();
});

// Adds an element and answers the CSP violation it caused, or "loaded" when nothing stopped it.
const LOAD = `
  const [kind, url] = arguments;
  const done = arguments[arguments.length - 1];
  const onViolation = (e) => { document.removeEventListener("securitypolicyviolation", onViolation); done(e.effectiveDirective); };
  document.addEventListener("securitypolicyviolation", onViolation);
  let el;
  if (kind === "inline") { el = document.createElement("script"); el.textContent = "window.__inline = true;"; }
  if (kind === "script") { el = document.createElement("script"); el.src = url; }
  if (kind === "style") { el = document.createElement("link"); el.rel = "stylesheet"; el.href = url; }
  if (kind === "image") { el = document.createElement("img"); el.src = url; }
  if (kind === "fetch") { fetch(url).then(() => done("loaded"), () => {}); return; }
  el.onload = () => done("loaded");
  document.head.appendChild(el);
  if (kind === "inline") setTimeout(() => { if (window.__inline) done("loaded"); }, 0);`;

test("an inline script is refused by the policy", async () => {
  assert.equal(await app.session.executeAsync(LOAD, ["inline", ""]), "script-src-elem");
  assert.equal(await app.session.execute("return window.__inline === true;"), false);
});

test("scripts, styles, images and connections to another origin are refused", async () => {
  const cases = [
    ["script", `${origin}/x.js`, "script-src-elem"],
    ["style", `${origin}/x.css`, "style-src-elem"],
    ["image", `${origin}/x.png`, "img-src"],
    ["fetch", `${origin}/data.json`, "connect-src"],
  ];
  for (const [kind, url, directive] of cases) {
    assert.equal(await app.session.executeAsync(LOAD, [kind, url]), directive, kind);
  }
  assert.equal(await app.session.execute("return window.__foreign === true;"), false);
  assert.deepEqual(requests, []);
});

test("every response carries the policy, nosniff and its type", async () => {
  const headers = await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const script = document.querySelector("script[type=module]").getAttribute("src");
    Promise.all(["/index.html", "/?window=compose", script, "/missing"].map((p) => fetch(p).then((r) => [
      p, r.status, r.headers.get("content-type"), r.headers.get("x-content-type-options"),
      (r.headers.get("content-security-policy") || "").startsWith("default-src 'self'; script-src 'self' 'sha256-"),
    ]))).then(done, (e) => done(String(e)));`);
  const [index, query, script, missing] = headers;
  assert.deepEqual(index.slice(1), [200, "text/html; charset=utf-8", "nosniff", true]);
  assert.deepEqual(query.slice(1), [200, "text/html; charset=utf-8", "nosniff", true]);
  assert.deepEqual(script.slice(1), [200, "text/javascript; charset=utf-8", "nosniff", true]);
  assert.equal(missing[1], 404);
});

test("navigation away from the app origin is refused", async () => {
  for (const target of [`${origin}/page.html`, "file:///etc/hostname", "about:blank", "data:text/html,x"]) {
    await app.session.execute("window.location.href = arguments[0];", [target]);
    // A refused navigation leaves the page in place; a later one proves the queue moved on.
    await app.session.execute("window.location.href = '/index.html?after';");
    await pageReady(app.session);
    const url = await app.session.url();
    assert.equal(url, "app://localhost/index.html?after", target);
  }
  const opened = await app.session.execute("return window.open('/index.html') === null;");
  assert.equal(opened, true);
  assert.equal((await app.session.windowHandles()).length, 1);
  assert.deepEqual(requests, []);
});

test("a frame with an inline document is refused, so its scripts never run", async () => {
  await app.session.execute(`
    window.__framed = false;
    const frame = document.createElement("iframe");
    frame.id = "inline-frame";
    frame.srcdoc = "<p id=said>bonjour</p><script>parent.__framed = true;</" + "script>";
    document.body.appendChild(frame);`);
  // A frame that comes later shows that the inline one had its turn.
  await app.session.executeAsync(`
    const done = arguments[arguments.length - 1];
    const later = document.createElement("iframe");
    later.id = "later-frame";
    later.onload = () => done();
    later.src = "/index.html?framed";
    document.body.appendChild(later);`);
  const seen = await app.session.execute(`
    const d = document.getElementById("inline-frame").contentDocument;
    return [d ? d.URL : null, !!(d && d.getElementById("said")), window.__framed];`);
  assert.deepEqual(seen, ["about:blank", false, false]);
  await app.session.execute("document.getElementById('inline-frame').remove(); document.getElementById('later-frame').remove();");
});

test("a click on an outside link opening a new window goes to the default application", async () => {
  await app.session.execute(`
    for (const [id, href] of [["web", "https://example.org/doc?x=1"], ["mail", "mailto:zoe@example.fr"], ["local", "/index.html?other"]]) {
      const a = document.createElement("a");
      a.id = id;
      a.href = href;
      a.target = "_blank";
      a.textContent = id;
      a.style.cssText = "position:fixed;z-index:10;display:block;width:80px;height:30px;top:" + (10 + 40 * document.links.length) + "px;left:10px";
      document.body.appendChild(a);
    }`);
  for (const id of ["web", "mail", "local"]) await app.session.click(await app.session.findCss(`#${id}`));
  const deadline = Date.now() + 30_000;
  let opened = await app.opened();
  while (opened.length < 2 && Date.now() < deadline) opened = await app.opened();
  assert.deepEqual(opened.sort(), ["https://example.org/doc?x=1", "mailto:zoe@example.fr"]);
  // Nothing navigated and no window opened.
  assert.equal(await app.session.url(), "app://localhost/index.html?after");
  assert.equal((await app.session.windowHandles()).length, 1);
});

