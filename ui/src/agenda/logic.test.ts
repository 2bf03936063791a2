// Runs with TZ=Europe/Paris (vite.config.ts): summer time starts on 30 March 2025.
import { describe, expect, it } from "vitest";
import type { ViewEvent } from "../bridge/conversions";
import type { ViewCalendar } from "../dav/records";
import {
  dayPart,
  durationText,
  hourRange,
  inclusiveLastDay,
  isoWeek,
  monthGrid,
  movePeriod,
  parseDay,
  periodOf,
  dayKey,
  weekDays,
  weekHeading,
} from "./dates";
import { layoutDay } from "./layout";
import {
  calendarDisplayName,
  clickSelection,
  copyText,
  deleteQuestion,
  deleteToast,
  deletionEntries,
  editForm,
  formToWrite,
  duplicateForm,
  searchAndMerge,
  selectableList,
  toggleAllDay,
  visibleEvents,
} from "./logic";

let nextId = 1;
function ev(start: string, end: string, change: Partial<ViewEvent> = {}): ViewEvent {
  return {
    id: nextId++,
    uid: `u${nextId}`,
    title: "Cours",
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
    accountId: "acc",
    calendarId: "cal",
    calendarName: "Cours",
    calendarShared: false,
    readOnly: false,
    resourceId: `r${nextId}`,
    etag: '"1"',
    color: "blue",
    attendees: [],
    source: "caldav",
    ...change,
  };
}

describe("periods in local time", () => {
  it.each([
    ["week", "2025-03-31", "2025-03-30T22:00:00.000Z", "2025-04-06T22:00:00.000Z"],
    ["week", "2025-04-02", "2025-03-30T22:00:00.000Z", "2025-04-06T22:00:00.000Z"],
    // The week that holds the change: Monday 24 March in winter time, the next Monday in summer time.
    ["week", "2025-03-30", "2025-03-23T23:00:00.000Z", "2025-03-30T22:00:00.000Z"],
    ["month", "2025-10-15", "2025-09-28T22:00:00.000Z", "2025-11-09T23:00:00.000Z"],
  ] as const)("%s of %s asks from %s to %s", (mode, day, start, end) => {
    expect(periodOf(mode, parseDay(day))).toEqual({ start, end });
  });

  it("gives the days, week numbers, moves and headings of the views", () => {
    expect(weekDays(parseDay("2025-03-30"), false).map(dayKey)).toEqual([
      "2025-03-24",
      "2025-03-25",
      "2025-03-26",
      "2025-03-27",
      "2025-03-28",
    ]);
    const grid = monthGrid(parseDay("2025-03-12"));
    expect([grid.length, dayKey(grid[0] ?? new Date()), dayKey(grid[41] ?? new Date())]).toEqual([
      42,
      "2025-02-24",
      "2025-04-06",
    ]);
    expect([isoWeek(parseDay("2025-03-31")), isoWeek(parseDay("2024-12-30")), isoWeek(parseDay("2027-01-01"))]).toEqual(
      [14, 1, 53],
    );
    expect(dayKey(movePeriod("week", parseDay("2025-03-26"), 1))).toBe("2025-04-02");
    expect(dayKey(movePeriod("month", parseDay("2025-03-26"), -1))).toBe("2025-02-01");
    expect(weekHeading(weekDays(parseDay("2025-03-31"), true))).toBe("31 mars – 6 avril 2025");
    expect(weekHeading(weekDays(parseDay("2025-03-12"), true))).toBe("10 – 16 mars 2025");
  });
});

describe("parts of an occurrence in a day", () => {
  it.each([
    // start, end, day, part in minutes (undefined: not in that day), inclusive last day
    ["2025-03-31T23:00", "2025-04-01T01:00", "2025-03-31", { start: 1380, end: 1440 }, "2025-04-01"],
    ["2025-03-31T23:00", "2025-04-01T01:00", "2025-04-01", { start: 0, end: 60 }, "2025-04-01"],
    ["2025-03-31T22:00", "2025-04-01T00:00", "2025-04-01", undefined, "2025-03-31"],
    ["2025-03-31T00:00", "2025-04-01T00:00", "2025-03-31", { start: 0, end: 1440 }, "2025-03-31"],
    ["2025-03-31T00:00", "2025-04-01T00:00", "2025-04-01", undefined, "2025-03-31"],
    ["2025-03-31T10:00", "2025-03-31T10:10", "2025-03-31", { start: 600, end: 615 }, "2025-03-31"],
    ["2025-03-31T23:50", "2025-03-31T23:55", "2025-03-31", { start: 1430, end: 1440 }, "2025-03-31"],
  ] as const)("%s – %s in %s", (start, end, day, part, last) => {
    const o = { occurrenceStart: start, occurrenceEnd: end };
    expect(dayPart(o, day)).toEqual(part);
    expect(inclusiveLastDay(o)).toBe(last);
  });

  it("measures durations as elapsed time, across midnight and the change of hour", () => {
    expect(durationText("2025-03-31T23:00", "2025-04-01T01:00")).toBe("2 h");
    expect(durationText("2025-03-31T10:00", "2025-03-31T11:30")).toBe("1 h 30 min");
    expect(durationText("2025-03-31T10:00", "2025-03-31T10:45")).toBe("45 min");
    expect(durationText("2025-03-30T01:00", "2025-03-30T04:00")).toBe("2 h");
  });

  it("widens the hour range to the parts it must show", () => {
    expect(hourRange([])).toEqual({ first: 8, last: 18 });
    expect(
      hourRange([
        { start: 6 * 60 + 30, end: 7 * 60 },
        { start: 1200, end: 1230 },
      ]),
    ).toEqual({ first: 6, last: 21 });
  });
});

describe("placing a day's blocks", () => {
  const range = { first: 8, last: 18 };
  const titles = (list: readonly { title: string }[]) => list.map((e) => e.title);

  it("keeps one block on the left and a +2 slot for three events overlapping at 10:00", () => {
    const layout = layoutDay(
      [
        ev("2025-03-31T10:00", "2025-03-31T11:00", { title: "A" }),
        ev("2025-03-31T10:00", "2025-03-31T11:30", { title: "B" }),
        ev("2025-03-31T10:15", "2025-03-31T10:45", { title: "C" }),
      ],
      "2025-03-31",
      range,
    );
    expect(layout.blocks.map((b) => [b.event.title, b.column, b.columns, b.span])).toEqual([["A", 0, 2, 1]]);
    expect(layout.overflows.map((o) => [titles(o.events), o.top, o.bottom])).toEqual([[["B", "C"], 600, 690]]);
  });

  it("shares two columns, spans where nothing overlaps, and clips to the range", () => {
    const layout = layoutDay(
      [
        ev("2025-03-31T09:00", "2025-03-31T11:00", { title: "long" }),
        ev("2025-03-31T09:30", "2025-03-31T10:00", { title: "court" }),
        ev("2025-03-31T10:30", "2025-03-31T10:40", { title: "bref" }),
        ev("2025-03-31T07:00", "2025-03-31T08:30", { title: "tôt" }),
        ev("2025-03-31T19:00", "2025-03-31T20:00", { title: "hors" }),
        ev("2025-03-31T12:00", "2025-03-31T13:00", { title: "seul" }),
      ],
      "2025-03-31",
      range,
    );
    expect(layout.blocks.map((b) => [b.event.title, b.top, b.bottom, b.column, b.columns, b.span])).toEqual([
      ["tôt", 480, 510, 0, 1, 1],
      ["long", 540, 660, 0, 2, 1],
      ["court", 570, 600, 1, 2, 1],
      ["bref", 630, 645, 1, 2, 1],
      ["seul", 720, 780, 0, 1, 1],
    ]);
    expect(layout.overflows).toEqual([]);
  });
});

describe("calendars and events shown", () => {
  it.each([
    ["Agenda de Marie", true, "Marie"],
    ["Calendrier d’Élise", true, "Élise"],
    ["calendar d'Ana", true, "Ana"],
    ["Agenda Cours de Cours 3e B", true, "Cours 3e B"],
    ["Agenda réunions de M. Martin", true, "M. Martin · réunions"],
    ["Agenda%20de%20Paul", true, "Paul"],
    ["Agenda de Marie", false, "Agenda de Marie"],
    ["Réunions%ZZ", false, "Réunions%ZZ"],
  ])("%s (shared: %s) reads %s", (name, shared, shown) => {
    expect(calendarDisplayName(name, shared)).toBe(shown);
  });

  it("hides shared calendars unless stored as shown, searches without accents and merges copies", () => {
    const calendars: ViewCalendar[] = [
      { id: "mine", accountId: "acc", name: "Cours", color: "", shared: false, readOnly: false },
      { id: "other", accountId: "acc", name: "Agenda de Marie", color: "", shared: true, readOnly: true },
    ];
    const a = ev("2025-03-31T10:00", "2025-03-31T11:00", { uid: "x", calendarId: "mine", title: "Réunion élèves" });
    const b = ev("2025-03-31T10:00", "2025-03-31T11:00", { uid: "x", calendarId: "other", calendarName: "Marie" });
    const c = ev("2025-03-31T12:00", "2025-03-31T13:00", { calendarId: "gone", title: "Conseil", location: "Salle É" });
    expect(visibleEvents([a, b, c], calendars, {}).map((e) => e.id)).toEqual([a.id, c.id]);
    const all = visibleEvents([a, b, c], calendars, { other: true });
    expect(searchAndMerge(all, "").map((e) => [e.id, e.alsoIn])).toEqual([
      [a.id, ["Marie"]],
      [c.id, []],
    ]);
    expect(searchAndMerge(all, "  REUNION  Eleves").map((e) => e.id)).toEqual([a.id]);
    expect(searchAndMerge(all, "salle e").map((e) => e.id)).toEqual([c.id]);
  });

  it("selects alone, toggles with ⌘ and takes a range with Shift in list order", () => {
    const list = [ev("2025-03-31T08:00", "2025-03-31T09:00"), ev("2025-04-01T08:00", "2025-04-01T09:00")];
    const third = ev("2025-04-02T08:00", "2025-04-02T09:00");
    const sorted = selectableList([third, ...list], null);
    const [k1, k2, k3] = sorted.map((e) => String(e.id));
    let s = clickSelection({ ids: [], anchor: null }, k1 ?? "", { toggle: false, range: false }, sorted);
    s = clickSelection(s, k3 ?? "", { toggle: false, range: true }, sorted);
    expect(s.ids).toEqual([k1, k2, k3]);
    s = clickSelection(s, k2 ?? "", { toggle: true, range: false }, sorted);
    expect(s.ids).toEqual([k1, k3]);
    expect(selectableList([third, ...list], ["2025-03-31", "2025-04-01"]).map((e) => String(e.id))).toEqual([k1, k2]);
  });
});

describe("copy, deletion and the editor", () => {
  it("writes each event's lines, an empty line between them", () => {
    const text = copyText([
      ev("2025-03-31T10:00", "2025-03-31T11:00", { title: "Conseil", location: "Salle 3", memo: "Ordre du jour" }),
      ev("2025-04-01T00:00", "2025-04-02T00:00", {
        title: "Sortie",
        allDay: true,
        calendarName: "Agenda de Marie",
        calendarShared: true,
      }),
    ]);
    expect(text).toBe(
      "Conseil\nlundi 31 mars 2025, 10:00 – 11:00\nLieu : Salle 3\nAgenda : Cours\nOrdre du jour\n\n" +
        "Sortie\nmardi 1 avril 2025\nAgenda : Marie",
    );
  });

  it("deletes a series once for two of its occurrences and words the question and the answer", () => {
    const first = ev("2025-03-31T10:00", "2025-03-31T11:00", { resourceId: "s.ics", recurring: true, title: "Maths" });
    const second = ev("2025-04-07T10:00", "2025-04-07T11:00", { resourceId: "s.ics", recurring: true, title: "Maths" });
    const locked = ev("2025-04-01T10:00", "2025-04-01T11:00", { readOnly: true });
    expect(deletionEntries([first, second, locked])).toEqual([
      { accountId: "acc", calendarId: "cal", resourceId: "s.ics", etag: '"1"' },
    ]);
    expect(deleteQuestion([first, second, locked])).toEqual({
      title: "Supprimer 2 événements ?",
      text: "Les événements seront supprimés du serveur CalDAV. Cette action est définitive.",
      seriesWarning: true,
      skipped: "1 événement d’un agenda en lecture seule sera ignoré.",
    });
    expect(deleteQuestion([first]).title).toBe("Supprimer « Maths » ?");
    expect(deleteToast({ deleted: 1, errors: [] }, [first])).toBe("« Maths » supprimé.");
    expect(deleteToast({ deleted: 3, errors: [] }, [first, second, locked])).toBe("3 événements supprimés.");
    expect(deleteToast({ deleted: 2, errors: ["Refus.", "Autre."] }, [])).toBe("2 supprimés, 2 en échec : Refus.");
  });

  it("fills the form of an all-day event with one day and sends the day after as its end", () => {
    const allDay = ev("2025-03-31T00:00", "2025-04-01T00:00", { allDay: true, uid: "j", resourceId: "j.ics" });
    const form = editForm(allDay);
    expect([form.start, form.end]).toEqual(["2025-03-31", "2025-03-31"]);
    expect(formToWrite(form, "Europe/Paris")).toEqual({
      calendarId: "cal",
      resourceId: "j.ics",
      etag: '"1"',
      uid: "j",
      occurrenceStart: "2025-03-31",
      title: "Cours",
      start: "2025-03-31",
      end: "2025-04-01",
      allDay: true,
      location: "",
      memo: "",
      timeZone: "Europe/Paris",
    });
    expect(toggleAllDay(form, false)).toMatchObject({ start: "2025-03-31T09:00", end: "2025-03-31T10:00" });
  });

  it("sends the edited occurrence's own start with an edit, and nothing of the stored event with a copy", () => {
    const fifth = ev("2025-04-28T10:00", "2025-04-28T11:00", { recurring: true, uid: "w", resourceId: "w.ics" });
    const write = formToWrite({ ...editForm(fifth), title: "Maths (corrigé)" }, "Europe/Paris");
    expect(write).toMatchObject({ occurrenceStart: "2025-04-28T10:00", start: "2025-04-28T10:00", uid: "w" });
    const copy = duplicateForm(fifth, [
      { id: "cal", accountId: "acc", name: "Cours", color: "", shared: false, readOnly: false },
    ]);
    expect(copy && formToWrite(copy, "UTC")).toEqual({
      calendarId: "cal",
      title: "Cours (copie)",
      start: "2025-04-28T10:00",
      end: "2025-04-28T11:00",
      allDay: false,
      location: "",
      memo: "",
      timeZone: "UTC",
    });
  });
});
