// What the dashboard remembers while the program runs, across view switches, but never stores:
// the maximised panel, the panel of narrow mode and each panel's own state.
import type { MailSelection } from "../mail/model";
import { createStore, type Store } from "../prefs/store";

export type PanelId = "messages" | "agenda" | "contacts";

export interface DashboardMemory {
  maximised: PanelId | null;
  narrowPanel: PanelId;
  messages: { selection: MailSelection; search: string; unreadOnly: boolean; selected: number | null };
  // `monday` null: the week of today, as it is when the panel is drawn.
  agenda: { monday: string | null; chosenDay: string | null; selectedEvent: string | null };
  contacts: { search: string; selected: string | null; cardOpen: boolean; unfolded: string[] };
}

export function initialMemory(): DashboardMemory {
  return {
    maximised: null,
    narrowPanel: "messages",
    messages: { selection: { kind: "unified", role: "inbox" }, search: "", unreadOnly: false, selected: null },
    agenda: { monday: null, chosenDay: null, selectedEvent: null },
    contacts: { search: "", selected: null, cardOpen: false, unfolded: [] },
  };
}

// One main window per page: its dashboard memory lives as long as the page.
export const dashboardMemory: Store<DashboardMemory> = createStore(initialMemory());

export function updateMemory<K extends keyof DashboardMemory>(
  key: K,
  change: DashboardMemory[K] extends object ? Partial<DashboardMemory[K]> : DashboardMemory[K],
): void {
  const current = dashboardMemory.get();
  const value = current[key];
  const next =
    value !== null && typeof value === "object" ? { ...value, ...(change as object) } : (change as DashboardMemory[K]);
  dashboardMemory.set({ ...current, [key]: next });
}
