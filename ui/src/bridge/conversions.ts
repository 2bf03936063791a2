// The calendar and contact records of the back end, converted for the views that show them.
export interface DavEventOccurrence {
  id: number;
  uid: string;
  title: string;
  location: string;
  memo: string;
  occurrenceStart: string;
  occurrenceEnd: string;
  date: string;
  day: string;
  time: string;
  endTime: string;
  duration: string;
  allDay: boolean;
  recurring: boolean;
  accountId: string;
  calendarId: string;
  calendarName: string;
  calendarShared: boolean;
  readOnly: boolean;
  resourceId: string;
  etag: string;
}

export interface DavCalendarLike {
  id: string;
  color?: string | null;
}

export interface ViewEvent extends DavEventOccurrence {
  color: string;
  attendees: string[];
  source: "caldav";
}

export interface DavContactValue {
  id: string;
  value: string;
  label: string;
  primary: boolean;
}

export interface DavContact {
  id: string;
  uid: string;
  firstName: string;
  lastName: string;
  displayName: string;
  emails: DavContactValue[];
  phones: DavContactValue[];
  organization: string | null;
  title: string | null;
  note: string | null;
  accountId: string;
  addressBookId: string;
  addressBookName: string;
  resourceId: string;
  etag: string;
  readOnly: boolean;
}

export interface ViewContact {
  id: string;
  firstName: string;
  lastName: string;
  displayName: string;
  emails: DavContactValue[];
  phones: DavContactValue[];
  organization?: string;
  title?: string;
  note?: string;
  source: "carddav";
  remoteId: string;
  etag: string;
  accountId: string;
  addressBookId: string;
  addressBookName: string;
  resourceId: string;
  editable: boolean;
  blockReason?: string;
}

export interface DavContactGroup {
  id: string;
  name: string;
  accountId: string;
  addressBookId: string;
  members: string[];
  unresolvedMembers: number;
  resourceId: string;
  etag: string;
  uid: string;
  memberUids: string[];
  readOnly: boolean;
}

export interface ViewGroup {
  id: string;
  name: string;
  source: "carddav";
  remoteId?: string;
  accountId: string;
  memberIds: string[];
  memberAddresses?: string[];
  memberEmails?: string[];
  unresolvedMembers?: number;
  addressBookId?: string;
  resourceId?: string;
  etag?: string;
  readOnly?: boolean;
}

export interface DavAddressBookLike {
  id: string;
  accountId: string;
  name: string;
  parentId: string | null;
}

export const ALL_DAY_TEXT = "Toute la journée";
export const READ_ONLY_BOOK_TEXT = "Carnet en lecture seule.";
const DEFAULT_EVENT_COLOUR = "blue";

// "2026-03-29T09:30" as a local wall-clock time; an unreadable text gives the epoch.
export function parseLocalDateTime(text: string): Date {
  const m = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?/.exec(text);
  if (!m) return new Date(0);
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]), Number(m[4] ?? 0), Number(m[5] ?? 0));
}

const shortDate = new Intl.DateTimeFormat("fr-FR", { day: "2-digit", month: "2-digit", year: "numeric" });
const weekday = new Intl.DateTimeFormat("fr-FR", { weekday: "long" });
const hourMinute = new Intl.DateTimeFormat("fr-FR", { hour: "2-digit", minute: "2-digit", hourCycle: "h23" });

export function toViewEvent(occurrence: DavEventOccurrence, calendar: DavCalendarLike | undefined): ViewEvent {
  const start = parseLocalDateTime(occurrence.occurrenceStart);
  const end = parseLocalDateTime(occurrence.occurrenceEnd);
  return {
    ...occurrence,
    color: calendar?.color ? calendar.color : DEFAULT_EVENT_COLOUR,
    attendees: [],
    source: "caldav",
    date: shortDate.format(start),
    day: weekday.format(start),
    time: occurrence.allDay ? ALL_DAY_TEXT : hourMinute.format(start),
    endTime: occurrence.allDay ? "" : hourMinute.format(end),
  };
}

export function toViewContact(contact: DavContact): ViewContact {
  const view: ViewContact = {
    id: contact.id,
    firstName: contact.firstName,
    lastName: contact.lastName,
    displayName: contact.displayName,
    emails: contact.emails,
    phones: contact.phones,
    source: "carddav",
    remoteId: contact.uid,
    etag: contact.etag,
    accountId: contact.accountId,
    addressBookId: contact.addressBookId,
    addressBookName: contact.addressBookName,
    resourceId: contact.resourceId,
    editable: !contact.readOnly,
  };
  if (contact.organization !== null) view.organization = contact.organization;
  if (contact.title !== null) view.title = contact.title;
  if (contact.note !== null) view.note = contact.note;
  if (contact.readOnly) view.blockReason = READ_ONLY_BOOK_TEXT;
  return view;
}

export function toViewGroup(group: DavContactGroup, contacts: readonly ViewContact[]): ViewGroup {
  const matches = (entry: string, contact: ViewContact) =>
    entry === contact.remoteId || contact.emails.some((e) => e.value === entry);
  const memberIds = contacts.filter((c) => group.members.some((m) => matches(m, c))).map((c) => c.id);
  const view: ViewGroup = {
    id: group.id,
    name: group.name,
    source: "carddav",
    remoteId: group.id,
    accountId: group.accountId,
    memberIds,
    memberAddresses: group.members.filter((m) => !contacts.some((c) => matches(m, c))),
    memberEmails: group.members.filter((m) => m.includes("@")),
    unresolvedMembers: group.unresolvedMembers,
  };
  if (group.resourceId && group.etag) {
    view.addressBookId = group.addressBookId;
    view.resourceId = group.resourceId;
    view.etag = group.etag;
    view.readOnly = group.readOnly === true;
  }
  return view;
}

// An address book inside another reads as a group of the contacts it holds.
export function addressBookGroups(books: readonly DavAddressBookLike[], contacts: readonly ViewContact[]): ViewGroup[] {
  const groups: ViewGroup[] = [];
  for (const book of books) {
    if (!book.parentId) continue;
    const memberIds = contacts.filter((c) => c.addressBookId === book.id).map((c) => c.id);
    if (memberIds.length === 0) continue;
    groups.push({ id: `book:${book.id}`, name: book.name, memberIds, source: "carddav", accountId: book.accountId });
  }
  return groups;
}
