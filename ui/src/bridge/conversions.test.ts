import { describe, expect, it } from "vitest";
import {
  addressBookGroups,
  toViewContact,
  toViewEvent,
  toViewGroup,
  type DavContact,
  type DavContactGroup,
  type DavEventOccurrence,
} from "./conversions";

const occurrence = (change: Partial<DavEventOccurrence> = {}): DavEventOccurrence => ({
  id: 12,
  uid: "u1@mervok-desktop",
  title: "Réunion",
  location: "Salle 2",
  memo: "",
  occurrenceStart: "2026-03-29T09:05",
  occurrenceEnd: "2026-03-29T10:30",
  date: "29/03/2026",
  day: "Sunday",
  time: "09:05",
  endTime: "10:30",
  duration: "1 h 25",
  allDay: false,
  recurring: false,
  accountId: "acc-1",
  calendarId: "cal-1",
  calendarName: "Travail",
  calendarShared: false,
  readOnly: false,
  resourceId: "https://dav/cal/1.ics",
  etag: '"e1"',
  ...change,
});

const contact = (change: Partial<DavContact> = {}): DavContact => ({
  id: "c1",
  uid: "uid-1",
  firstName: "Zoë",
  lastName: "Lefèvre",
  displayName: "Zoë Lefèvre",
  emails: [{ id: "e1", value: "zoe@exemple.fr", label: "work", primary: true }],
  phones: [],
  organization: null,
  title: "Directrice",
  note: null,
  accountId: "acc-1",
  addressBookId: "book-1",
  addressBookName: "Contacts",
  resourceId: "https://dav/card/1.vcf",
  etag: '"c"',
  readOnly: false,
  ...change,
});

describe("toViewEvent", () => {
  it("writes the date, weekday and times in French, with the calendar's colour", () => {
    const view = toViewEvent(occurrence(), { id: "cal-1", color: "green" });
    expect(view).toMatchObject({
      color: "green",
      attendees: [],
      source: "caldav",
      date: "29/03/2026",
      day: "dimanche",
      time: "09:05",
      endTime: "10:30",
      title: "Réunion",
      etag: '"e1"',
    });
  });

  it("says all day, and falls back to blue without a calendar or colour", () => {
    const view = toViewEvent(occurrence({ allDay: true, occurrenceStart: "2026-10-25T00:00" }), undefined);
    expect(view).toMatchObject({
      color: "blue",
      time: "Toute la journée",
      endTime: "",
      day: "dimanche",
      date: "25/10/2026",
    });
    expect(toViewEvent(occurrence(), { id: "cal-1", color: null }).color).toBe("blue");
  });
});

describe("toViewContact", () => {
  it("keeps the fields, drops the null ones and marks a read-only card", () => {
    const view = toViewContact(contact({ readOnly: true }));
    expect(view).toEqual({
      id: "c1",
      firstName: "Zoë",
      lastName: "Lefèvre",
      displayName: "Zoë Lefèvre",
      emails: contact().emails,
      phones: [],
      title: "Directrice",
      source: "carddav",
      remoteId: "uid-1",
      etag: '"c"',
      accountId: "acc-1",
      addressBookId: "book-1",
      addressBookName: "Contacts",
      resourceId: "https://dav/card/1.vcf",
      editable: false,
      blockReason: "Carnet en lecture seule.",
    });
    expect(toViewContact(contact()).blockReason).toBeUndefined();
  });
});

describe("groups", () => {
  const contacts = [
    toViewContact(contact()),
    toViewContact(contact({ id: "c2", uid: "uid-2", emails: [], addressBookId: "book-2" })),
  ];
  const group = (change: Partial<DavContactGroup> = {}): DavContactGroup => ({
    id: "g1",
    name: "Équipe",
    accountId: "acc-1",
    addressBookId: "book-1",
    members: ["uid-2", "zoe@exemple.fr", "inconnu@exemple.fr", "urn:uuid:x"],
    unresolvedMembers: 1,
    resourceId: "https://dav/card/g.vcf",
    etag: '"g"',
    uid: "g-uid",
    memberUids: [],
    readOnly: false,
    ...change,
  });

  it("matches members by uid or address, in contact order", () => {
    expect(toViewGroup(group(), contacts)).toEqual({
      id: "g1",
      name: "Équipe",
      source: "carddav",
      remoteId: "g1",
      accountId: "acc-1",
      memberIds: ["c1", "c2"],
      memberAddresses: ["inconnu@exemple.fr", "urn:uuid:x"],
      memberEmails: ["zoe@exemple.fr", "inconnu@exemple.fr"],
      unresolvedMembers: 1,
      addressBookId: "book-1",
      resourceId: "https://dav/card/g.vcf",
      etag: '"g"',
      readOnly: false,
    });
    expect(toViewGroup(group({ etag: "" }), contacts)).not.toHaveProperty("resourceId");
  });

  it("turns nested address books holding contacts into groups", () => {
    const books = [
      { id: "book-1", accountId: "acc-1", name: "Contacts", parentId: null },
      { id: "book-2", accountId: "acc-1", name: "Fournisseurs", parentId: "book-1" },
      { id: "book-3", accountId: "acc-1", name: "Vide", parentId: "book-1" },
    ];
    expect(addressBookGroups(books, contacts)).toEqual([
      { id: "book:book-2", name: "Fournisseurs", memberIds: ["c2"], source: "carddav", accountId: "acc-1" },
    ]);
  });
});
