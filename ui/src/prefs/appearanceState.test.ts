import { describe, expect, it } from "vitest";
import { installFakeBridge } from "../test/fakeBridge";
import { DEFAULT_APPEARANCE } from "./appearance";
import { APPEARANCE_EVENT, createAppearanceState } from "./appearanceState";
import { prefStorageKey } from "./storage";

const root = document.documentElement;
const stored = () => JSON.parse(window.localStorage.getItem(prefStorageKey("appearance")) ?? "null");
const flush = () => new Promise((r) => setTimeout(r, 0));

describe("appearance state", () => {
  it("applies the stored record at start and asks the shell to follow the desktop", () => {
    window.localStorage.setItem(prefStorageKey("appearance"), JSON.stringify({ theme: "blue", density: "large" }));
    const fake = installFakeBridge();
    const state = createAppearanceState("w1");
    state.start();
    expect(root.dataset.theme).toBe("blue");
    expect(root.dataset.scheme).toBe("auto");
    expect(root.dataset.density).toBe("large");
    expect(root.dataset.displayLevel).toBe("1");
    expect(root.dataset.font).toBe("expressive");
    expect(root.style.getPropertyValue("--font-family")).toContain("Outfit Variable");
    expect(fake.schemes).toEqual(["system"]);
  });

  it("stores, applies and announces an update; asks the shell only when the scheme changes", async () => {
    const fake = installFakeBridge();
    const state = createAppearanceState("w1");
    state.start();
    state.update({ scheme: "dark" });
    state.update({ theme: "custom", accent: "#ff0000" });
    expect(stored()).toEqual({ ...DEFAULT_APPEARANCE, scheme: "dark", theme: "custom", accent: "#ff0000" });
    expect(fake.schemes).toEqual(["system", "dark"]);
    expect(root.style.getPropertyValue("--accent-light-strong")).toMatch(/^#[0-9a-f]{6}$/);
    expect(root.style.getPropertyValue("--accent-dark-focus")).toMatch(/^rgba\(/);
    expect(fake.emitted.at(-1)).toEqual({
      event: APPEARANCE_EVENT,
      payload: { source: "w1", appearance: stored() },
    });
    // Its own emission comes back and is ignored; leaving the custom theme drops the accents.
    await flush();
    state.update({ theme: "pink" });
    expect(root.style.getPropertyValue("--accent-light-strong")).toBe("");
  });

  it("takes another window's record, normalised, and stores it", () => {
    const fake = installFakeBridge();
    const state = createAppearanceState("w1");
    state.start();
    fake.fire(APPEARANCE_EVENT, { source: "w2", appearance: { theme: "blue", accent: "3C9", scheme: "light" } });
    expect(state.get()).toEqual({ ...DEFAULT_APPEARANCE, theme: "blue", accent: "#33cc99", scheme: "light" });
    expect(stored()).toEqual(state.get());
    expect(root.dataset.theme).toBe("blue");
    expect(fake.schemes).toEqual(["system", "light"]);
  });

  it("reads the record again when another window changes the storage", () => {
    installFakeBridge();
    const state = createAppearanceState("w1");
    const stop = state.start();
    window.localStorage.setItem(prefStorageKey("appearance"), JSON.stringify({ font: "mono" }));
    window.dispatchEvent(new StorageEvent("storage", { key: prefStorageKey("appearance") }));
    expect(state.get().font).toBe("mono");
    expect(root.dataset.font).toBe("mono");
    stop();
  });

  it("retries the colour scheme after the shell refused it", async () => {
    const fake = installFakeBridge();
    let refuse = true;
    fake.bridge.window.setColourScheme = (scheme) => {
      fake.schemes.push(scheme);
      return refuse ? Promise.reject("refused") : Promise.resolve(null);
    };
    const state = createAppearanceState("w1");
    state.start();
    await flush();
    refuse = false;
    state.update({ sounds: false });
    expect(fake.schemes).toEqual(["system", "system"]);
  });
});
