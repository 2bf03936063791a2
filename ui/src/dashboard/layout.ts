// The dashboard's layout: the stored shares read value by value, the shares actually drawn for a
// measured width, the splitters' moves and the narrow threshold. Plain arithmetic, no DOM.
import { PREF_KEYS, readPref, writePref } from "../prefs/storage";

export interface DashboardLayout {
  // Share of the width taken by the Messages column, in per cent.
  messages: number;
  // Share of the right column's height taken by Agenda.
  agenda: number;
  // Share of the Messages panel's height taken by the list while a message is open.
  list: number;
}

export const DEFAULT_LAYOUT: DashboardLayout = { messages: 50, agenda: 50, list: 50 };

// Minimums in rem: the two columns, each panel of the right column, the list and the reader.
export const MIN_MESSAGES_REM = 22;
export const MIN_RIGHT_REM = 24;
export const MIN_PANEL_REM = 9;
export const MIN_LIST_REM = 6;
export const NARROW_BELOW_REM = 46;
export const FALLBACK_ROOT_PX = 15;
export const KEY_STEP_PX = 24;

function share(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return 50;
  return Math.min(90, Math.max(10, value));
}

export function readLayout(value: unknown): DashboardLayout {
  const record =
    value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  return { messages: share(record.messages), agenda: share(record.agenda), list: share(record.list) };
}

export function loadLayout(): DashboardLayout {
  return readLayout(readPref(PREF_KEYS.dashboardLayout, null));
}

export function storeLayout(layout: DashboardLayout): void {
  writePref(PREF_KEYS.dashboardLayout, layout);
}

export function isDefaultLayout(layout: DashboardLayout): boolean {
  return layout.messages === 50 && layout.agenda === 50 && layout.list === 50;
}

// Wide while the width is unknown or at least 46 rem.
export function isWide(width: number | null, rootPx: number): boolean {
  return width === null || width >= NARROW_BELOW_REM * rootPx;
}

// The share drawn for a stored one over a length of `size` pixels, each side keeping its minimum;
// when both minimums cannot fit, they share the length in their own proportion.
export function effectiveShare(
  stored: number,
  size: number | null,
  rootPx: number,
  minFirstRem: number,
  minSecondRem: number,
): number {
  if (size === null || size <= 0) return stored;
  const first = minFirstRem * rootPx;
  const second = minSecondRem * rootPx;
  if (first + second > size) return (minFirstRem / (minFirstRem + minSecondRem)) * 100;
  return Math.min(100 - (second / size) * 100, Math.max((first / size) * 100, stored));
}

// The share stored after a splitter moved by `delta` pixels: the drawn share plus the move,
// clamped as drawn shares are, then within what the stored record accepts.
export function movedShare(
  stored: number,
  delta: number,
  size: number | null,
  rootPx: number,
  minFirstRem: number,
  minSecondRem: number,
): number {
  if (size === null || size <= 0) return stored;
  const moved = effectiveShare(stored, size, rootPx, minFirstRem, minSecondRem) + (delta / size) * 100;
  const clamped = effectiveShare(moved, size, rootPx, minFirstRem, minSecondRem);
  return Math.round(share(clamped) * 100) / 100;
}

// The root font size in pixels, or the fallback when it cannot be read.
export function rootFontPx(): number {
  try {
    const px = parseFloat(getComputedStyle(document.documentElement).fontSize);
    return Number.isFinite(px) && px > 0 ? px : FALLBACK_ROOT_PX;
  } catch {
    return FALLBACK_ROOT_PX;
  }
}
