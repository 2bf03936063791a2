// Puts an appearance record on the page: root attributes and style properties read by the
// theme style sheet, and the window's colour scheme in the shell.
import { setColourScheme } from "../bridge/windows";
import type { ColourScheme } from "../bridge/types";
import { accentPalette } from "./accentPalette";
import { densityOf, FONT_FAMILIES, type Appearance, type Scheme } from "./appearance";

const ACCENT_ROLES = ["primary", "strong", "soft", "border", "focus"] as const;

export function accentProperties(accent: string): Record<string, string> {
  const palette = accentPalette(accent);
  const properties: Record<string, string> = {};
  for (const variant of ["light", "dark"] as const)
    for (const role of ACCENT_ROLES) properties[`--accent-${variant}-${role}`] = palette[variant][role];
  return properties;
}

const shellScheme = (scheme: Scheme): ColourScheme => (scheme === "auto" ? "system" : scheme);

// The last scheme asked of the shell; a failure forgets it so that the next application retries.
let lastScheme: ColourScheme | undefined;

export function resetColourSchemeMemory(): void {
  lastScheme = undefined;
}

export function applyAppearance(appearance: Appearance, root: HTMLElement = document.documentElement): void {
  root.setAttribute("data-theme", appearance.theme);
  root.setAttribute("data-scheme", appearance.scheme);
  root.setAttribute("data-font", appearance.font);
  root.setAttribute("data-density", densityOf(appearance.displayLevel));
  root.setAttribute("data-display-level", String(appearance.displayLevel));
  root.style.setProperty("--font-family", FONT_FAMILIES[appearance.font]);
  root.style.setProperty("--display-level", String(appearance.displayLevel));
  const accent = accentProperties(appearance.accent);
  for (const [name, value] of Object.entries(accent)) {
    if (appearance.theme === "custom") root.style.setProperty(name, value);
    else root.style.removeProperty(name);
  }
  const scheme = shellScheme(appearance.scheme);
  if (scheme !== lastScheme) {
    lastScheme = scheme;
    setColourScheme(scheme).catch(() => {
      lastScheme = undefined;
    });
  }
}
