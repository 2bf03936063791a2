// A 25 MB file dropped on a composer of the real program (under Xvfb), then Ctrl+S: the time
// from the drop to "Brouillon enregistré à …" and the longest main-thread block meanwhile,
// beside the raw draft_attachment_put round trip of the same base64 text through the bridge in
// the same page. Goal: at most 1.3 times the raw round trip, and no block over 100 ms beyond the
// bridge's own, in every round and in the first one, a fresh program's.
//   MERVOK_BINARY=<build>/src/app/mervok node bench/composer/attach_bench.mjs [rounds]
import { launchApp, pageReady, windowHandles } from "../../tests/e2e/lib/harness.mjs";

const rounds = Number(process.argv[2] ?? "5");
const SIZE = 25 * 1000 * 1000;

// Runs in the composer page: builds the file, measures the raw round trip, then the drop.
const ROUND = `
  const [size, done] = [arguments[0], arguments[arguments.length - 1]];
  const bytes = new Uint8Array(size);
  for (let i = 0; i < size; i += 65536) crypto.getRandomValues(bytes.subarray(i, Math.min(size, i + 65536)));
  const file = new File([bytes], "gros fichier.bin", { type: "application/octet-stream" });
  // The longest gap between timer ticks while \`work\` runs: what blocked the main thread.
  const blocked = async (work) => {
    let last = performance.now(), longest = 0, on = true;
    const tick = () => { const now = performance.now(); longest = Math.max(longest, now - last); last = now; if (on) setTimeout(tick, 5); };
    setTimeout(tick, 5);
    const start = performance.now();
    await work();
    const elapsed = performance.now() - start;
    on = false;
    return { elapsed, longest };
  };
  (async () => {
    const data = await new Promise((resolve) => {
      const r = new FileReader();
      r.onload = () => resolve(String(r.result).slice(String(r.result).indexOf(",") + 1));
      r.readAsDataURL(file);
    });
    const raw = await blocked(() => window.__MERVOK__.invoke("draft_attachment_put", {
      draftId: crypto.randomUUID(), name: file.name, mimeType: file.type, data }));
    const footer = () => document.querySelector(".composer-footer-status")?.textContent ?? "";
    const composer = await blocked(() => new Promise((resolve) => {
      const transfer = new DataTransfer();
      transfer.items.add(file);
      document.querySelector(".composer-window").dispatchEvent(new DragEvent("drop", { dataTransfer: transfer, bubbles: true, cancelable: true }));
      window.dispatchEvent(new KeyboardEvent("keydown", { key: "s", ctrlKey: true, bubbles: true }));
      const wait = () => (/Brouillon enregistré à/.test(footer()) ? resolve() : setTimeout(wait, 2));
      wait();
    }));
    done({ raw, composer });
  })().catch((e) => done({ error: String(e) }));`;

const app = await launchApp();
try {
  await pageReady(app.session);
  const main = await app.session.windowHandle();
  const results = [];
  for (let round = 0; round < rounds; round += 1) {
    await app.session.switchToWindow(main);
    await app.session.execute(
      "window.__MERVOK__.window.createComposer({ label: arguments[0], url: '/?window=compose', title: 'Nouveau message' });",
      [`compose-bench-${round}`],
    );
    const composer = (await windowHandles(app.session, 2)).find((h) => h !== main);
    await app.session.switchToWindow(composer);
    await pageReady(app.session);
    await app.session.setTimeouts({ script: 300_000 });
    const r = await app.session.executeAsync(ROUND, [SIZE]);
    if (r.error) throw new Error(r.error);
    results.push(r);
    const f = (n) => n.toFixed(0).padStart(6);
    console.log(
      `round ${round + 1}: drop → saved ${f(r.composer.elapsed)} ms (longest block ${f(r.composer.longest)} ms) · ` +
        `raw put ${f(r.raw.elapsed)} ms (longest block ${f(r.raw.longest)} ms) · ratio ${(r.composer.elapsed / r.raw.elapsed).toFixed(2)}`,
    );
    await app.session.closeWindow();
  }
  const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
  const ratio = median(results.map((r) => r.composer.elapsed / r.raw.elapsed));
  const extraBlock = median(results.map((r) => r.composer.longest - r.raw.longest));
  console.log(`median ratio ${ratio.toFixed(2)} (goal ≤ 1.30) · median block beyond the bridge's ${extraBlock.toFixed(0)} ms (goal ≤ 100)`);
  // The first round is the only one in a fresh program: whatever its pages do for the first
  // time (a first sound, code compiled on first use) shows there alone.
  const [first] = results;
  console.log(
    `first round ratio ${(first.composer.elapsed / first.raw.elapsed).toFixed(2)} · ` +
      `block beyond the bridge's ${(first.composer.longest - first.raw.longest).toFixed(0)} ms`,
  );
} finally {
  await app.close();
}
