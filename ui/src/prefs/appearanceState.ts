// One window's appearance: starts from the stored record, applies and stores every change,
// and keeps the other windows in step through "appearance-changed" and the storage event.
import { emitEvent, listenEvent } from "../bridge/bridge";
import { normaliseAppearance, type Appearance } from "./appearance";
import { applyAppearance } from "./applyAppearance";
import { PREF_KEYS, prefStorageKey, readPref, writePref } from "./storage";
import { createStore, type Store } from "./store";

export const APPEARANCE_EVENT = "appearance-changed";

export interface AppearanceMessage {
  source: string;
  appearance: Appearance;
}

export function readStoredAppearance(): Appearance {
  return normaliseAppearance(readPref(PREF_KEYS.appearance, {}));
}

export interface AppearanceState extends Pick<Store<Appearance>, "get" | "subscribe"> {
  readonly windowId: string;
  update(change: Partial<Appearance>): void;
  // Subscribes to the other windows' changes; answers the function that stops.
  start(): () => void;
}

function newWindowId(): string {
  return typeof crypto !== "undefined" && "randomUUID" in crypto
    ? crypto.randomUUID()
    : `w-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

export function createAppearanceState(windowId: string = newWindowId()): AppearanceState {
  const store = createStore(readStoredAppearance());
  const make = (record: Appearance, store_: boolean) => {
    applyAppearance(record);
    if (store_) writePref(PREF_KEYS.appearance, record);
    store.set(record);
  };
  return {
    windowId,
    get: store.get,
    subscribe: store.subscribe,
    update(change) {
      const merged = normaliseAppearance({ ...store.get(), ...change });
      make(merged, true);
      emitEvent(APPEARANCE_EVENT, { source: windowId, appearance: merged } satisfies AppearanceMessage);
    },
    start() {
      make(store.get(), false);
      const stopEvent = listenEvent<AppearanceMessage>(APPEARANCE_EVENT, (message) => {
        if (!message || typeof message !== "object" || message.source === windowId) return;
        make(normaliseAppearance(message.appearance), true);
      });
      const onStorage = (event: StorageEvent) => {
        if (event.key === prefStorageKey(PREF_KEYS.appearance)) make(readStoredAppearance(), false);
      };
      window.addEventListener("storage", onStorage);
      return () => {
        stopEvent();
        window.removeEventListener("storage", onStorage);
      };
    },
  };
}
