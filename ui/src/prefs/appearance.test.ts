import { describe, expect, it } from "vitest";
import { DEFAULT_APPEARANCE, densityOf, displayLevelText, normaliseAppearance } from "./appearance";

describe("normaliseAppearance", () => {
  it.each([
    [undefined, {}],
    ["text", {}],
    [[1, 2], {}],
    [{ accent: "3C9" }, { accent: "#33cc99" }],
    [{ accent: "#3C9BE6" }, { accent: "#3c9be6" }],
    [{ accent: "3c9be" }, { accent: "#3c9be6" }],
    [{ accent: "#ggg" }, { accent: "#3c9be6" }],
    [{ accent: 12 }, { accent: "#3c9be6" }],
    [{ density: "large" }, { displayLevel: 1 }],
    [{ density: "compact" }, { displayLevel: -1 }],
    [{ density: "other" }, { displayLevel: 0 }],
    [{ density: "large", displayLevel: -2 }, { displayLevel: -2 }],
    [{ displayLevel: 2.6 }, { displayLevel: 3 }],
    [{ displayLevel: -9 }, { displayLevel: -3 }],
    [{ displayLevel: "2" }, { displayLevel: 0 }],
    [{ displayLevel: Number.NaN }, { displayLevel: 0 }],
    [{ scheme: "night" }, { scheme: "auto" }],
    [{ scheme: "dark" }, { scheme: "dark" }],
    [{ font: "comic" }, { font: "expressive" }],
    [{ font: "mono" }, { font: "mono" }],
    [{ theme: "teal" }, { theme: "teal" }],
    [{ theme: 4 }, { theme: "green" }],
    [{ sounds: false }, { sounds: false }],
    [{ sounds: "no" }, { sounds: true }],
    [{ previewLines: 1 }, { previewLines: 1 }],
    [{ previewLines: 3 }, { previewLines: 2 }],
  ])("%j reads as the defaults with %j", (stored, changes) => {
    expect(normaliseAppearance(stored)).toEqual({ ...DEFAULT_APPEARANCE, ...changes });
  });

  it("keeps the fields in their order", () => {
    expect(Object.keys(normaliseAppearance({}))).toEqual([
      "theme",
      "scheme",
      "accent",
      "font",
      "displayLevel",
      "sounds",
      "previewLines",
    ]);
  });
});

describe("display level", () => {
  it.each([
    [0, "normal", "comfortable"],
    [1, "+1", "large"],
    [3, "+3", "large"],
    [-2, "\u22122", "compact"],
    [-3, "\u22123", "compact"],
  ])("level %d reads %s and is %s", (level, text, density) => {
    expect(displayLevelText(level)).toBe(text);
    expect(densityOf(level)).toBe(density);
  });
});
