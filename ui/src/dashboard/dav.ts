// What the dashboard's Agenda and Contacts panels read of the window's calendars and contacts,
// and the two operations they call.
import type { MainViewProps } from "../main/viewProps";
import type { DavAddressBookLike, ViewContact, ViewEvent, ViewGroup } from "../bridge/conversions";

export interface DashboardCalendar {
  id: string;
  accountId: string;
  name: string;
  shared: boolean;
  readOnly: boolean;
  error?: string;
}

export interface DashboardDav {
  calendars: readonly DashboardCalendar[];
  events: readonly ViewEvent[];
  contacts: readonly ViewContact[];
  addressBooks: readonly DavAddressBookLike[];
  groups: readonly ViewGroup[];
  loading: boolean;
  errors: readonly string[];
  // Calendars and contacts when `both`, else calendars only, for the period.
  refresh(start: string, end: string, both: boolean): void;
}

export const NO_DAV: DashboardDav = {
  calendars: [],
  events: [],
  contacts: [],
  addressBooks: [],
  groups: [],
  loading: false,
  errors: [],
  refresh: () => undefined,
};

// The window's calendars and contacts as the dashboard reads them; nothing until a driver runs.
export function useDashboardDav(_props: MainViewProps): DashboardDav {
  return NO_DAV;
}
