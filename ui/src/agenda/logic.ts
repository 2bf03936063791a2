// What the agenda shows and sends, without drawing: calendar names, colours and visibility,
// search and duplicate merging, selection, the copied text, deletions and the event form.
import { addDays } from "date-fns";
import type { ViewEvent } from "../bridge/conversions";
import type { DavEventWrite, ViewCalendar } from "../dav/records";
import { fill, plural } from "../texts/format";
import { agendaTexts as T } from "../texts/agenda";
import { belongsTo, dayKey, hhmm, inclusiveLastDay, longDateText, parseDay, parseLocal, startDay } from "./dates";

export interface AgendaEvent extends ViewEvent {
  // Names of the other calendars that hold the same occurrence.
  alsoIn: string[];
}

export const PALETTE: ReadonlyArray<{ fill: string; ink: string }> = [
  { fill: "#b8e986", ink: "#3d6b22" },
  { fill: "#8ed1fc", ink: "#1f6690" },
  { fill: "#ffbe74", ink: "#95510f" },
  { fill: "#f5a9c6", ink: "#94375c" },
  { fill: "#c5a5f2", ink: "#5d3a93" },
  { fill: "#86d9c8", ink: "#1e6b60" },
  { fill: "#f3d46e", ink: "#7a5b00" },
  { fill: "#f4a594", ink: "#8f2f1f" },
  { fill: "#aab6fb", ink: "#3a4699" },
  { fill: "#d2bba3", ink: "#6b4b2c" },
  { fill: "#a8dc96", ink: "#2f6a25" },
  { fill: "#e9aee4", ink: "#7a2f74" },
];

// A calendar's colours come from its place in the list, not from the server.
export function calendarColours(calendars: readonly ViewCalendar[], calendarId: string): { fill: string; ink: string } {
  const index = calendars.findIndex((c) => c.id === calendarId);
  return PALETTE[Math.max(0, index) % PALETTE.length] ?? { fill: "#b8e986", ink: "#3d6b22" };
}

const OWNED_BY = /^(?:calendar|calendrier|agenda)\s+(?:de|d’|d')\s*(.+)$/iu;
const NAMED_OF = /^(?:calendar|calendrier|agenda)\s+(.+?)\s+de\s+(.+)$/iu;

// A shared calendar's name is shortened to its owner ("Agenda de Marie" → "Marie").
export function calendarDisplayName(name: string, shared: boolean): string {
  let text: string;
  try {
    text = decodeURIComponent(name);
  } catch {
    text = name;
  }
  if (!shared) return text;
  const owned = OWNED_BY.exec(text);
  if (owned?.[1]) return owned[1].trim();
  const named = NAMED_OF.exec(text);
  if (named?.[1] && named[2]) {
    const a = named[1].trim();
    const b = named[2].trim();
    return b.toLocaleLowerCase("fr-FR").startsWith(a.toLocaleLowerCase("fr-FR")) ? b : `${b} · ${a}`;
  }
  return text;
}

export type Visibility = Record<string, boolean>;

export function isCalendarShown(calendar: ViewCalendar, visibility: Visibility): boolean {
  const stored = visibility[calendar.id];
  return typeof stored === "boolean" ? stored : !calendar.shared;
}

// Events of shown calendars; an event whose calendar is not listed is always shown.
export function visibleEvents(
  events: readonly ViewEvent[],
  calendars: readonly ViewCalendar[],
  visibility: Visibility,
): ViewEvent[] {
  const byId = new Map(calendars.map((c) => [c.id, c]));
  return events.filter((e) => {
    const c = byId.get(e.calendarId);
    return !c || isCalendarShown(c, visibility);
  });
}

export function searchKey(text: string): string {
  return text.toLocaleLowerCase("fr-FR").normalize("NFD").replace(/\p{M}/gu, "");
}

// Search, then one entry per (uid, start): a later copy adds its calendar to the first one's list.
export function searchAndMerge(events: readonly ViewEvent[], search: string): AgendaEvent[] {
  const terms = searchKey(search).split(/\s+/u).filter(Boolean);
  const out: AgendaEvent[] = [];
  const firstOf = new Map<string, AgendaEvent>();
  for (const e of events) {
    if (terms.length > 0) {
      const hay = searchKey(`${e.title} ${e.location} ${e.memo}`);
      if (!terms.every((t) => hay.includes(t))) continue;
    }
    if (e.uid) {
      const key = `${e.uid}\n${e.occurrenceStart}`;
      const first = firstOf.get(key);
      if (first) {
        if (e.calendarName !== first.calendarName && !first.alsoIn.includes(e.calendarName))
          first.alsoIn.push(e.calendarName);
        continue;
      }
      const entry = { ...e, alsoIn: [] };
      firstOf.set(key, entry);
      out.push(entry);
    } else out.push({ ...e, alsoIn: [] });
  }
  return out;
}

const byStart = (a: { occurrenceStart: string }, b: { occurrenceStart: string }) =>
  a.occurrenceStart < b.occurrenceStart ? -1 : a.occurrenceStart > b.occurrenceStart ? 1 : 0;

// A day's occurrences: all-day first, then by start.
export function eventsOfDay<E extends ViewEvent>(events: readonly E[], day: string): E[] {
  return events
    .filter((e) => belongsTo(e, day))
    .sort((a, b) => (a.allDay !== b.allDay ? (a.allDay ? -1 : 1) : byStart(a, b)));
}

// Each day's occurrences, all-day first then by start, for the days given.
export function eventsByDay<E extends ViewEvent>(events: readonly E[], days: readonly string[]): Map<string, E[]> {
  const map = new Map<string, E[]>(days.map((d) => [d, []]));
  for (const e of events) {
    const first = startDay(e);
    const last = inclusiveLastDay(e);
    for (const d of days) if (first <= d && last >= d) map.get(d)?.push(e);
  }
  for (const list of map.values()) list.sort((a, b) => (a.allDay !== b.allDay ? (a.allDay ? -1 : 1) : byStart(a, b)));
  return map;
}

// What a click, ⌘A or Shift can select: the shown events by start, within the shown days.
export function selectableList<E extends ViewEvent>(shown: readonly E[], days: readonly string[] | null): E[] {
  const list = days
    ? shown.filter((e) => {
        const first = startDay(e);
        const last = inclusiveLastDay(e);
        return days.some((d) => first <= d && last >= d);
      })
    : [...shown];
  return list.sort(byStart);
}

export interface Selection {
  ids: string[];
  anchor: string | null;
}

export const NO_SELECTION: Selection = { ids: [], anchor: null };

export function eventKey(e: { id: number | string }): string {
  return String(e.id);
}

export function clickSelection(
  current: Selection,
  id: string,
  modifiers: { toggle: boolean; range: boolean },
  list: readonly { id: number | string }[],
): Selection {
  const keys = list.map(eventKey);
  if (modifiers.range && current.anchor !== null && keys.includes(current.anchor) && keys.includes(id)) {
    const a = keys.indexOf(current.anchor);
    const b = keys.indexOf(id);
    return { ids: keys.slice(Math.min(a, b), Math.max(a, b) + 1), anchor: current.anchor };
  }
  if (modifiers.toggle || modifiers.range) {
    const ids = current.ids.includes(id) ? current.ids.filter((x) => x !== id) : [...current.ids, id];
    return { ids, anchor: id };
  }
  return { ids: [id], anchor: id };
}

// "lundi 31 mars 2025, 10:00 – 11:00"
export function eventDateText(e: ViewEvent): string {
  const date = longDateText(parseLocal(e.occurrenceStart));
  return e.allDay ? date : `${date}, ${hhmm(e.occurrenceStart)} – ${hhmm(e.occurrenceEnd)}`;
}

export function copyText(events: readonly ViewEvent[]): string {
  return events
    .map((e) => {
      const lines = [e.title, eventDateText(e)];
      if (e.location) lines.push(fill(T.locationLine, { location: e.location }));
      if (e.calendarName)
        lines.push(fill(T.calendarLine, { name: calendarDisplayName(e.calendarName, e.calendarShared) }));
      if (e.memo) lines.push(e.memo);
      return lines.join("\n");
    })
    .join("\n\n");
}

export interface EventRef {
  accountId: string;
  calendarId: string;
  resourceId: string;
  etag: string;
}

export function isDeletable(e: ViewEvent): boolean {
  return !e.readOnly && Boolean(e.accountId && e.calendarId && e.resourceId && e.etag);
}

// Several occurrences of one stored event delete it once.
export function uniqueDeletable<E extends ViewEvent>(events: readonly E[]): E[] {
  const seen = new Set<string>();
  return events.filter((e) => {
    if (!isDeletable(e)) return false;
    const key = `${e.calendarId}\n${e.resourceId}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

export function deletionEntries(events: readonly ViewEvent[]): EventRef[] {
  return uniqueDeletable(events).map((e) => ({
    accountId: e.accountId,
    calendarId: e.calendarId,
    resourceId: e.resourceId,
    etag: e.etag,
  }));
}

export interface DeleteQuestion {
  title: string;
  text: string;
  seriesWarning: boolean;
  skipped: string | null;
}

export function deleteQuestion(asked: readonly ViewEvent[]): DeleteQuestion {
  const deletable = asked.filter(isDeletable);
  const one = deletable.length === 1 ? deletable[0] : undefined;
  const k = asked.length - deletable.length;
  return {
    title: one ? fill(T.confirmOne, { title: one.title }) : fill(T.confirmMany, { n: deletable.length }),
    text: (one ? T.confirmTextOne : T.confirmTextMany) + T.definitive,
    seriesWarning: deletable.some((e) => e.recurring),
    skipped: k === 0 ? null : fill(k > 1 ? T.skippedMany : T.skippedOne, { k }),
  };
}

export function deleteToast(result: { deleted: number; errors: string[] }, deletable: readonly ViewEvent[]): string {
  const d = result.deleted;
  if (result.errors.length > 0)
    return (
      plural(T.deletedPartial, d, { d }) +
      fill(T.failedPart, { f: result.errors.length, error: result.errors[0] ?? "" })
    );
  const only = deletable.length === 1 ? deletable[0] : undefined;
  if (d === 1 && only) return fill(T.deletedOne, { title: only.title });
  return fill(T.deletedMany, { d });
}

// What the editor holds. Timed: start and end "YYYY-MM-DDTHH:MM"; all day: days, end inclusive.
export interface EventForm {
  calendarId: string;
  resourceId?: string;
  etag?: string;
  uid?: string;
  // The edited occurrence's start, sent so the back end knows which occurrence changed.
  occurrenceStart?: string;
  title: string;
  start: string;
  end: string;
  allDay: boolean;
  location: string;
  memo: string;
}

const pad = (n: number) => String(n).padStart(2, "0");

export function newForm(calendarId: string, day: Date, hour: number): EventForm {
  const key = dayKey(day);
  const h = Math.max(0, Math.min(23, hour));
  const end = h === 23 ? `${dayKey(addDays(day, 1))}T00:00` : `${key}T${pad(h + 1)}:00`;
  return { calendarId, title: "", start: `${key}T${pad(h)}:00`, end, allDay: false, location: "", memo: "" };
}

export function firstWritable(calendars: readonly ViewCalendar[]): ViewCalendar | undefined {
  return calendars.find((c) => !c.readOnly);
}

function formTimes(e: ViewEvent): { start: string; end: string } {
  if (e.allDay) return { start: startDay(e), end: inclusiveLastDay(e) };
  return { start: e.occurrenceStart.slice(0, 16), end: e.occurrenceEnd.slice(0, 16) };
}

export function editForm(e: ViewEvent): EventForm {
  return {
    calendarId: e.calendarId,
    resourceId: e.resourceId,
    etag: e.etag,
    uid: e.uid,
    occurrenceStart: e.allDay ? startDay(e) : e.occurrenceStart.slice(0, 16),
    title: e.title,
    ...formTimes(e),
    allDay: e.allDay,
    location: e.location,
    memo: e.memo,
  };
}

export function duplicateForm(e: ViewEvent, calendars: readonly ViewCalendar[]): EventForm | undefined {
  const own = calendars.find((c) => c.id === e.calendarId && !c.readOnly);
  const target = own ?? firstWritable(calendars);
  if (!target) return undefined;
  return {
    calendarId: target.id,
    title: fill(T.copySuffix, { title: e.title }),
    ...formTimes(e),
    allDay: e.allDay,
    location: e.location,
    memo: e.memo,
  };
}

export function toggleAllDay(form: EventForm, allDay: boolean): EventForm {
  if (allDay === form.allDay) return form;
  const startDate = form.start.slice(0, 10);
  const endDate = form.end.slice(0, 10);
  return allDay
    ? { ...form, allDay, start: startDate, end: endDate }
    : { ...form, allDay, start: `${startDate}T09:00`, end: `${endDate}T10:00` };
}

// The record dav_event_save is sent: an all-day end is the day after the last day.
export function formToWrite(form: EventForm, timeZone: string): DavEventWrite {
  const write: DavEventWrite = {
    calendarId: form.calendarId,
    title: form.title,
    start: form.allDay ? form.start.slice(0, 10) : form.start.slice(0, 16),
    end: form.allDay ? dayKey(addDays(parseDay(form.end), 1)) : form.end.slice(0, 16),
    allDay: form.allDay,
    location: form.location,
    memo: form.memo,
    timeZone,
  };
  if (form.resourceId !== undefined) {
    write.resourceId = form.resourceId;
    if (form.etag !== undefined) write.etag = form.etag;
    if (form.uid !== undefined) write.uid = form.uid;
    if (form.occurrenceStart !== undefined) write.occurrenceStart = form.occurrenceStart;
  }
  return write;
}
