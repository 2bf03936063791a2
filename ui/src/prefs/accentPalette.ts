// The ten colours of the custom theme, derived from one accent so that text on them stays
// readable in light and dark colours.
import { clamp01, contrastRatio, hexToRgb, hslToRgb, rgbToHex, rgbToHsl, rgba, type Rgb } from "./colour";

export interface AccentVariants {
  primary: string;
  strong: string;
  soft: string;
  border: string;
  focus: string;
}

export interface AccentPalette {
  light: AccentVariants;
  dark: AccentVariants;
}

const WHITE: Rgb = { r: 255, g: 255, b: 255 };
const LIGHT_TEXT: Rgb = { r: 23, g: 35, b: 27 };
const DARK_SURFACE: Rgb = { r: 35, g: 39, b: 43 };
const DARK_TEXT: Rgb = { r: 238, g: 241, b: 243 };
const UNREADABLE: Rgb = { r: 82, g: 140, b: 49 };

// Moves the lightness step by step until the colour reaches the target contrast with the
// reference, or the lightness reaches black or white.
function reach(h: number, s: number, start: number, step: number, reference: Rgb, target: number): Rgb {
  let l = start;
  let colour = hslToRgb(h, s, l);
  while (contrastRatio(colour, reference) < target && l > 0 && l < 1) {
    l = clamp01(l + step);
    colour = hslToRgb(h, s, l);
  }
  return colour;
}

export function accentPalette(accent: string): AccentPalette {
  const { h, s } = rgbToHsl(hexToRgb(accent) ?? UNREADABLE);
  // Greys stay grey; colours get enough saturation to read as a theme.
  const sat = s < 0.08 ? s : Math.max(s, 0.45);
  const lightStrong = reach(h, clamp01(0.9 * sat + 0.05), 0.42, -0.01, WHITE, 4.6);
  const darkStrong = reach(h, clamp01(0.95 * sat + 0.05), 0.62, 0.01, DARK_SURFACE, 5);
  return {
    light: {
      strong: rgbToHex(lightStrong),
      primary: rgbToHex(reach(h, sat, 0.76, 0.01, LIGHT_TEXT, 7)),
      soft: rgbToHex(hslToRgb(h, sat, 0.94)),
      border: rgbToHex(hslToRgb(h, sat, 0.85)),
      focus: rgba(lightStrong, 0.26),
    },
    dark: {
      strong: rgbToHex(darkStrong),
      primary: rgbToHex(reach(h, clamp01(0.85 * sat), 0.27, -0.01, DARK_TEXT, 5)),
      soft: rgbToHex(hslToRgb(h, clamp01(0.35 * sat), 0.17)),
      border: rgbToHex(hslToRgb(h, clamp01(0.45 * sat), 0.37)),
      focus: rgba(darkStrong, 0.34),
    },
  };
}
