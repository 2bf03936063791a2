// How the mailbox watchers check for new mail; chosen in the settings, kept across restarts.
import { PREF_KEYS, readPref, writePref } from "../prefs/storage";

export const WATCH_MODES = ["auto", "every5", "every15", "manual"] as const;
export type WatchMode = (typeof WATCH_MODES)[number];

export function isWatchMode(value: unknown): value is WatchMode {
  return (WATCH_MODES as readonly unknown[]).includes(value);
}

export function readWatchMode(): WatchMode {
  const stored = readPref(PREF_KEYS.mailWatch, "auto");
  return isWatchMode(stored) ? stored : "auto";
}

export function storeWatchMode(mode: WatchMode): void {
  writePref(PREF_KEYS.mailWatch, mode);
}
