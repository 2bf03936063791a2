import { defineConfig } from "vite";

// The page-side bridge (src/inject/page_bridge.ts) as one plain script, bridge.js, beside the
// page's build: the shell embeds it with the other assets and injects it into every page. Not
// minified, so the injected text reads as written.
export default defineConfig({
  publicDir: false,
  build: {
    target: "es2022",
    minify: false,
    emptyOutDir: false,
    lib: {
      entry: "src/inject/page_bridge.ts",
      formats: ["iife"],
      name: "MervokBridge",
      fileName: () => "bridge.js",
    },
  },
});
