// The calendar and address-book records of the back end's DAV snapshot, as the driver reads them.
import type { DavContact, DavContactGroup, DavEventOccurrence } from "../bridge/conversions";

export interface DavCalendar {
  id: string;
  accountId: string;
  name: string;
  url: string;
  color: string;
  shared: boolean;
  readOnly: boolean;
  error: string | null;
}

export interface DavAddressBook {
  id: string;
  accountId: string;
  name: string;
  url: string;
  readOnly: boolean;
  path: string;
  parentId: string | null;
  memberCount: number | null;
  ignoredMembers: number;
  unreadableMembers: number;
  error: string | null;
}

// One account's answer to dav_cached or dav_sync.
export interface DavSnapshot {
  calendars: DavCalendar[];
  events: DavEventOccurrence[];
  addressBooks: DavAddressBook[];
  contacts: DavContact[];
  groups: DavContactGroup[];
  errors: string[];
  syncedAt: string | null;
  ignored: string[];
}

// A calendar as the views receive it: no URL, and no error key when it has none.
export interface ViewCalendar {
  id: string;
  accountId: string;
  name: string;
  color: string;
  shared: boolean;
  readOnly: boolean;
  error?: string;
}

// What dav_event_save is sent as its event. resourceId, etag and uid name the stored event
// being changed and are absent for a new one; occurrenceStart is the edited occurrence's own
// start, in the form of start, so that the back end keeps or shifts a recurring series from it.
export interface DavEventWrite {
  calendarId: string;
  resourceId?: string;
  etag?: string;
  uid?: string;
  title: string;
  start: string;
  end: string;
  allDay: boolean;
  location: string;
  memo: string;
  timeZone: string;
  occurrenceStart?: string;
}
