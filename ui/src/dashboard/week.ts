// The dashboard's week: its Monday and period, the banners in their lanes and each day's timed
// events, on the agenda's date rules. Days are local dates written YYYY-MM-DD.
import { addDays } from "date-fns";
import { dayKey, inclusiveLastDay, parseDay, periodOf, startDay, weekStart } from "../agenda/dates";
import type { ViewEvent } from "../bridge/conversions";

export function mondayOf(day: string): string {
  return dayKey(weekStart(parseDay(day)));
}

export function shiftDay(day: string, days: number): string {
  return dayKey(addDays(parseDay(day), days));
}

export function weekDayKeys(monday: string): string[] {
  return Array.from({ length: 7 }, (_, i) => shiftDay(monday, i));
}

// Monday 00:00 to the next Monday 00:00, local time, as UTC instants.
export function weekPeriod(monday: string): { start: string; end: string } {
  return periodOf("week", parseDay(monday));
}

export interface Banner<E> {
  event: E;
  // Indexes of the first and last shown day it covers (0 = Monday).
  first: number;
  last: number;
  lane: number;
}

export interface WeekLayout<E> {
  banners: Array<Banner<E>>;
  lanes: number;
  // The timed events of each day, ordered by start.
  days: E[][];
  // Banners and timed events of the week.
  count: number;
}

const byStart = (a: { occurrenceStart: string }, b: { occurrenceStart: string }) =>
  a.occurrenceStart < b.occurrenceStart ? -1 : a.occurrenceStart > b.occurrenceStart ? 1 : 0;

// All-day events and those whose last day is not their start day are banners; every other event
// sits in its day's column. Banners go by first day, longer first, then by start, each into the
// first lane whose previous banner ended before its first day.
export function weekLayout<E extends ViewEvent>(events: readonly E[], monday: string): WeekLayout<E> {
  const days = weekDayKeys(monday);
  const sunday = days[6] ?? monday;
  const columns: E[][] = days.map(() => []);
  const found: Array<{ event: E; first: number; last: number; lastDay: string }> = [];
  for (const e of events) {
    const start = startDay(e);
    const lastDay = inclusiveLastDay(e);
    if (lastDay < monday || start > sunday) continue;
    if (e.allDay || lastDay !== start)
      found.push({
        event: e,
        first: start < monday ? 0 : days.indexOf(start),
        last: lastDay > sunday ? 6 : days.indexOf(lastDay),
        lastDay,
      });
    else columns[days.indexOf(start)]?.push(e);
  }
  found.sort(
    (a, b) =>
      a.first - b.first || (a.lastDay > b.lastDay ? -1 : a.lastDay < b.lastDay ? 1 : 0) || byStart(a.event, b.event),
  );
  const laneEnds: number[] = [];
  const banners = found.map(({ event, first, last }) => {
    let lane = laneEnds.findIndex((end) => end < first);
    if (lane < 0) lane = laneEnds.length;
    laneEnds[lane] = last;
    return { event, first, last, lane };
  });
  for (const c of columns) c.sort(byStart);
  return {
    banners,
    lanes: laneEnds.length,
    days: columns,
    count: banners.length + columns.reduce((n, c) => n + c.length, 0),
  };
}

// The chosen day when it lies in the week, else today when it does, else the Monday.
export function focusedDay(monday: string, chosen: string | null, today: string): string {
  const days = weekDayKeys(monday);
  if (chosen !== null && days.includes(chosen)) return chosen;
  return days.includes(today) ? today : monday;
}
