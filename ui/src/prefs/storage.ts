// The front end's preferences: one local-storage entry per key under a common prefix, each
// value a JSON text. The main window and every composer share the storage.
export const PREF_PREFIX = "mervok.desktop.";

export const PREF_KEYS = {
  appearance: "appearance",
  notifications: "notifications",
  view: "view",
  mailWatch: "mailWatch",
  mailLabels: "mailLabels",
  mailLabelsLocal: "mailLabelsLocal",
  folderColors: "folderColors",
  mailColumns: "mailColumns",
  mailCollapsedSections: "mail.collapsedSections",
  mailCollapsedFolders: "mail.collapsedFolders",
  mailThreading: "mail.threading",
  agendaVisibility: "agendaVisibility",
  agendaShowWeekend: "agendaShowWeekend",
  contactsExpandedGroups: "contacts.expandedGroups",
  contactsCollapsedGroupSections: "contacts.collapsedGroupSections",
  contactsLocalGroups: "contacts.localGroups",
  tasksSelectedList: "tasks.selectedList",
  tasksShowDone: "tasks.showDone",
  tasksHiddenLists: "tasks.hiddenLists",
  dashboardLayout: "dashboardLayout",
} as const;

// One key per section title of the agenda's side list.
export function agendaSectionKey(title: string): string {
  return `agendaSection.${title}`;
}

export function prefStorageKey(key: string): string {
  return PREF_PREFIX + key;
}

function storage(): Storage | undefined {
  try {
    return typeof window === "undefined" ? undefined : window.localStorage;
  } catch {
    return undefined;
  }
}

// The parsed value, or the default when the key is missing or its value is not JSON.
export function readPref(key: string, fallback: unknown): unknown {
  try {
    const text = storage()?.getItem(prefStorageKey(key));
    if (text === null || text === undefined) return fallback;
    return JSON.parse(text) as unknown;
  } catch {
    return fallback;
  }
}

// Storage full or refused: the preference lives on for this page only.
export function writePref(key: string, value: unknown): void {
  try {
    storage()?.setItem(prefStorageKey(key), JSON.stringify(value));
  } catch {
    // ignored
  }
}

// Typed readers for the simple keys; a value of the wrong type counts as absent.
export function readBooleanPref(key: string, fallback: boolean): boolean {
  const value = readPref(key, fallback);
  return typeof value === "boolean" ? value : fallback;
}

export function readStringListPref(key: string): string[] {
  const value = readPref(key, []);
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}
