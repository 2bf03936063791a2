// The tasks view's records and the rules that don't draw: keys, what is listed and in which
// order, due texts and overdue marks, the target list of new tasks and the status line.
import { fill } from "../texts/format";
import { tasksTexts as T } from "../texts/tasks";

// A task list as the snapshot gives it, read defensively: null counts as absent.
export interface TaskList {
  key: string;
  id: string;
  accountId: string;
  name: string;
  color: string;
  readOnly: boolean;
  error?: string | undefined;
  open: number;
}

export interface Task {
  key: string;
  listKey: string;
  id: string;
  accountId: string;
  listId: string;
  resourceId: string;
  etag: string;
  title: string;
  notes: string;
  due?: string | undefined;
  dueAllDay?: boolean | undefined;
  completed: boolean;
  cancelled: boolean;
  completedAt?: number | undefined;
  priority?: number | undefined;
  created?: number | undefined;
  modified?: number | undefined;
  editable: boolean;
  blockReason?: string | undefined;
}

export interface TaskSnapshot {
  discovered: boolean;
  lists: TaskList[];
  tasks: Task[];
  errors: string[];
  syncedAt?: string | undefined;
}

// What dav_task_save receives.
export interface TaskWrite {
  title: string;
  notes: string;
  due?: string | undefined;
  dueAllDay: boolean;
  completed: boolean;
  listId: string;
  resourceId?: string | undefined;
  etag?: string | undefined;
}

export const ALL = "all";

export const listKey = (accountId: string, listId: string) => `${accountId}:${listId}`;
export const taskKey = (accountId: string, taskId: string) => `${accountId}:${taskId}`;

type Raw = Record<string, unknown>;
const text = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);
const num = (v: unknown): number | undefined => (typeof v === "number" && Number.isFinite(v) ? v : undefined);
const bool = (v: unknown): boolean | undefined => (typeof v === "boolean" ? v : undefined);
const records = (v: unknown): Raw[] =>
  Array.isArray(v) ? v.filter((x): x is Raw => typeof x === "object" && x !== null) : [];

// Colours go into a style: only the form the back end writes is used, else a neutral one.
const COLOUR = /^#[0-9a-fA-F]{6}$/;
const NEUTRAL = "#7a7a7a";

export function readSnapshot(accountId: string, value: unknown): TaskSnapshot {
  const raw: Raw = typeof value === "object" && value !== null ? (value as Raw) : {};
  const lists = records(raw.lists).flatMap((l): TaskList[] => {
    const id = text(l.id);
    if (!id) return [];
    const color = text(l.color) ?? "";
    return [
      {
        key: listKey(accountId, id),
        id,
        accountId,
        name: text(l.name) ?? "",
        color: COLOUR.test(color) ? color : NEUTRAL,
        readOnly: bool(l.readOnly) ?? false,
        error: text(l.error) || undefined,
        open: num(l.open) ?? 0,
      },
    ];
  });
  const tasks = records(raw.tasks).flatMap((t): Task[] => {
    const id = text(t.id);
    const listId = text(t.listId);
    const resourceId = text(t.resourceId);
    if (!id || !listId || !resourceId) return [];
    return [
      {
        key: taskKey(accountId, id),
        listKey: listKey(accountId, listId),
        id,
        accountId,
        listId,
        resourceId,
        etag: text(t.etag) ?? "",
        title: text(t.title) ?? "",
        notes: text(t.notes) ?? "",
        due: text(t.due),
        dueAllDay: bool(t.dueAllDay),
        completed: bool(t.completed) ?? false,
        cancelled: bool(t.cancelled) ?? false,
        completedAt: num(t.completedAt),
        priority: num(t.priority),
        created: num(t.created),
        modified: num(t.modified),
        editable: bool(t.editable) ?? false,
        blockReason: text(t.blockReason),
      },
    ];
  });
  return {
    discovered: bool(raw.discovered) ?? false,
    lists,
    tasks,
    errors: Array.isArray(raw.errors) ? raw.errors.filter((e): e is string => typeof e === "string") : [],
    syncedAt: text(raw.syncedAt),
  };
}

export const isOpen = (task: Pick<Task, "completed" | "cancelled">) => !task.completed && !task.cancelled;

// ---- due dates ----

const DUE = /^(\d{4})-(\d{2})-(\d{2})(?:T(\d{2}):(\d{2}))?$/;

export interface DueTime {
  date: Date;
  hasTime: boolean;
}

// A due text read as a local date and time (midnight without a time); anything else is none.
export function parseDue(due: string | undefined): DueTime | undefined {
  const m = due ? DUE.exec(due) : null;
  if (!m) return undefined;
  const [y, mo, d, h, mi] = [m[1], m[2], m[3], m[4], m[5]].map((p) => (p === undefined ? undefined : Number(p)));
  if (y === undefined || mo === undefined || d === undefined) return undefined;
  const hasTime = h !== undefined;
  const date = new Date(y, mo - 1, d, h ?? 0, mi ?? 0);
  const fits =
    date.getFullYear() === y &&
    date.getMonth() === mo - 1 &&
    date.getDate() === d &&
    (!hasTime || ((h ?? 0) < 24 && (mi ?? 0) < 60));
  return fits ? { date, hasTime } : undefined;
}

const DAY_MS = 24 * 3600 * 1000;
const startOfDay = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate());
// Calendar days from today; rounding absorbs the hour a change of summer time adds or removes.
const daysFrom = (date: Date, now: Date) =>
  Math.round((startOfDay(date).getTime() - startOfDay(now).getTime()) / DAY_MS);

const weekdayDayMonth = new Intl.DateTimeFormat("fr-FR", { weekday: "long", day: "numeric", month: "short" });
const dayMonth = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short" });
const dayMonthYear = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", year: "numeric" });
const pad = (n: number) => String(n).padStart(2, "0");
const capitalise = (s: string) => s.charAt(0).toLocaleUpperCase("fr-FR") + s.slice(1);

export function dueText(due: string | undefined, now: Date): string | undefined {
  const parsed = parseDue(due);
  if (!parsed) return undefined;
  const { date, hasTime } = parsed;
  const days = daysFrom(date, now);
  let day: string;
  if (days === 0) day = T.today;
  else if (days === 1) day = T.tomorrow;
  else if (days === -1) day = T.yesterday;
  else if (Math.abs(days) <= 6) day = weekdayDayMonth.format(date);
  else if (date.getFullYear() === now.getFullYear()) day = dayMonth.format(date);
  else day = dayMonthYear.format(date);
  day = capitalise(day);
  return hasTime ? `${day} · ${pad(date.getHours())}:${pad(date.getMinutes())}` : day;
}

export function isOverdue(task: Pick<Task, "due" | "dueAllDay" | "completed" | "cancelled">, now: Date): boolean {
  if (!isOpen(task)) return false;
  const parsed = parseDue(task.due);
  if (!parsed) return false;
  if (task.dueAllDay === false || parsed.hasTime) return parsed.date.getTime() < now.getTime();
  return parsed.date.getTime() < startOfDay(now).getTime();
}

// ---- what is listed ----

const collator = new Intl.Collator("fr");

export function searchTerms(search: string): string[] {
  return fold(search)
    .split(/\s+/)
    .filter((t) => t !== "");
}

function fold(s: string): string {
  return s.toLowerCase().normalize("NFD").replace(/\p{M}/gu, "");
}

export function matches(task: Pick<Task, "title" | "notes">, terms: string[]): boolean {
  if (terms.length === 0) return true;
  const hay = fold(`${task.title} ${task.notes}`);
  return terms.every((t) => hay.includes(t));
}

const priorityRank = (p: number | undefined) => (p === undefined || p <= 0 ? 10 : p);

export function compareOpen(a: Task, b: Task): number {
  const da = parseDue(a.due)?.date.getTime();
  const db = parseDue(b.due)?.date.getTime();
  if (da !== db) {
    if (da === undefined) return 1;
    if (db === undefined) return -1;
    return da - db;
  }
  return (
    priorityRank(a.priority) - priorityRank(b.priority) ||
    (a.created ?? 0) - (b.created ?? 0) ||
    collator.compare(a.title, b.title)
  );
}

export function compareDone(a: Task, b: Task): number {
  return (b.completedAt ?? 0) - (a.completedAt ?? 0) || collator.compare(a.title, b.title);
}

export interface Listing {
  open: Task[];
  done: Task[];
  // Open tasks of the chosen list, or of the visible lists, before the search.
  openCount: number;
}

// The tasks shown for a choice ("all" or a list key), the hidden lists and a search. The
// completion values being written replace the snapshot's meanwhile.
export function listTasks(
  tasks: readonly Task[],
  selected: string,
  hidden: ReadonlySet<string>,
  search: string,
): Listing {
  const inChoice = tasks.filter((t) => (selected === ALL ? !hidden.has(t.listKey) : t.listKey === selected));
  const terms = searchTerms(search);
  const shown = inChoice.filter((t) => matches(t, terms));
  return {
    open: shown.filter(isOpen).sort(compareOpen),
    done: shown.filter((t) => !isOpen(t)).sort(compareDone),
    openCount: inChoice.filter(isOpen).length,
  };
}

// Tasks with the completion being written shown in place of the snapshot's.
export function withPending(tasks: readonly Task[], pending: ReadonlyMap<string, boolean>): Task[] {
  if (pending.size === 0) return [...tasks];
  return tasks.map((t) => {
    const completed = pending.get(t.key);
    return completed === undefined ? t : { ...t, completed, cancelled: false };
  });
}

// The list new tasks go to: the chosen list when writable, none when it is read-only, with "all"
// the first visible writable list.
export function targetList(lists: readonly TaskList[], selected: string, hidden: ReadonlySet<string>) {
  if (selected !== ALL) {
    const chosen = lists.find((l) => l.key === selected);
    return chosen && !chosen.readOnly ? chosen : undefined;
  }
  return lists.find((l) => !hidden.has(l.key) && !l.readOnly);
}

export function quickAddPlaceholder(lists: readonly TaskList[], selected: string, hidden: ReadonlySet<string>) {
  const target = targetList(lists, selected, hidden);
  if (target) return fill(T.quickAddPlaceholder, { list: target.name });
  const chosen = lists.find((l) => l.key === selected);
  return chosen?.readOnly ? T.quickAddReadOnly : T.quickAddNoList;
}

// ---- write results ----

export type WriteResult =
  { kind: "ok"; value: unknown } | { kind: "conflict" | "missing" | "offline" | "error"; text: string };

export function toWriteFailure(code: string | undefined, message: string): WriteResult {
  switch (code) {
    case "task_conflict":
      return { kind: "conflict", text: message };
    case "task_missing":
      return { kind: "missing", text: message };
    case "network":
      return { kind: "offline", text: T.offlineWrite };
    case "timeout":
      return { kind: "error", text: T.timeout };
    default:
      return { kind: "error", text: message };
  }
}

// ---- editor ----

export interface Draft {
  title: string;
  notes: string;
  hasDue: boolean;
  date: string;
  hasTime: boolean;
  time: string;
  completed: boolean;
  listKey: string;
}

const todayText = (now: Date) => `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;

export function draftOf(task: Task | undefined, listKeyOfNew: string, now: Date): Draft {
  const due = task?.due && DUE.test(task.due) ? task.due : undefined;
  const [date, time] = due ? due.split("T") : [];
  return {
    title: task?.title ?? "",
    notes: task?.notes ?? "",
    hasDue: due !== undefined,
    date: date ?? todayText(now),
    hasTime: time !== undefined,
    time: time ?? "09:00",
    completed: task ? task.completed : false,
    listKey: task?.listKey ?? listKeyOfNew,
  };
}

export const sameDraft = (a: Draft, b: Draft) =>
  a.title === b.title &&
  a.notes === b.notes &&
  a.hasDue === b.hasDue &&
  a.completed === b.completed &&
  a.listKey === b.listKey &&
  (!a.hasDue || (a.date === b.date && a.hasTime === b.hasTime && (!a.hasTime || a.time === b.time)));

export const TITLE_MAX = 500;
export const NOTES_MAX = 20000;

export function draftValid(d: Draft): boolean {
  return d.title.trim() !== "" && (!d.hasDue || /^\d{4}-\d{2}-\d{2}$/.test(d.date));
}

// The due fields a draft sends: none, a date, or a date and a time.
export function draftDue(d: Draft): Pick<TaskWrite, "due" | "dueAllDay"> {
  if (!d.hasDue) return { dueAllDay: true };
  if (d.hasTime && /^\d{2}:\d{2}$/.test(d.time)) return { due: `${d.date}T${d.time}`, dueAllDay: false };
  return { due: d.date, dueAllDay: true };
}

// ---- status line ----

const syncedFormat = new Intl.DateTimeFormat("fr-FR", {
  day: "2-digit",
  month: "short",
  hour: "2-digit",
  minute: "2-digit",
});

export function syncedAtText(times: readonly (string | undefined)[]): string | undefined {
  let latest: number | undefined;
  for (const t of times) {
    const ms = t ? Date.parse(t) : NaN;
    if (!Number.isNaN(ms) && (latest === undefined || ms > latest)) latest = ms;
  }
  return latest === undefined ? undefined : fill(T.syncedAt, { when: syncedFormat.format(new Date(latest)) });
}
