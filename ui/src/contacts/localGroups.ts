// The local groups: one list in local storage shared by every view of the window. Each change
// is written at once and told to every subscriber; a change another window writes is read
// again and told the same way.
import { PREF_KEYS, prefStorageKey, readPref, writePref } from "../prefs/storage";
import { readLocalGroups, type LocalGroup } from "./groups";

export interface LocalGroupsStore {
  get(): readonly LocalGroup[];
  set(groups: readonly LocalGroup[]): void;
  update(change: (groups: readonly LocalGroup[]) => readonly LocalGroup[]): void;
  subscribe(listener: () => void): () => void;
  newId(): string;
}

export function createLocalGroupsStore(now: () => number = Date.now): LocalGroupsStore {
  let groups: readonly LocalGroup[] = readLocalGroups(readPref(PREF_KEYS.contactsLocalGroups, []));
  const listeners = new Set<() => void>();
  let counter = 0;
  const tell = () => {
    for (const l of [...listeners]) l();
  };
  const onStorage = (event: StorageEvent) => {
    if (event.key !== prefStorageKey(PREF_KEYS.contactsLocalGroups) && event.key !== null) return;
    groups = readLocalGroups(readPref(PREF_KEYS.contactsLocalGroups, []));
    tell();
  };
  const store: LocalGroupsStore = {
    get: () => groups,
    set(next) {
      groups = [...next];
      writePref(PREF_KEYS.contactsLocalGroups, groups);
      tell();
    },
    update(change) {
      store.set(change(groups));
    },
    subscribe(listener) {
      if (listeners.size === 0) {
        groups = readLocalGroups(readPref(PREF_KEYS.contactsLocalGroups, []));
        window.addEventListener("storage", onStorage);
      }
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
        if (listeners.size === 0) window.removeEventListener("storage", onStorage);
      };
    },
    newId() {
      counter += 1;
      return `group-${now().toString(36)}-${counter.toString(36)}`;
    },
  };
  return store;
}

let shared: LocalGroupsStore | undefined;

// The window's one store.
export function localGroupsStore(): LocalGroupsStore {
  shared ??= createLocalGroupsStore();
  return shared;
}
