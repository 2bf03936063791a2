import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import pkg from "./package.json" with { type: "json" };

// The build is embedded in the program and served from its own origin; nothing is fetched
// from elsewhere at run time.
export default defineConfig({
  plugins: [react()],
  define: { __MERVOK_VERSION__: JSON.stringify(pkg.version) },
  base: "/",
  build: {
    target: "es2022",
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
    setupFiles: ["src/test/setup.ts"],
    env: { TZ: "Europe/Paris" },
    // The suite runs beside the native builds and tests: a test that walks a whole form by
    // keyboard can need more than the default 5 s on a loaded machine without being wrong.
    testTimeout: 30_000,
  },
});
