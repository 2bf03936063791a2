// The tasks view's pure rules, in Paris time against a fixed clock: due texts, overdue marks,
// ordering, what is listed and the snapshot read defensively.
import { describe, expect, it } from "vitest";
import {
  ALL,
  draftDue,
  draftOf,
  dueText,
  isOverdue,
  listTasks,
  readSnapshot,
  targetList,
  toWriteFailure,
  type Draft,
  type Task,
} from "./model";

// Monday 2 June 2025, 09:00 in Paris.
const NOW = new Date(2025, 5, 2, 9, 0);

let serial = 0;
function task(change: Partial<Task> = {}): Task {
  serial += 1;
  return {
    key: `a:t${serial}`,
    listKey: "a:l1",
    id: `t${serial}`,
    accountId: "a",
    listId: "l1",
    resourceId: `/cal/t${serial}.ics`,
    etag: '"1"',
    title: `T${serial}`,
    notes: "",
    completed: false,
    cancelled: false,
    editable: true,
    ...change,
  };
}

describe("due texts", () => {
  it.each([
    ["2025-06-02", "Aujourd’hui"],
    ["2025-06-03", "Demain"],
    ["2025-06-01", "Hier"],
    ["2025-06-02T08:00", "Aujourd’hui · 08:00"],
    ["2025-06-06", "Vendredi 6 juin"],
    ["2025-05-27T18:30", "Mardi 27 mai · 18:30"],
    ["2025-06-09", "9 juin"],
    ["2025-05-26", "26 mai"],
    ["2026-01-06", "6 janv. 2026"],
    // The night of the change to winter time is still one calendar day.
    ["2025-10-27", "27 oct."],
    ["2025-6-2", undefined],
    ["2025-02-30", undefined],
    ["2025-06-02T24:00", undefined],
    ["demain", undefined],
    [undefined, undefined],
  ])("%s gives %s", (due, expected) => {
    expect(dueText(due, NOW)).toBe(expected);
  });

  it("counts calendar days across a change of summer time", () => {
    expect(dueText("2025-03-31", new Date(2025, 2, 30, 23, 30))).toBe("Demain");
    expect(dueText("2025-10-26", new Date(2025, 9, 27, 0, 30))).toBe("Hier");
  });
});

describe("overdue", () => {
  it.each([
    [{ due: "2025-06-02T08:00", dueAllDay: false }, true],
    [{ due: "2025-06-02T09:30", dueAllDay: false }, false],
    [{ due: "2025-06-02", dueAllDay: true }, false],
    [{ due: "2025-06-01", dueAllDay: true }, true],
    // A date without a time read as timed: past once its midnight has gone.
    [{ due: "2025-06-02", dueAllDay: false }, true],
    [{ due: "2025-06-01", dueAllDay: true, completed: true }, false],
    [{ due: "2025-06-01", dueAllDay: true, cancelled: true }, false],
    [{ due: "bientôt", dueAllDay: true }, false],
    [{}, false],
  ] as Array<[Partial<Task>, boolean]>)("%o → %s", (change, expected) => {
    expect(isOverdue(task(change), NOW)).toBe(expected);
  });

  it("an all-day task due today becomes overdue the next day", () => {
    expect(isOverdue(task({ due: "2025-06-02", dueAllDay: true }), new Date(2025, 5, 3, 0, 0))).toBe(true);
  });
});

describe("ordering", () => {
  const titles = (tasks: Task[]) => tasks.map((t) => t.title);

  it("orders open tasks by due, priority, creation and title, and done ones newest first", () => {
    const tasks = [
      task({ title: "sans échéance" }),
      task({ title: "sans priorité", due: "2025-06-02" }),
      task({ title: "priorité 0", due: "2025-06-02", priority: 0, created: 1 }),
      task({ title: "priorité 5", due: "2025-06-02", priority: 5 }),
      task({ title: "priorité 1", due: "2025-06-02", priority: 1 }),
      task({ title: "la veille", due: "2025-06-01T23:00", dueAllDay: false, priority: 9 }),
      // A date alone counts from its midnight, before any time of the day.
      task({ title: "à 07:00", due: "2025-06-02T07:00", dueAllDay: false, priority: 1 }),
      task({ title: "Été", due: "2025-06-10", created: 5 }),
      task({ title: "ancienne", due: "2025-06-10", created: 4 }),
      task({ title: "zèbre", due: "2025-06-11" }),
      task({ title: "Écrire", due: "2025-06-11" }),
      task({ title: "faite hier", completed: true, completedAt: 100 }),
      task({ title: "faite avant", completed: true, completedAt: 50 }),
      task({ title: "annulée", cancelled: true }),
    ];
    const listing = listTasks(tasks, ALL, new Set(), "");
    expect(titles(listing.open)).toEqual([
      "la veille",
      "priorité 1",
      "priorité 5",
      "sans priorité",
      "priorité 0",
      "à 07:00",
      "ancienne",
      "Été",
      "Écrire",
      "zèbre",
      "sans échéance",
    ]);
    expect(titles(listing.done)).toEqual(["faite hier", "faite avant", "annulée"]);
    expect(listing.openCount).toBe(11);
  });
});

describe("what is listed", () => {
  const tasks = [
    task({ title: "Réunion d’équipe", notes: "salle B", listKey: "a:l1" }),
    task({ title: "Courses", notes: "pâtes, café", listKey: "a:l2" }),
    task({ title: "Facture", listKey: "a:l2", completed: true }),
  ];

  it.each([
    [ALL, [], "", ["Courses", "Réunion d’équipe"], 2],
    [ALL, ["a:l2"], "", ["Réunion d’équipe"], 1],
    // A hidden list still lists its tasks when chosen.
    ["a:l2", ["a:l2"], "", ["Courses"], 1],
    [ALL, [], "reunion EQUIPE", ["Réunion d’équipe"], 2],
    [ALL, [], "cafe  pates", ["Courses"], 2],
    [ALL, [], "café thé", [], 2],
  ])("choice %s, hidden %o, search %j", (selected, hidden, search, expected, count) => {
    const listing = listTasks(tasks, selected, new Set(hidden), search);
    expect(listing.open.map((t) => t.title)).toEqual(expected);
    expect(listing.openCount).toBe(count);
  });

  it("targets the chosen writable list, none for a read-only one, else the first visible writable", () => {
    const lists = readSnapshot("a", {
      lists: [
        { id: "l1", name: "Lecture", readOnly: true },
        { id: "l2", name: "Maison", readOnly: false },
        { id: "l3", name: "Travail", readOnly: false },
      ],
    }).lists;
    expect(targetList(lists, ALL, new Set())?.name).toBe("Maison");
    expect(targetList(lists, ALL, new Set(["a:l2"]))?.name).toBe("Travail");
    expect(targetList(lists, "a:l1", new Set())).toBeUndefined();
    expect(targetList(lists, "a:l3", new Set(["a:l3"]))?.name).toBe("Travail");
  });
});

describe("snapshot and writes", () => {
  it("reads nulls as absent, builds keys and keeps only colours of the written form", () => {
    const s = readSnapshot("acc-1", {
      discovered: true,
      syncedAt: null,
      errors: ["Maison : HTTP 500"],
      lists: [
        { id: "l1", name: "Maison", color: "#1f7a4d", readOnly: false, open: 2, error: null },
        { id: "l2", name: "Autre", color: "red;background:url(x)", readOnly: true, open: 0, error: "HTTP 500" },
      ],
      tasks: [{ id: "t1", listId: "l1", resourceId: "/t1.ics", etag: "", due: null, dueAllDay: null, priority: null }],
    });
    expect(s.lists.map((l) => [l.key, l.color, l.error])).toEqual([
      ["acc-1:l1", "#1f7a4d", undefined],
      ["acc-1:l2", "#7a7a7a", "HTTP 500"],
    ]);
    expect(s.tasks[0]).toMatchObject({ key: "acc-1:t1", listKey: "acc-1:l1", due: undefined, editable: false });
    expect(s.syncedAt).toBeUndefined();
  });

  it.each([
    ["task_conflict", "conflict", "m"],
    ["task_missing", "missing", "m"],
    [
      "network",
      "offline",
      "Hors connexion : rien n’a été envoyé au serveur. Les tâches déjà synchronisées restent consultables.",
    ],
    ["timeout", "error", expect.stringMatching(/^Le serveur n’a pas répondu à temps/)],
    ["dav_http", "error", "m"],
    [undefined, "error", "m"],
  ])("a failure %s counts as %s", (code, kind, text) => {
    expect(toWriteFailure(code, "m")).toEqual({ kind, text });
  });

  it.each([
    [{ hasDue: false }, { dueAllDay: true }],
    [
      { hasDue: true, date: "2025-06-02", hasTime: false },
      { due: "2025-06-02", dueAllDay: true },
    ],
    [
      { hasDue: true, date: "2025-06-02", hasTime: true, time: "08:30" },
      { due: "2025-06-02T08:30", dueAllDay: false },
    ],
    [
      { hasDue: true, date: "2025-06-02", hasTime: true, time: "" },
      { due: "2025-06-02", dueAllDay: true },
    ],
  ] as Array<[Partial<Draft>, object]>)("the editor sends %o as %o", (change, expected) => {
    expect(draftDue({ ...draftOf(undefined, "a:l1", NOW), ...change })).toEqual(expected);
  });

  it("fills a new draft with today and 09:00, an existing one from its due", () => {
    expect(draftOf(undefined, "a:l1", NOW)).toMatchObject({ hasDue: false, date: "2025-06-02", time: "09:00" });
    expect(draftOf(task({ due: "2025-07-14T18:00" }), "a:l1", NOW)).toMatchObject({
      hasDue: true,
      date: "2025-07-14",
      hasTime: true,
      time: "18:00",
    });
  });
});
