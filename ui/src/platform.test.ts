import { afterEach, describe, expect, it } from "vitest";
import { platformName, shortcutLabelFor, textsFor } from "./platform";
import type { MervokBridge } from "./bridge/types";

const MAC = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15";
const WIN = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36";
const LINUX = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15";

afterEach(() => {
  delete window.__MERVOK__;
});

describe("platform", () => {
  it("names the platform from the user agent", () => {
    expect(platformName(WIN)).toBe("windows");
    expect(platformName(MAC)).toBe("macos");
    expect(platformName(LINUX)).toBe("other");
  });

  it("chooses the wording of the desktop", () => {
    expect(textsFor(WIN).revealedInFileManager).toBe("affiché dans l’Explorateur de fichiers");
    expect(textsFor(MAC).revealedInFileManager).toBe("affiché dans le Finder");
    expect(textsFor(LINUX).revealedInFileManager).toBe("affiché dans le gestionnaire de fichiers");
    window.__MERVOK__ = { platform: "linux" } as MervokBridge;
    expect(textsFor("").appName).toBe("Mervok pour Linux");
  });

  it.each([
    ["⌘ N", "Ctrl + N"],
    ["⌘⇧R", "Ctrl+Maj+R"],
    ["⌘ ↩", "Ctrl + Entrée"],
    ["⌫", "Suppr"],
  ])("writes %s as %s with a Ctrl key, unchanged on a Mac", (mac, ctrl) => {
    expect(shortcutLabelFor(mac, WIN)).toBe(ctrl);
    expect(shortcutLabelFor(mac, LINUX)).toBe(ctrl);
    expect(shortcutLabelFor(mac, MAC)).toBe(mac);
  });
});
