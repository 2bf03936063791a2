// The dashboard's Agenda panel: the shown week with its banner lanes and day columns, the
// refreshes through the DAV driver, and the agenda's detail panel and editor over the panel.
import { CalendarDays } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { dayKey, hhmm, isoWeek, isWeekendDay, parseDay, systemTimeZone, weekDays, weekHeading } from "../agenda/dates";
import { EventDetail, EventEditor } from "../agenda/EventPanels";
import {
  calendarColours,
  editForm,
  firstWritable,
  formToWrite,
  newForm,
  searchAndMerge,
  visibleEvents,
  isCalendarShown,
  type AgendaEvent,
  type EventForm,
  type Visibility,
} from "../agenda/logic";
import { errorText } from "../bridge/bridge";
import { EmptyState } from "../kit/Feedback";
import type { MainState } from "../main/mainState";
import { PREF_KEYS, readPref } from "../prefs/storage";
import { useStore } from "../prefs/store";
import { agendaTexts as A } from "../texts/agenda";
import { fill } from "../texts/format";
import { dashboardAgendaTexts as T, dashboardTexts as D } from "../texts/dashboard";
import type { DashboardDav } from "./dav";
import { dashboardMemory, updateMemory } from "./memory";
import type { PanelFrame } from "./MessagesPanel";
import { PanelHeader, PanelStrip, onRowKeys } from "./parts";
import { focusedDay, mondayOf, shiftDay, weekDayKeys, weekLayout, weekPeriod } from "./week";

export const REFRESH_MS = 300_000;

// An event's key in the panel: its uid (its title without one), U+0000 and its start.
export function eventKey(e: Pick<AgendaEvent, "uid" | "title" | "occurrenceStart">): string {
  return `${e.uid || e.title}\u0000${e.occurrenceStart}`;
}

// "{title}, {start} – {end}, {location}": no times for an all-day event, no location when unset.
export function eventTooltip(e: AgendaEvent): string {
  const parts = [e.title];
  if (!e.allDay) parts.push(`${hhmm(e.occurrenceStart)} – ${hhmm(e.occurrenceEnd)}`);
  if (e.location) parts.push(e.location);
  return parts.join(", ");
}

// Calendars and contacts when the panel opens and every 300 s; calendars only for another week.
// `on` false: the dashboard runs them itself (`AgendaRefresh`).
function useWeekRefresh(dav: DashboardDav, monday: string, on = true): void {
  const refresh = useRef(dav.refresh);
  refresh.current = dav.refresh;
  const shownWeek = useRef<string | null>(null);
  useEffect(() => {
    if (!on) return;
    const { start, end } = weekPeriod(monday);
    const first = shownWeek.current === null;
    shownWeek.current = monday;
    refresh.current(start, end, first);
  }, [monday, on]);
  useEffect(() => {
    if (!on) return;
    const timer = setInterval(() => {
      const { start, end } = weekPeriod(shownWeek.current ?? mondayOf(dayKey(new Date())));
      refresh.current(start, end, true);
    }, REFRESH_MS);
    return () => clearInterval(timer);
  }, [on]);
}

// The panel's refreshes, run by the dashboard as long as it is shown, whether the panel is drawn
// or not: in narrow mode another panel may be the one shown, and the Contacts panel has no
// refresh of its own, so it would otherwise never be filled.
export function AgendaRefresh({ dav }: { dav: DashboardDav }) {
  const monday = useStore(dashboardMemory).agenda.monday ?? mondayOf(dayKey(new Date()));
  useWeekRefresh(dav, monday);
  return null;
}

function readVisibility(): Visibility {
  const v = readPref(PREF_KEYS.agendaVisibility, {});
  if (v === null || typeof v !== "object" || Array.isArray(v)) return {};
  return Object.fromEntries(Object.entries(v).filter((e): e is [string, boolean] => typeof e[1] === "boolean"));
}

export function AgendaPanel({
  frame,
  main,
  dav,
  refreshes = true,
}: {
  frame: PanelFrame;
  main: MainState;
  dav: DashboardDav;
  refreshes?: boolean;
}) {
  const accounts = useStore(main.accounts);
  const memory = useStore(dashboardMemory).agenda;
  const today = dayKey(new Date());
  const monday = memory.monday ?? mondayOf(today);
  // The visibility as it is when the panel opens.
  const visibility = useMemo(readVisibility, []);
  const [form, setForm] = useState<EventForm | null>(null);
  const [saving, setSaving] = useState(false);
  useWeekRefresh(dav, monday, refreshes);

  const events = useMemo(
    () => searchAndMerge(visibleEvents(dav.events, dav.calendars, visibility), ""),
    [dav.events, dav.calendars, visibility],
  );
  const week = useMemo(() => weekLayout(events, monday), [events, monday]);
  const count = fill(T.count, { week: isoWeek(parseDay(monday)), n: week.count });

  if (frame.display !== "full")
    return (
      <PanelStrip
        name={D.agenda}
        icon={<CalendarDays size={16} aria-hidden />}
        count={count}
        direction={frame.display}
        onPress={frame.onMaximise}
      />
    );

  const focused = focusedDay(monday, memory.chosenDay, today);
  const writable = firstWritable(dav.calendars);
  const currentWeek = monday === mondayOf(today);
  const selected = memory.selectedEvent === null ? undefined : events.find((e) => eventKey(e) === memory.selectedEvent);
  const colours = (e: AgendaEvent) => calendarColours(dav.calendars, e.calendarId);
  const go = (next: string) => updateMemory("agenda", { monday: next, selectedEvent: null });
  const select = (e: AgendaEvent) => updateMemory("agenda", { selectedEvent: eventKey(e) });
  const openFull = () => {
    main.initialSelection.set({ day: focused });
    main.navigate("agenda");
  };
  const create = (day: string) => {
    if (!writable) main.showToast(A.noWritableCalendar);
    else setForm(newForm(writable.id, parseDay(day), 9));
  };
  const save = async (f: EventForm) => {
    const calendar = dav.calendars.find((c) => c.id === f.calendarId);
    if (!calendar?.accountId) {
      main.showToast(A.accountGone);
      return;
    }
    const { start, end } = weekPeriod(monday);
    setSaving(true);
    try {
      await dav.saveEvent(calendar.accountId, formToWrite(f, systemTimeZone()), start, end);
      setForm(null);
      main.showToast(A.saved);
    } catch (error) {
      main.showToast(errorText(error));
    } finally {
      setSaving(false);
    }
  };

  const tools = (
    <>
      <button type="button" className="kit-button" onClick={() => go(shiftDay(monday, -7))}>
        {T.previous}
      </button>
      <button
        type="button"
        className="kit-button"
        disabled={currentWeek}
        title={currentWeek ? T.todayDisabled : undefined}
        onClick={() => go(mondayOf(today))}
      >
        {A.today}
      </button>
      <button type="button" className="kit-button" onClick={() => go(shiftDay(monday, 7))}>
        {T.next}
      </button>
      <span className="dash-week-heading">{weekHeading(weekDays(parseDay(monday), true))}</span>
      <button type="button" className="kit-button" disabled={!writable} onClick={() => create(focused)}>
        {writable ? A.newEvent : A.noWritableCalendar}
      </button>
    </>
  );

  let content: React.ReactNode;
  if (accounts.kind !== "loaded" || dav.calendars.length === 0)
    content = (
      <EmptyState
        title={accounts.kind === "empty" ? D.noAccount : T.noCalendar}
        {...(dav.loading ? { text: T.syncing } : {})}
      >
        {dav.loading ? null : (
          <button type="button" className="kit-button" onClick={() => main.navigate("settings")}>
            {T.configure}
          </button>
        )}
      </EmptyState>
    );
  else if (!dav.calendars.some((c) => isCalendarShown(c, visibility)))
    content = <EmptyState title={T.allHiddenTitle} text={T.allHiddenText} />;
  else
    content = (
      <div className="dash-week" aria-label={T.week}>
        <div className="dash-week-days">
          {weekDayKeys(monday).map((day, i) => {
            const date = parseDay(day);
            const classes = ["dash-day"];
            if (day === today) classes.push("dash-day-today");
            if (isWeekendDay(date)) classes.push("dash-day-weekend");
            if (day === focused) classes.push("dash-day-focused");
            return (
              <button
                key={day}
                type="button"
                className={classes.join(" ")}
                aria-pressed={day === focused}
                onClick={() => updateMemory("agenda", { chosenDay: day })}
                onDoubleClick={() => create(day)}
              >
                {T.days[i]} {date.getDate()}
              </button>
            );
          })}
        </div>
        {week.lanes > 0 ? (
          <div className="dash-banners">
            {week.banners.map((b) => (
              <button
                key={eventKey(b.event)}
                type="button"
                className="dash-banner"
                title={eventTooltip(b.event)}
                style={{
                  gridColumn: `${b.first + 1} / ${b.last + 2}`,
                  gridRow: b.lane + 1,
                  background: colours(b.event).fill,
                  color: colours(b.event).ink,
                }}
                onClick={() => select(b.event)}
              >
                {b.event.title}
              </button>
            ))}
          </div>
        ) : null}
        <div className="dash-week-columns">
          {week.days.map((list, i) => (
            <div
              key={i}
              className="dash-week-column"
              title={T.doubleClick}
              onDoubleClick={(e) => {
                if (e.target === e.currentTarget) create(weekDayKeys(monday)[i] ?? monday);
              }}
            >
              {list.map((e) => (
                <button
                  key={eventKey(e)}
                  type="button"
                  className="dash-event"
                  title={eventTooltip(e)}
                  style={{ borderColor: colours(e).fill }}
                  onClick={() => select(e)}
                >
                  <span className="dash-event-time">{hhmm(e.occurrenceStart)}</span> {e.title}
                </button>
              ))}
            </div>
          ))}
        </div>
        {week.count === 0 ? <p className="kit-muted">{dav.loading ? T.syncing : T.noEvent}</p> : null}
      </div>
    );

  return (
    <section className="dash-panel dash-agenda" aria-label={D.agenda}>
      <PanelHeader
        name={D.agenda}
        count={count}
        tools={tools}
        maximised={frame.maximised}
        canMaximise={frame.canMaximise}
        onMaximise={frame.onMaximise}
        openLabel={D.openAgenda}
        onOpen={openFull}
      />
      <div className="dash-panel-body" onKeyDown={onRowKeys(".dash-banner, .dash-event")}>
        {content}
      </div>
      {form ? (
        <div className="dash-overlay">
          <EventEditor
            initial={form}
            calendars={dav.calendars}
            saving={saving}
            onSave={(f) => void save(f)}
            onCancel={() => setForm(null)}
          />
        </div>
      ) : selected ? (
        <div className="dash-overlay">
          <EventDetail
            event={selected}
            calendars={dav.calendars}
            busy={saving}
            onClose={() => updateMemory("agenda", { selectedEvent: null })}
            onEdit={() => setForm(editForm(selected))}
          />
        </div>
      ) : null}
    </section>
  );
}
