// Every test starts outside the application with empty storage and a clean page.
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";
import { resetColourSchemeMemory } from "../prefs/applyAppearance";
import { removeFakeBridge } from "./fakeBridge";

// Under load a render can take longer than the library's 1 s default for a findBy or waitFor.
configure({ asyncUtilTimeout: 5_000 });

// The pages run in the program's web view on a Linux desktop.
Object.defineProperty(window.navigator, "userAgent", {
  value: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)",
  configurable: true,
});

// The page has no layout here: a virtual list's scroller reads as a window's worth of rows.
for (const [name, size] of [
  ["clientHeight", 600],
  ["clientWidth", 800],
] as const)
  Object.defineProperty(HTMLElement.prototype, name, {
    configurable: true,
    get(this: HTMLElement) {
      return this.classList.contains("kit-virtual") ? size : 0;
    },
  });

afterEach(() => {
  cleanup();
  removeFakeBridge();
  window.localStorage.clear();
  resetColourSchemeMemory();
  for (const name of [...document.documentElement.getAttributeNames()])
    if (name.startsWith("data-")) document.documentElement.removeAttribute(name);
  document.documentElement.removeAttribute("style");
});
