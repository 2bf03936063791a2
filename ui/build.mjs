// Builds the page (vite.config.ts) and then the page-side bridge (vite.bridge.config.ts) into
// the same folder. Takes vite's own options (--outDir, --emptyOutDir, --logLevel ...) and hands
// them to both builds; the second never empties the folder.
import { spawnSync } from "node:child_process";

const vite = new URL("./node_modules/vite/bin/vite.js", import.meta.url).pathname;
const args = process.argv.slice(2);
const builds = [
  ["build", ...args],
  ["build", "--config", "vite.bridge.config.ts", ...args.filter((a) => a !== "--emptyOutDir")],
];
for (const build of builds) {
  const run = spawnSync(process.execPath, [vite, ...build], { stdio: "inherit" });
  if (run.status !== 0) process.exit(run.status ?? 1);
}
