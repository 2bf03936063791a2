import { describe, expect, it } from "vitest";
import { accentPalette } from "./accentPalette";
import { contrastRatio, hexToRgb, rgbToHsl } from "./colour";

const rgb = (hex: string) => {
  const value = hexToRgb(hex);
  if (!value) throw new Error(`unreadable ${hex}`);
  return value;
};
const focusRgb = (text: string) => {
  const m = /^rgba\((\d+), (\d+), (\d+), ([\d.]+)\)$/.exec(text);
  if (!m) throw new Error(`unreadable ${text}`);
  return { r: Number(m[1]), g: Number(m[2]), b: Number(m[3]), a: Number(m[4]) };
};

describe("accentPalette", () => {
  it.each(["#3c9be6", "#ff0000", "#ffd400", "#7a1fa2", "#0d3b2e", "#e0e0ff"])(
    "%s reaches the contrasts in both colour schemes",
    (accent) => {
      const { light, dark } = accentPalette(accent);
      expect(contrastRatio(rgb(light.strong), { r: 255, g: 255, b: 255 })).toBeGreaterThanOrEqual(4.6);
      expect(contrastRatio(rgb(light.primary), { r: 23, g: 35, b: 27 })).toBeGreaterThanOrEqual(7);
      expect(contrastRatio(rgb(dark.strong), { r: 35, g: 39, b: 43 })).toBeGreaterThanOrEqual(5);
      expect(contrastRatio(rgb(dark.primary), { r: 238, g: 241, b: 243 })).toBeGreaterThanOrEqual(5);
      for (const v of [light, dark])
        for (const c of [v.primary, v.strong, v.soft, v.border]) expect(c).toMatch(/^#[0-9a-f]{6}$/);
      expect(focusRgb(light.focus)).toEqual({ ...rgb(light.strong), a: 0.26 });
      expect(focusRgb(dark.focus)).toEqual({ ...rgb(dark.strong), a: 0.34 });
    },
  );

  it.each(["#808080", "#7f8082", "#ffffff", "#000000"])("keeps the grey %s grey", (accent) => {
    const { light, dark } = accentPalette(accent);
    for (const v of [light, dark])
      for (const c of [v.primary, v.strong, v.soft, v.border]) expect(rgbToHsl(rgb(c)).s).toBeLessThan(0.08);
  });

  it("raises a weak saturation to 0.45 and reads an unreadable accent as the default green", () => {
    expect(rgbToHsl(rgb(accentPalette("#8c7373").light.soft)).s).toBeCloseTo(0.45, 1);
    expect(accentPalette("nonsense")).toEqual(accentPalette("#528c31"));
  });
});
