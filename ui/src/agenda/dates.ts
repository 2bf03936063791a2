// The agenda's date rules, all in the computer's local time. Days move by calendar days through
// date-fns (never by fixed 24-hour steps, which drift across the changes of summer time), days
// are compared as their texts YYYY-MM-DD, and times of an occurrence are read from its local
// wall-clock texts.
import { addDays, addMonths, format, getISOWeek, startOfMonth, startOfWeek } from "date-fns";

export type ViewMode = "week" | "month";

export const MINUTES_PER_DAY = 1440;
export const MIN_BLOCK_MINUTES = 15;

// "2025-03-31" for a date's local day.
export function dayKey(date: Date): string {
  return format(date, "yyyy-MM-dd");
}

// Local midnight of a day text; an unreadable text gives today.
export function parseDay(key: string): Date {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(key);
  if (!m) return startOfToday();
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
}

export function startOfToday(now: Date = new Date()): Date {
  return new Date(now.getFullYear(), now.getMonth(), now.getDate());
}

export function weekStart(date: Date): Date {
  return startOfWeek(date, { weekStartsOn: 1 });
}

function daysFrom(first: Date, count: number): Date[] {
  return Array.from({ length: count }, (_, i) => addDays(first, i));
}

// The days the week view shows: Monday to Sunday, or Monday to Friday.
export function weekDays(anchor: Date, showWeekend: boolean): Date[] {
  return daysFrom(weekStart(anchor), showWeekend ? 7 : 5);
}

// The month view's 42 days, from the Monday on or before the month's first day.
export function monthGrid(anchor: Date): Date[] {
  return daysFrom(weekStart(startOfMonth(anchor)), 42);
}

export function isoWeek(anchor: Date): number {
  return getISOWeek(anchor);
}

// The period asked of the driver: seven days for a week (even with week-ends hidden), the 42
// days of the grid for a month; local midnights written as UTC instants with milliseconds.
export function periodOf(mode: ViewMode, anchor: Date): { start: string; end: string } {
  const first = mode === "week" ? weekStart(anchor) : weekStart(startOfMonth(anchor));
  const last = addDays(first, mode === "week" ? 7 : 42);
  return { start: first.toISOString(), end: last.toISOString() };
}

// ← and →: seven days in the week view, the first day of the next or previous month otherwise.
export function movePeriod(mode: ViewMode, anchor: Date, delta: 1 | -1): Date {
  return mode === "week" ? addDays(anchor, 7 * delta) : startOfMonth(addMonths(anchor, delta));
}

// The parts of a local wall-clock text "YYYY-MM-DDTHH:MM".
const dayOf = (text: string) => text.slice(0, 10);
const timeOf = (text: string) => (text.length >= 16 ? text.slice(11, 16) : "00:00");
function minutesOf(text: string): number {
  const t = timeOf(text);
  return Number(t.slice(0, 2)) * 60 + Number(t.slice(3, 5));
}

export interface Timed {
  occurrenceStart: string;
  occurrenceEnd: string;
}

export function startDay(o: Timed): string {
  return dayOf(o.occurrenceStart);
}

// The last day an occurrence covers: an end at 00:00 belongs to the day before.
export function inclusiveLastDay(o: Timed): string {
  const first = dayOf(o.occurrenceStart);
  const end = dayOf(o.occurrenceEnd);
  if (end <= first) return first;
  if (timeOf(o.occurrenceEnd) === "00:00") return dayKey(addDays(parseDay(end), -1));
  return end;
}

export function belongsTo(o: Timed, day: string): boolean {
  return startDay(o) <= day && inclusiveLastDay(o) >= day;
}

// The part of an occurrence inside one day, in minutes from midnight, at least 15 minutes long.
export function dayPart(o: Timed, day: string): { start: number; end: number } | undefined {
  if (!belongsTo(o, day)) return undefined;
  const first = dayOf(o.occurrenceStart);
  const endDay = dayOf(o.occurrenceEnd);
  const start = first < day ? 0 : minutesOf(o.occurrenceStart);
  const end = endDay > day ? MINUTES_PER_DAY : minutesOf(o.occurrenceEnd);
  return { start, end: Math.min(MINUTES_PER_DAY, Math.max(end, start + MIN_BLOCK_MINUTES)) };
}

// The hours the week grid shows: at least 8:00 to 18:00, widened to every timed part.
export function hourRange(parts: ReadonlyArray<{ start: number; end: number }>): { first: number; last: number } {
  let first = 8;
  let last = 18;
  for (const p of parts) {
    first = Math.min(first, Math.floor(p.start / 60));
    last = Math.max(last, Math.ceil(p.end / 60));
  }
  return { first, last };
}

// Elapsed time between two wall-clock texts, "2 h", "1 h 30 min" or "45 min".
export function durationText(startText: string, endText: string): string {
  const ms = parseLocal(endText).getTime() - parseLocal(startText).getTime();
  const minutes = Math.max(0, Math.round(ms / 60000));
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return [h >= 1 ? `${h} h` : "", m !== 0 || h === 0 ? `${m} min` : ""].filter(Boolean).join(" ");
}

// A wall-clock text "YYYY-MM-DDTHH:MM" (or a day) as the local instant it names.
export function parseLocal(text: string): Date {
  const d = parseDay(text);
  const t = timeOf(text);
  d.setHours(Number(t.slice(0, 2)), Number(t.slice(3, 5)));
  return d;
}

export function hhmm(text: string): string {
  return timeOf(text);
}

const longDate = new Intl.DateTimeFormat("fr-FR", { weekday: "long", day: "numeric", month: "long", year: "numeric" });
const dayMonth = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long" });
const dayMonthYear = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long", year: "numeric" });
const monthYear = new Intl.DateTimeFormat("fr-FR", { month: "long", year: "numeric" });

// "lundi 31 mars 2025"
export function longDateText(date: Date): string {
  return longDate.format(date);
}

export function monthYearText(date: Date): string {
  const text = monthYear.format(date);
  return text.charAt(0).toUpperCase() + text.slice(1);
}

// "3 – 9 mars 2025" within one month, "31 mars – 6 avril 2025" across two.
export function weekHeading(days: readonly Date[]): string {
  const first = days[0];
  const last = days[days.length - 1];
  if (!first || !last) return "";
  const sameMonth = first.getMonth() === last.getMonth() && first.getFullYear() === last.getFullYear();
  const head = sameMonth ? String(first.getDate()) : dayMonth.format(first);
  return `${head} – ${dayMonthYear.format(last)}`;
}

export function isWeekendDay(date: Date): boolean {
  const d = date.getDay();
  return d === 0 || d === 6;
}

// The system's time zone as the web view reports it.
export function systemTimeZone(): string {
  const zone = Intl.DateTimeFormat().resolvedOptions().timeZone;
  return typeof zone === "string" && zone !== "" ? zone : "UTC";
}
