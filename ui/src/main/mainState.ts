// What the main window keeps while it lives: the current view, the account list, the watcher
// mode, the guard against leaving unsaved settings, the toast and the rules job. Plain stores,
// read by the components through useStore.
import { errorText, inApp } from "../bridge/bridge";
import { commandApi } from "../bridge/commands";
import type { AccountConfig } from "../bridge/records";
import { createStore } from "../prefs/store";
import { jobStatusSubscription, type RuleJobStatus } from "./ruleJob";
import { readStoredView, storeView, type ViewId } from "./views";
import { readWatchMode, storeWatchMode, type WatchMode } from "./watchMode";

export type AccountLoadState =
  | { kind: "loading" }
  | { kind: "loaded"; accounts: AccountConfig[] }
  | { kind: "empty" }
  | { kind: "error"; message: string }
  | { kind: "unavailable" };

export const TOAST_MS = 2600;

export interface RuleSeed {
  accountId: string;
  senderName: string;
  senderAddress: string;
}

export type InitialSelection = { messageId: number } | { day: string } | { contactId: string } | null;

export type MainState = ReturnType<typeof createMainState>;

export function createMainState() {
  const view = createStore<ViewId>(readStoredView());
  const accounts = createStore<AccountLoadState>(inApp() ? { kind: "loading" } : { kind: "unavailable" });
  const watchMode = createStore<WatchMode>(readWatchMode());
  const toast = createStore<{ text: string; serial: number } | null>(null);
  const dirty = createStore(false);
  // The action the guard holds while it asks whether to leave unsaved changes.
  const pending = createStore<(() => void) | null>(null);
  const ruleJob = createStore<RuleJobStatus | null>(null);
  const rulesRequested = createStore(false);
  const ruleSeed = createStore<RuleSeed | null>(null);
  const initialSelection = createStore<InitialSelection>(null);
  let toastTimer: ReturnType<typeof setTimeout> | undefined;
  let toastSerial = 0;

  const guard = (action: () => void) => {
    if (dirty.get()) pending.set(action);
    else action();
  };

  const state = {
    view,
    accounts,
    watchMode,
    toast,
    dirty,
    pending,
    ruleJob,
    rulesRequested,
    ruleSeed,
    initialSelection,
    guard,
    confirmGuard() {
      const action = pending.get();
      pending.set(null);
      dirty.set(false);
      action?.();
    },
    cancelGuard() {
      pending.set(null);
    },
    navigate(next: ViewId) {
      guard(() => {
        if (next === "dashboard") initialSelection.set(null);
        view.set(next);
        storeView(next);
      });
    },
    async loadAccounts(silent = false) {
      if (!inApp()) {
        accounts.set({ kind: "unavailable" });
        return;
      }
      if (!silent) accounts.set({ kind: "loading" });
      try {
        const list = await commandApi.accounts();
        const loaded = Array.isArray(list) ? (list as AccountConfig[]) : [];
        accounts.set(loaded.length > 0 ? { kind: "loaded", accounts: loaded } : { kind: "empty" });
      } catch (error) {
        accounts.set({ kind: "error", message: errorText(error) });
      }
    },
    setWatchMode(mode: WatchMode) {
      storeWatchMode(mode);
      watchMode.set(mode);
    },
    showToast(text: string) {
      toastSerial += 1;
      toast.set({ text, serial: toastSerial });
      if (toastTimer !== undefined) clearTimeout(toastTimer);
      toastTimer = setTimeout(() => {
        toastTimer = undefined;
        toast.set(null);
      }, TOAST_MS);
    },
    // The rail's rules indicator: the settings open at their rules section.
    openRules() {
      guard(() => {
        rulesRequested.set(true);
        view.set("settings");
        storeView("settings");
      });
    },
    // Wires the window's background work; answers the function that undoes it.
    start(): () => void {
      const stops: Array<() => void> = [];
      void state.loadAccounts();

      // The watchers follow the mode as soon as the accounts are loaded, and on every change.
      let configured: WatchMode | undefined;
      const configure = () => {
        if (accounts.get().kind !== "loaded") return;
        const mode = watchMode.get();
        if (mode === configured) return;
        configured = mode;
        commandApi.watchConfigure(mode).catch(() => undefined);
      };
      stops.push(accounts.subscribe(configure), watchMode.subscribe(configure));

      const online = () => {
        if (accounts.get().kind === "loaded") commandApi.watchRestart().catch(() => undefined);
      };
      window.addEventListener("online", online);
      stops.push(() => window.removeEventListener("online", online));

      stops.push(jobStatusSubscription(ruleJob).stop);
      return () => {
        for (const stop of stops) stop();
        if (toastTimer !== undefined) clearTimeout(toastTimer);
      };
    },
  };
  return state;
}
