// The main window's calendar and contact driver: one snapshot per account, read from the DAV
// cache first (something to show at once), then synchronised with the server, and the event,
// contact and group writes, each followed by a new synchronisation. The agenda, contacts and
// dashboard views read what it holds through `state` and never call a DAV read command
// themselves. It lives outside React, like the mail model.
//
// Interface (all periods are UTC instants written YYYY-MM-DDTHH:MM:SS.mmmZ, as
// Date.prototype.toISOString gives them; `end` is exclusive):
//   state.get() / state.subscribe(fn)   the DavDriverState below; a new object after every change
//   refresh(kind, start, end)           "calendar", "contact" or "both"
//   refreshCalendars(start, end)        the agenda's refresh
//   refreshForDashboard(start, end, both)
//   refreshContacts()                   from now to 24 hours later
//   saveEvent(accountId, event, start, end)     dav_event_save, then refreshCalendars
//   deleteEvents(list, start, end)              one dav_event_delete after the other, then one
//                                               refreshCalendars; answers {deleted, errors}
//   saveContact(accountId, contact)             dav_contact_save, then refreshContacts
//   deleteContacts(list)                        like deleteEvents, then refreshContacts
//   saveGroup(accountId, group)                 dav_group_save, then refreshContacts; answers
//                                               the group the back end answered
//   deleteGroup(group)                          dav_group_delete of a server group, then
//                                               refreshContacts
// A failing single save or delete rejects with the command's error (show it with errorText)
// and refreshes nothing; a batch deletion goes on after a failure and collects its text.
//
// Overlapping refreshes: each refresh is numbered when it starts. A snapshot carries a calendar
// part (calendars, events of the asked period) and a contact part (address books, contacts,
// groups); an answer only replaces the parts for which no later refresh has started, so the
// answer for a week the user has left never comes back over the week now shown, and a
// contacts refresh (whose period is the next 24 hours) never replaces the agenda's events.
// The loading flag stays up while any refresh runs; the error list is set by a refresh that
// ends while still the latest of one of its parts.
import { errorText } from "../bridge/bridge";
import { commandApi } from "../bridge/commands";
import {
  toViewContact,
  toViewEvent,
  toViewGroup,
  type DavContact,
  type DavContactGroup,
  type DavEventOccurrence,
  type ViewContact,
  type ViewEvent,
  type ViewGroup,
} from "../bridge/conversions";
import type { AccountConfig } from "../bridge/records";
import type { AccountLoadState } from "../main/mainState";
import { createStore, type Store } from "../prefs/store";
import { fill } from "../texts/format";
import { davTexts as T } from "../texts/dav";
import type { DavAddressBook, DavCalendar, DavEventWrite, DavSnapshot, ViewCalendar } from "./records";

export type DavRefreshKind = "calendar" | "contact" | "both";

export interface DavDriverState {
  calendars: ViewCalendar[];
  events: ViewEvent[];
  contacts: ViewContact[];
  groups: ViewGroup[];
  addressBooks: DavAddressBook[];
  ignored: string[];
  loading: boolean;
  errors: string[];
}

export interface EventDeletion {
  accountId: string;
  calendarId: string;
  resourceId: string;
  etag: string;
}

export interface ContactDeletion {
  accountId: string;
  addressBookId: string;
  resourceId: string;
  etag: string;
}

export interface BatchResult {
  deleted: number;
  errors: string[];
}

export type DavDriver = ReturnType<typeof createDavDriver>;

type Part = "calendar" | "contact";

interface CalendarPart {
  calendars: DavCalendar[];
  events: DavEventOccurrence[];
}

interface ContactPart {
  addressBooks: DavAddressBook[];
  contacts: DavContact[];
  groups: DavContactGroup[];
}

interface AccountData {
  calendar?: CalendarPart;
  contact?: ContactPart;
  ignored: string[];
}

const DAY_MS = 24 * 60 * 60 * 1000;

// The moment the last answer was taken in, for the benchmark that times its painting; only the
// latest mark is kept.
export const ANSWER_MARK = "mervok:dav-answer";
function markAnswer(): void {
  if (typeof performance === "undefined" || typeof performance.mark !== "function") return;
  performance.clearMarks(ANSWER_MARK);
  performance.mark(ANSWER_MARK);
}

const list = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

function readSnapshot(value: unknown): DavSnapshot | undefined {
  if (!value || typeof value !== "object") return undefined;
  const v = value as Record<string, unknown>;
  return {
    calendars: list(v.calendars),
    events: list(v.events),
    addressBooks: list(v.addressBooks),
    contacts: list(v.contacts),
    groups: list(v.groups),
    errors: list<unknown>(v.errors).filter((e): e is string => typeof e === "string"),
    syncedAt: typeof v.syncedAt === "string" ? v.syncedAt : null,
    ignored: list<unknown>(v.ignored).filter((e): e is string => typeof e === "string"),
  };
}

function viewCalendar(c: DavCalendar): ViewCalendar {
  const view: ViewCalendar = {
    id: c.id,
    accountId: c.accountId,
    name: c.name,
    color: c.color,
    shared: c.shared,
    readOnly: c.readOnly,
  };
  if (c.error !== null && c.error !== undefined) view.error = c.error;
  return view;
}

function partsOf(kind: DavRefreshKind): Part[] {
  return kind === "both" ? ["calendar", "contact"] : [kind];
}

export function createDavDriver(accounts: Pick<Store<AccountLoadState>, "get" | "subscribe">) {
  const data = new Map<string, AccountData>();
  const version = createStore(0);
  const errors = createStore<string[]>([]);
  let running = 0;
  let serial = 0;
  const latest: Record<Part, number> = { calendar: 0, contact: 0 };

  // Conversions are kept per part, so an answer for one account or one part converts only what
  // it brought.
  const calendarViews = new WeakMap<CalendarPart, { calendars: ViewCalendar[]; events: ViewEvent[] }>();
  const contactViews = new WeakMap<ContactPart, ViewContact[]>();

  const changed = () => version.set(version.get() + 1);

  const listed = (): AccountConfig[] | undefined => {
    const s = accounts.get();
    if (s.kind === "loaded") return s.accounts;
    if (s.kind === "empty") return [];
    return undefined;
  };

  const convertCalendars = (part: CalendarPart) => {
    let views = calendarViews.get(part);
    if (!views) {
      const byId = new Map(part.calendars.map((c) => [c.id, c]));
      views = {
        calendars: part.calendars.map(viewCalendar),
        events: part.events.map((e) => toViewEvent(e, byId.get(e.calendarId))),
      };
      calendarViews.set(part, views);
    }
    return views;
  };

  const convertContacts = (part: ContactPart) => {
    let views = contactViews.get(part);
    if (!views) {
      views = part.contacts.map(toViewContact);
      contactViews.set(part, views);
    }
    return views;
  };

  let memo:
    | {
        accounts: AccountLoadState;
        version: number;
        errors: string[];
        serverGroups: DavContactGroup[];
        state: DavDriverState;
      }
    | undefined;

  // A new state keeps each list of the previous one whose items are all the same (a refresh that
  // only starts or ends, a new error line): the views key their sorting, indexing and rows on the
  // lists' identity, and a list of 5,000 contacts given again would be sorted and indexed again.
  const kept = <T>(previous: T[] | undefined, next: T[]): T[] =>
    previous && previous.length === next.length && previous.every((x, i) => x === next[i]) ? previous : next;

  const derive = (): DavDriverState => {
    const s = accounts.get();
    const v = version.get();
    const e = errors.get();
    if (memo && memo.accounts === s && memo.version === v && memo.errors === e) return memo.state;
    const state: DavDriverState = {
      calendars: [],
      events: [],
      contacts: [],
      groups: [],
      addressBooks: [],
      ignored: [],
      loading: running > 0,
      errors: e,
    };
    const serverGroups: DavContactGroup[] = [];
    for (const account of listed() ?? []) {
      const d = data.get(account.id);
      if (!d) continue;
      if (d.calendar && account.caldav.enabled) {
        const views = convertCalendars(d.calendar);
        state.calendars.push(...views.calendars);
        state.events.push(...views.events);
      }
      if (d.contact && account.carddav.enabled) {
        state.contacts.push(...convertContacts(d.contact));
        state.addressBooks.push(...d.contact.addressBooks);
        serverGroups.push(...d.contact.groups);
      }
      state.ignored.push(...d.ignored);
    }
    const last = memo;
    state.calendars = kept(last?.state.calendars, state.calendars);
    state.events = kept(last?.state.events, state.events);
    state.contacts = kept(last?.state.contacts, state.contacts);
    state.addressBooks = kept(last?.state.addressBooks, state.addressBooks);
    state.ignored = kept(last?.state.ignored, state.ignored);
    const groups = kept(last?.serverGroups, serverGroups);
    state.groups =
      last && groups === last.serverGroups && state.contacts === last.state.contacts
        ? last.state.groups
        : groups.map((g) => toViewGroup(g, state.contacts));
    memo = { accounts: s, version: v, errors: e, serverGroups: groups, state };
    return state;
  };

  const stateStore = {
    get: derive,
    subscribe(listener: () => void) {
      const stops = [version.subscribe(listener), errors.subscribe(listener), accounts.subscribe(listener)];
      return () => {
        for (const stop of stops) stop();
      };
    },
  };

  const apply = (accountId: string, snapshot: DavSnapshot, parts: readonly Part[]) => {
    if (parts.length === 0) return;
    const d: AccountData = { ...(data.get(accountId) ?? { ignored: [] }) };
    if (parts.includes("calendar")) d.calendar = { calendars: snapshot.calendars, events: snapshot.events };
    if (parts.includes("contact"))
      d.contact = { addressBooks: snapshot.addressBooks, contacts: snapshot.contacts, groups: snapshot.groups };
    d.ignored = snapshot.ignored;
    data.set(accountId, d);
    markAnswer();
    changed();
  };

  const dropVanished = (present: readonly AccountConfig[]) => {
    const ids = new Set(present.map((a) => a.id));
    let dropped = false;
    for (const id of [...data.keys()])
      if (!ids.has(id)) {
        data.delete(id);
        dropped = true;
      }
    if (dropped) changed();
  };

  const errorLine = (name: string, error: string) => fill(T.errorLine, { name, error });

  async function refresh(kind: DavRefreshKind, start: string, end: string): Promise<void> {
    const present = listed();
    if (!present) return;
    const parts = partsOf(kind);
    const n = ++serial;
    for (const p of parts) latest[p] = n;
    const current = () => parts.filter((p) => latest[p] === n);
    const taken = present.filter(
      (a) => (parts.includes("calendar") && a.caldav.enabled) || (parts.includes("contact") && a.carddav.enabled),
    );
    if (taken.length === 0) {
      dropVanished(present);
      errors.set([]);
      return;
    }
    running += 1;
    changed();
    try {
      await Promise.all(
        taken.map(async (account) => {
          try {
            const snapshot = readSnapshot(await commandApi.davCached(account.id, start, end));
            // An empty cache says nothing yet: what is shown stays.
            if (snapshot && (snapshot.calendars.length > 0 || snapshot.addressBooks.length > 0))
              apply(account.id, snapshot, current());
          } catch {
            // The cache is only a head start; the synchronisation below reports its own failure.
          }
        }),
      );
      const syncCalendars = kind !== "contact";
      const syncContacts = kind !== "calendar";
      // Each account's lines: the call's failure, or the answered snapshot's own errors.
      const outcomes = await Promise.all(
        taken.map(async (account): Promise<{ account: AccountConfig; failure?: string; errors: string[] }> => {
          try {
            const snapshot = readSnapshot(
              await commandApi.davSync(account.id, start, end, syncCalendars, syncContacts),
            );
            if (!snapshot) return { account, errors: [] };
            apply(account.id, snapshot, current());
            return { account, errors: snapshot.errors };
          } catch (error) {
            return { account, failure: errorText(error), errors: [] };
          }
        }),
      );
      if (current().length > 0) {
        const now = listed() ?? [];
        const lines: string[] = [];
        for (const { account, failure, errors: own } of outcomes) {
          if (failure !== undefined) lines.push(errorLine(account.displayName, failure));
          const name = now.find((a) => a.id === account.id)?.displayName ?? T.vanishedAccount;
          for (const e of own) lines.push(errorLine(name, e));
        }
        errors.set(lines);
      }
    } finally {
      running -= 1;
      changed();
    }
  }

  const refreshCalendars = (start: string, end: string) => refresh("calendar", start, end);
  const refreshContacts = () => {
    const now = Date.now();
    return refresh("contact", new Date(now).toISOString(), new Date(now + DAY_MS).toISOString());
  };

  async function batch<E>(entries: readonly E[], run: (entry: E) => Promise<unknown>): Promise<BatchResult> {
    const result: BatchResult = { deleted: 0, errors: [] };
    for (const entry of entries) {
      try {
        await run(entry);
        result.deleted += 1;
      } catch (error) {
        result.errors.push(errorText(error));
      }
    }
    return result;
  }

  return {
    state: stateStore as Pick<Store<DavDriverState>, "get" | "subscribe">,
    refresh,
    refreshCalendars,
    refreshForDashboard: (start: string, end: string, both: boolean) => refresh(both ? "both" : "calendar", start, end),
    refreshContacts,
    async saveEvent(accountId: string, event: DavEventWrite, start: string, end: string): Promise<void> {
      await commandApi.davSaveEvent(accountId, event);
      await refreshCalendars(start, end);
    },
    async deleteEvents(entries: readonly EventDeletion[], start: string, end: string): Promise<BatchResult> {
      const result = await batch(entries, (e) =>
        commandApi.davDeleteEvent(e.accountId, e.calendarId, e.resourceId, e.etag),
      );
      await refreshCalendars(start, end);
      return result;
    },
    async saveContact(accountId: string, contact: unknown): Promise<void> {
      await commandApi.davSaveContact(accountId, contact);
      await refreshContacts();
    },
    async deleteContacts(entries: readonly ContactDeletion[]): Promise<BatchResult> {
      const result = await batch(entries, (c) =>
        commandApi.davDeleteContact(c.accountId, c.addressBookId, c.resourceId, c.etag),
      );
      await refreshContacts();
      return result;
    },
    async saveGroup(accountId: string, group: unknown): Promise<unknown> {
      const saved = await commandApi.davSaveGroup(accountId, group);
      await refreshContacts();
      return saved;
    },
    async deleteGroup(group: ViewGroup): Promise<void> {
      const { accountId, addressBookId, resourceId, etag } = group;
      if (!accountId || !addressBookId || !resourceId || !etag) throw T.serverGroupLocked;
      await commandApi.davDeleteGroup(accountId, addressBookId, resourceId, etag);
      await refreshContacts();
    },
  };
}
