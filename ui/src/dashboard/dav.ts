// What the dashboard's Agenda and Contacts panels read of the window's DAV driver, and the two
// operations they call: its refresh for the dashboard and the event save.
import type { DavDriver, DavDriverState } from "../dav/driver";
import type { DavEventWrite } from "../dav/records";
import type { MainViewProps } from "../main/viewProps";
import { createStore, useStore } from "../prefs/store";

export interface DashboardDav extends Pick<
  DavDriverState,
  "calendars" | "events" | "contacts" | "groups" | "addressBooks" | "loading" | "errors"
> {
  // Calendars and contacts when `both`, else calendars only, for the period.
  refresh(start: string, end: string, both: boolean): void;
  saveEvent(accountId: string, event: DavEventWrite, start: string, end: string): Promise<void>;
}

const EMPTY: DavDriverState = {
  calendars: [],
  events: [],
  contacts: [],
  groups: [],
  addressBooks: [],
  ignored: [],
  loading: false,
  errors: [],
};

export const NO_DAV: DashboardDav = {
  ...EMPTY,
  refresh: () => undefined,
  saveEvent: () => Promise.resolve(),
};

const noDriver = createStore(EMPTY);

export function dashboardDav(driver: DavDriver | undefined, state: DavDriverState): DashboardDav {
  if (!driver) return NO_DAV;
  return {
    ...state,
    refresh: (start, end, both) => void driver.refreshForDashboard(start, end, both),
    saveEvent: (accountId, event, start, end) => driver.saveEvent(accountId, event, start, end),
  };
}

export function useDashboardDav({ dav }: MainViewProps): DashboardDav {
  const state = useStore(dav ? dav.state : noDriver);
  return dashboardDav(dav, state);
}
