// The main window's views in rail order, with the shortcut each shows.
import { PREF_KEYS, readPref, writePref } from "../prefs/storage";

export const VIEWS = [
  { id: "dashboard", shortcut: "⌘0" },
  { id: "messages", shortcut: "⌘1" },
  { id: "agenda", shortcut: "⌘2" },
  { id: "tasks", shortcut: "⌘5" },
  { id: "contacts", shortcut: "⌘3" },
  { id: "settings", shortcut: "⌘4" },
] as const;

export type ViewId = (typeof VIEWS)[number]["id"];

export const DEFAULT_VIEW: ViewId = "messages";

export function isViewId(value: unknown): value is ViewId {
  return VIEWS.some((v) => v.id === value);
}

export function readStoredView(): ViewId {
  const stored = readPref(PREF_KEYS.view, DEFAULT_VIEW);
  return isViewId(stored) ? stored : DEFAULT_VIEW;
}

export function storeView(view: ViewId): void {
  writePref(PREF_KEYS.view, view);
}

export type ShortcutAction = { kind: "navigate"; view: ViewId } | { kind: "compose" };

export interface KeyLike {
  key: string;
  metaKey: boolean;
  ctrlKey: boolean;
}

// The window's shortcuts, all with Command or Control: a view's digit, N and ",".
export function shortcutAction(event: KeyLike): ShortcutAction | undefined {
  if (!event.metaKey && !event.ctrlKey) return undefined;
  const view = VIEWS.find((v) => v.shortcut === `⌘${event.key}`);
  if (view) return { kind: "navigate", view: view.id };
  if (event.key.toLowerCase() === "n") return { kind: "compose" };
  if (event.key === ",") return { kind: "navigate", view: "settings" };
  return undefined;
}
