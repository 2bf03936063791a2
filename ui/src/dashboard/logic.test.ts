// The dashboard's rules without a DOM: the stored layout, the drawn shares, the narrow threshold,
// the week's banners and lanes, and the contacts sections.
import { describe, expect, it } from "vitest";
import type { ViewContact, ViewEvent, ViewGroup } from "../bridge/conversions";
import { contactSections, searchContacts } from "./contactSections";
import {
  effectiveShare,
  isWide,
  movedShare,
  readLayout,
  MIN_MESSAGES_REM,
  MIN_PANEL_REM,
  MIN_RIGHT_REM,
} from "./layout";
import { focusedDay, mondayOf, weekLayout, weekPeriod } from "./week";

describe("stored layout", () => {
  it.each([
    [
      { messages: 95, agenda: "x" },
      { messages: 90, agenda: 50, list: 50 },
    ],
    [
      { messages: 5, agenda: 33.5, list: 70 },
      { messages: 10, agenda: 33.5, list: 70 },
    ],
    [
      { messages: Number.NaN, agenda: null, list: "60" },
      { messages: 50, agenda: 50, list: 50 },
    ],
    [[60, 60, 60], { messages: 50, agenda: 50, list: 50 }],
    ["texte", { messages: 50, agenda: 50, list: 50 }],
    [null, { messages: 50, agenda: 50, list: 50 }],
  ])("%j reads as %j", (stored, expected) => {
    expect(readLayout(stored)).toEqual(expected);
  });
});

describe("drawn shares", () => {
  const messages = (stored: number, width: number | null) =>
    effectiveShare(stored, width, 15, MIN_MESSAGES_REM, MIN_RIGHT_REM);
  it.each([
    [20, 1000, 33],
    [50, 1000, 50],
    [80, 1000, 64],
    [20, null, 20],
    // 690 pixels hold both minimums exactly; below, they share the room 22 : 24.
    [90, 690, 100 - 36000 / 690],
    [50, 600, (22 / 46) * 100],
  ])("stored %d over %j px is drawn as %d", (stored, width, expected) => {
    expect(messages(stored, width)).toBeCloseTo(expected, 6);
  });

  it.each([
    [null, true],
    [690, true],
    [689, false],
    [600, false],
  ])("%j px wide is wide: %s", (width, wide) => {
    expect(isWide(width, 15)).toBe(wide);
  });

  it("a key step of 24 px moves the drawn share, not the stored one, and stops at the minimums", () => {
    // Stored 20 is drawn as 33 at 1000 px: one step right gives 33 + 2.4.
    expect(movedShare(20, 24, 1000, 15, MIN_MESSAGES_REM, MIN_RIGHT_REM)).toBeCloseTo(35.4, 6);
    expect(movedShare(20, -24, 1000, 15, MIN_MESSAGES_REM, MIN_RIGHT_REM)).toBeCloseTo(33, 6);
    expect(movedShare(64, 240, 1000, 15, MIN_MESSAGES_REM, MIN_RIGHT_REM)).toBeCloseTo(64, 6);
    // Against the right column's height with 9 rem for each panel.
    expect(movedShare(50, -400, 600, 15, MIN_PANEL_REM, MIN_PANEL_REM)).toBeCloseTo(22.5, 6);
    expect(movedShare(50, 24, null, 15, MIN_PANEL_REM, MIN_PANEL_REM)).toBe(50);
  });
});

function event(title: string, start: string, end: string, change: Partial<ViewEvent> = {}): ViewEvent {
  return {
    id: 0,
    uid: title,
    title,
    location: "",
    memo: "",
    occurrenceStart: start,
    occurrenceEnd: end,
    date: "",
    day: "",
    time: "",
    endTime: "",
    duration: "",
    allDay: false,
    recurring: false,
    accountId: "a",
    calendarId: "c",
    calendarName: "Cours",
    calendarShared: false,
    readOnly: false,
    resourceId: "r",
    etag: "e",
    color: "blue",
    attendees: [],
    source: "caldav",
    ...change,
  };
}

describe("week", () => {
  // The week of Monday 28 December 2026.
  const monday = "2026-12-28";

  it("starts on Monday and runs from local midnight to the next Monday", () => {
    expect(mondayOf("2027-01-03")).toBe(monday);
    expect(mondayOf(monday)).toBe(monday);
    expect(weekPeriod(monday)).toEqual({
      start: new Date(2026, 11, 28).toISOString(),
      end: new Date(2027, 0, 4).toISOString(),
    });
  });

  it("puts an all-day Wednesday and a Tuesday-to-Thursday event in two lanes; Friday shares the first", () => {
    const layout = weekLayout(
      [
        event("Mercredi", "2026-12-30T00:00", "2026-12-31T00:00", { allDay: true }),
        event("Trois jours", "2026-12-29T09:00", "2026-12-31T17:00"),
        event("Vendredi", "2027-01-01T00:00", "2027-01-02T00:00", { allDay: true }),
        event("Réunion", "2026-12-30T14:00", "2026-12-30T15:00"),
        event("Matin", "2026-12-30T08:00", "2026-12-30T09:00"),
        event("Avant", "2026-12-20T08:00", "2026-12-20T09:00"),
        event("Après", "2027-01-04T00:00", "2027-01-05T00:00", { allDay: true }),
      ],
      monday,
    );
    expect(layout.banners.map((b) => [b.event.title, b.first, b.last, b.lane])).toEqual([
      ["Trois jours", 1, 3, 0],
      ["Mercredi", 2, 2, 1],
      ["Vendredi", 4, 4, 0],
    ]);
    expect(layout.lanes).toBe(2);
    expect(layout.days[2]?.map((e) => e.title)).toEqual(["Matin", "Réunion"]);
    expect(layout.count).toBe(5);
  });

  it("cuts banners at the week's edges and orders longer ones first", () => {
    const layout = weekLayout(
      [
        event("Court", "2026-12-28T00:00", "2026-12-29T00:00", { allDay: true }),
        event("Long", "2026-12-20T00:00", "2027-01-10T00:00", { allDay: true }),
      ],
      monday,
    );
    expect(layout.banners.map((b) => [b.event.title, b.first, b.last, b.lane])).toEqual([
      ["Long", 0, 6, 0],
      ["Court", 0, 0, 1],
    ]);
  });

  it.each([
    ["2026-12-31", "2026-12-29", "2026-12-31"],
    [null, "2026-12-29", "2026-12-29"],
    ["2026-12-01", "2026-12-01", monday],
  ])("chosen %j with today %s focuses %s", (chosen, today, expected) => {
    expect(focusedDay(monday, chosen, today)).toBe(expected);
  });
});

function contact(id: string, first: string, last: string, change: Partial<ViewContact> = {}): ViewContact {
  return {
    id,
    firstName: first,
    lastName: last,
    displayName: `${first} ${last}`.trim(),
    emails: [{ id: "email-0", value: `${id}@example.fr`, label: "work", primary: true }],
    phones: [],
    source: "carddav",
    remoteId: id,
    etag: "e",
    accountId: "a",
    addressBookId: "book",
    addressBookName: "Carnet",
    resourceId: id,
    editable: true,
    ...change,
  };
}

describe("contacts sections", () => {
  const contacts = [
    contact("eric", "Éric", "dupont"),
    contact("zoe", "Zoé", "Martin"),
    contact("anna", "Anna", "Ábel"),
    contact("lea", "Léa", "Petit", { addressBookId: "sub" }),
    contact("sam", "", "", { displayName: "Sam", organization: "Équipe Voile" }),
  ];
  const group = (id: string, name: string, memberIds: string[], unresolvedMembers = 0): ViewGroup => ({
    id,
    name,
    source: "carddav",
    accountId: "a",
    memberIds,
    unresolvedMembers,
  });
  const books = [
    { id: "book", accountId: "a", name: "Carnet", parentId: null },
    { id: "sub", accountId: "a", name: "Anciens élèves", parentId: "book" },
    { id: "empty", accountId: "a", name: "Vide", parentId: "book" },
  ];

  it("lists groups by name, then sub-books with contacts, then the contacts in neither", () => {
    const sections = contactSections(
      contacts,
      [group("g2", "Voile", ["zoe", "eric", "eric"], 2), group("g1", "Parents", ["anna", "ghost"])],
      books,
    );
    // A member twice, or one without a card, counts once or not at all.
    expect(sections.map((s) => [s.id, s.name, s.contacts.map((c) => c.id), s.unresolved])).toEqual([
      ["group:g1", "Parents", ["anna"], 0],
      ["group:g2", "Voile", ["eric", "zoe"], 2],
      ["book:sub", "Anciens élèves", ["lea"], 0],
      ["none", "Sans groupe", ["sam"], 0],
    ]);
    expect(contactSections(contacts.slice(0, 1), [group("g", "G", ["eric"])], []).map((s) => s.id)).toEqual([
      "group:g",
    ]);
  });

  it.each([
    ["dupont", ["eric"]],
    ["ERIC dup", ["eric"]],
    ["equipe", ["sam"]],
    ["zoe@example", ["zoe"]],
    ["", ["anna", "eric", "zoe", "lea", "sam"]],
    ["personne", []],
  ])("search %j finds %j", (query, ids) => {
    expect(searchContacts(contacts, query).map((c) => c.id)).toEqual(ids);
  });
});
