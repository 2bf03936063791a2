// The appearance record every window applies, and how a stored value is read back.
import { parseHexColour } from "./colour";

export const THEME_IDS = ["green", "blue", "orange", "pink", "purple", "custom"] as const;
export type ThemeId = (typeof THEME_IDS)[number];
export const FIXED_THEME_IDS = ["green", "blue", "orange", "pink", "purple"] as const;

export const SCHEMES = ["auto", "light", "dark"] as const;
export type Scheme = (typeof SCHEMES)[number];

export const FONT_IDS = ["modern", "classic", "expressive", "mono"] as const;
export type FontId = (typeof FONT_IDS)[number];

export const MIN_DISPLAY_LEVEL = -3;
export const MAX_DISPLAY_LEVEL = 3;

export interface Appearance {
  // Kept as stored: an id the style sheet does not know shows the base green colours.
  theme: string;
  scheme: Scheme;
  accent: string;
  font: FontId;
  displayLevel: number;
  sounds: boolean;
  previewLines: 1 | 2;
}

export const DEFAULT_ACCENT = "#3c9be6";

export const DEFAULT_APPEARANCE: Appearance = {
  theme: "green",
  scheme: "auto",
  accent: DEFAULT_ACCENT,
  font: "expressive",
  displayLevel: 0,
  sounds: true,
  previewLines: 2,
};

export const THEME_SWATCHES: Record<Exclude<ThemeId, "custom">, string> = {
  green: "#B8E986",
  blue: "#8ED1FC",
  orange: "#FFBE74",
  pink: "#F5A9C6",
  purple: "#C5A5F2",
};

export const FONT_FAMILIES: Record<FontId, string> = {
  modern:
    "-apple-system, BlinkMacSystemFont, 'SF Pro Text', 'Segoe UI Variable Text', 'Segoe UI', Inter, Roboto, 'Helvetica Neue', Arial, sans-serif",
  classic: "'Iowan Old Style', 'Palatino Linotype', Palatino, 'Book Antiqua', Charter, Georgia, Cambria, serif",
  expressive: "'Outfit Variable', 'Outfit', sans-serif",
  mono: "Consolas, Menlo, 'SF Mono', 'Cascadia Mono', 'DejaVu Sans Mono', 'Liberation Mono', monospace",
};

const oneOf = <T extends string>(values: readonly T[], value: unknown, fallback: T): T =>
  typeof value === "string" && (values as readonly string[]).includes(value) ? (value as T) : fallback;

export function clampDisplayLevel(value: number): number {
  return Math.min(MAX_DISPLAY_LEVEL, Math.max(MIN_DISPLAY_LEVEL, Math.round(value)));
}

function readDisplayLevel(record: Record<string, unknown>): number {
  if ("displayLevel" in record) {
    const level = record.displayLevel;
    return typeof level === "number" && Number.isFinite(level) ? clampDisplayLevel(level) : 0;
  }
  // Older records kept a density name instead of a level.
  if (record.density === "compact") return -1;
  if (record.density === "large") return 1;
  return 0;
}

// Field by field: an unreadable field takes its default, nothing is reported.
export function normaliseAppearance(value: unknown): Appearance {
  const record: Record<string, unknown> =
    value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  return {
    theme: typeof record.theme === "string" ? record.theme : DEFAULT_APPEARANCE.theme,
    scheme: oneOf(SCHEMES, record.scheme, "auto"),
    accent: parseHexColour(record.accent) ?? DEFAULT_ACCENT,
    font: oneOf(FONT_IDS, record.font, "expressive"),
    displayLevel: readDisplayLevel(record),
    sounds: typeof record.sounds === "boolean" ? record.sounds : true,
    previewLines: record.previewLines === 1 ? 1 : 2,
  };
}

export type Density = "compact" | "comfortable" | "large";

export function densityOf(level: number): Density {
  if (level < 0) return "compact";
  if (level > 0) return "large";
  return "comfortable";
}

// "normal", "+2", or a true minus sign before the absolute value.
export function displayLevelText(level: number): string {
  if (level === 0) return "normal";
  return level > 0 ? `+${level}` : `\u2212${Math.abs(level)}`;
}

// Views scale their pixel sizes by this factor.
export function displayScale(level: number): number {
  return (15 + level) / 15;
}

// Dark colours when asked for, or when the desktop prefers them and light is not forced.
export function isDark(scheme: Scheme, systemPrefersDark: boolean): boolean {
  return scheme === "dark" || (scheme !== "light" && systemPrefersDark);
}
