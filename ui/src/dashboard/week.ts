// The dashboard's week: its days and period, the banners in their lanes and each day's timed
// events. Days are local dates written YYYY-MM-DD and compared as texts.
import { parseLocalDateTime, type ViewEvent } from "../bridge/conversions";

export function dayText(d: Date): string {
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

export function dayDate(day: string): Date {
  return parseLocalDateTime(day);
}

export function addDays(day: string, n: number): string {
  const d = dayDate(day);
  return dayText(new Date(d.getFullYear(), d.getMonth(), d.getDate() + n));
}

// The Monday on or before the day.
export function mondayOf(day: string): string {
  const d = dayDate(day);
  return addDays(day, -((d.getDay() + 6) % 7));
}

export function weekDays(monday: string): string[] {
  return Array.from({ length: 7 }, (_, i) => addDays(monday, i));
}

// The ISO 8601 week number: the week holding the year's first Thursday is week 1.
export function isoWeek(day: string): number {
  const d = dayDate(day);
  const thursday = new Date(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate() + 3 - ((d.getDay() + 6) % 7)));
  const yearStart = Date.UTC(thursday.getUTCFullYear(), 0, 1);
  return 1 + Math.floor((thursday.getTime() - yearStart) / 86_400_000 / 7);
}

// Monday 00:00 to the next Monday 00:00, local time, as UTC instants with milliseconds.
export function weekPeriod(monday: string): { start: string; end: string } {
  return { start: dayDate(monday).toISOString(), end: dayDate(addDays(monday, 7)).toISOString() };
}

// The day of the start, or of the end when it runs past it (an end at 00:00 belongs to the day before).
export function lastDayOf(e: Pick<ViewEvent, "occurrenceStart" | "occurrenceEnd">): string {
  const startDay = e.occurrenceStart.slice(0, 10);
  const endDay = e.occurrenceEnd.slice(0, 10);
  if (!(endDay > startDay)) return startDay;
  return e.occurrenceEnd.slice(11, 16) === "00:00" ? addDays(endDay, -1) : endDay;
}

export interface Banner {
  event: ViewEvent;
  // Indexes of the first and last shown day it covers (0 = Monday).
  first: number;
  last: number;
  lane: number;
}

export interface WeekLayout {
  banners: Banner[];
  lanes: number;
  // The timed events of each day, ordered by start.
  days: ViewEvent[][];
  count: number;
}

// All-day events and those whose last day is not their start day are banners; every other event
// sits in its day's column. Each banner takes the first lane whose previous banner ended before it.
export function weekLayout(events: readonly ViewEvent[], monday: string): WeekLayout {
  const days = weekDays(monday);
  const lastShown = days[6] ?? monday;
  const columns: ViewEvent[][] = days.map(() => []);
  const found: Array<Omit<Banner, "lane">> = [];
  for (const e of events) {
    const start = e.occurrenceStart.slice(0, 10);
    const last = lastDayOf(e);
    if (last < monday || start > lastShown) continue;
    if (e.allDay || last !== start) {
      const first = start < monday ? 0 : days.indexOf(start);
      const end = last > lastShown ? 6 : days.indexOf(last);
      found.push({ event: e, first, last: end });
    } else columns[days.indexOf(start)]?.push(e);
  }
  found.sort(
    (a, b) =>
      a.first - b.first ||
      lastDayOf(b.event).localeCompare(lastDayOf(a.event)) ||
      a.event.occurrenceStart.localeCompare(b.event.occurrenceStart),
  );
  const laneEnds: number[] = [];
  const banners = found.map((b) => {
    let lane = laneEnds.findIndex((end) => end < b.first);
    if (lane < 0) lane = laneEnds.length;
    laneEnds[lane] = b.last;
    return { ...b, lane };
  });
  for (const c of columns) c.sort((a, b) => a.occurrenceStart.localeCompare(b.occurrenceStart));
  return {
    banners,
    lanes: laneEnds.length,
    days: columns,
    count: banners.length + columns.reduce((n, c) => n + c.length, 0),
  };
}

// The chosen day when it lies in the week, else today when it does, else the Monday.
export function focusedDay(monday: string, chosen: string | null, today: string): string {
  const days = weekDays(monday);
  if (chosen !== null && days.includes(chosen)) return chosen;
  return days.includes(today) ? today : monday;
}

const monthName = new Intl.DateTimeFormat("fr-FR", { month: "long" });

// "29 décembre – 4 janvier 2027", or "7 – 13 décembre 2026" within one month.
export function weekHeading(monday: string): string {
  const first = dayDate(monday);
  const last = dayDate(addDays(monday, 6));
  const lastText = `${last.getDate()} ${monthName.format(last)} ${last.getFullYear()}`;
  const firstText =
    first.getMonth() === last.getMonth() && first.getFullYear() === last.getFullYear()
      ? String(first.getDate())
      : `${first.getDate()} ${monthName.format(first)}`;
  return `${firstText} – ${lastText}`;
}

// Duplicates of one event in several calendars are shown once; an event without uid never merges.
export function mergeDuplicates(events: readonly ViewEvent[]): ViewEvent[] {
  const seen = new Set<string>();
  return events.filter((e) => {
    if (!e.uid) return true;
    const key = `${e.uid}\u0000${e.occurrenceStart}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}
