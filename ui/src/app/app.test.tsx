import { act, render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { composerAddress, decodePrefill } from "../bridge/windows";
import { createAppearanceState } from "../prefs/appearanceState";
import { playSound } from "../prefs/sounds";
import { prefStorageKey } from "../prefs/storage";
import { installFakeBridge } from "../test/fakeBridge";
import { ComposerRoot, composerTitle } from "./ComposerRoot";
import { startupLine } from "./startupLine";

describe("the composer root", () => {
  it.each([
    [{ mode: "new" }, "Nouveau message"],
    [{ mode: "reply", subject: "" }, "Nouveau message"],
    [{ mode: "reply", subject: "Re: Réunion à 10 h" }, "Re: Réunion à 10 h"],
  ])("%j is titled %s", (prefill, title) => {
    expect(composerTitle(prefill)).toBe(title);
  });

  it("titles its window from the prefill that came through the address, and follows the appearance", () => {
    window.localStorage.setItem(prefStorageKey("appearance"), JSON.stringify({ theme: "pink", scheme: "dark" }));
    const fake = installFakeBridge("compose-1-1");
    const prefill = { mode: "forward", subject: "Tr : Compte rendu — été 2026 ✓" };
    const query = new URLSearchParams(composerAddress(prefill).slice(2));
    render(<ComposerRoot prefill={decodePrefill(query.get("draft"))} appearance={createAppearanceState("w-c")} />);
    expect(document.title).toBe("Tr : Compte rendu — été 2026 ✓");
    expect(document.documentElement.dataset.theme).toBe("pink");
    expect(fake.schemes).toEqual(["dark"]);
    act(() => fake.fire("appearance-changed", { source: "w-main", appearance: { theme: "blue" } }));
    expect(document.documentElement.dataset.theme).toBe("blue");
    expect(JSON.parse(window.localStorage.getItem(prefStorageKey("appearance")) ?? "{}")).toMatchObject({
      theme: "blue",
      scheme: "auto",
    });
  });
});

describe("the start-up line", () => {
  it("rounds each time to whole milliseconds", () => {
    expect(startupLine(0, 120.6, 1507.2, 5)).toBe(
      "interface : premier affichage à 0 ms, scripts chargés à 121 ms, interface affichée à 1507 ms (5 fichiers chargés)",
    );
  });
});

describe("playSound", () => {
  it("plays at 0.6 when enabled, and skips a sound that cannot play", () => {
    const played: Array<{ src: string; volume: number }> = [];
    const Audio = vi.fn(function (this: { src: string; volume: number; play(): Promise<void> }, src: string) {
      this.src = src;
      this.volume = 1;
      this.play = () => {
        played.push({ src: this.src, volume: this.volume });
        return Promise.reject(new Error("no output"));
      };
    });
    vi.stubGlobal("Audio", Audio);
    try {
      playSound("02_send_success", true);
      playSound("03_send_failed", false);
      expect(played).toEqual([{ src: "/sounds/02_send_success.wav", volume: 0.6 }]);
      vi.stubGlobal("Audio", () => {
        throw new Error("no audio");
      });
      expect(() => playSound("05_draft_saved", true)).not.toThrow();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
