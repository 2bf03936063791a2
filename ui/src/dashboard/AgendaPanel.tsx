// The dashboard's Agenda panel: the current week with its banner lanes and day columns, the
// refreshes through the DAV driver, and the selected event's detail.
import { useEffect, useMemo, useRef } from "react";
import { EmptyState } from "../kit/Feedback";
import type { MainState } from "../main/mainState";
import { PREF_KEYS, readPref } from "../prefs/storage";
import { useStore } from "../prefs/store";
import { fill } from "../texts/format";
import { dashboardAgendaTexts as T, dashboardTexts as D } from "../texts/dashboard";
import type { ViewEvent } from "../bridge/conversions";
import type { DashboardDav } from "./dav";
import { dashboardMemory, updateMemory } from "./memory";
import type { PanelFrame } from "./MessagesPanel";
import { PanelHeader, PanelStrip } from "./parts";
import {
  addDays,
  dayDate,
  dayText,
  focusedDay,
  isoWeek,
  mergeDuplicates,
  mondayOf,
  weekDays,
  weekHeading,
  weekLayout,
  weekPeriod,
} from "./week";

export const REFRESH_MS = 300_000;

export function eventKey(e: Pick<ViewEvent, "uid" | "title" | "occurrenceStart">): string {
  return `${e.uid || e.title}\u0000${e.occurrenceStart}`;
}

// "{title}, {start} – {end}, {location}": no times for an all-day event, no location when unset.
export function eventTooltip(e: ViewEvent): string {
  const parts = [e.title];
  if (!e.allDay) parts.push(`${e.occurrenceStart.slice(11, 16)} – ${e.occurrenceEnd.slice(11, 16)}`);
  if (e.location) parts.push(e.location);
  return parts.join(", ");
}

function readVisibility(): Record<string, unknown> {
  const v = readPref(PREF_KEYS.agendaVisibility, {});
  return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
}

export function AgendaPanel({ frame, main, dav }: { frame: PanelFrame; main: MainState; dav: DashboardDav }) {
  const accounts = useStore(main.accounts);
  const memory = useStore(dashboardMemory).agenda;
  const today = dayText(new Date());
  const monday = memory.monday ?? mondayOf(today);
  // The visibility as it is when the panel opens.
  const visibility = useMemo(readVisibility, []);
  const refresh = useRef(dav.refresh);
  refresh.current = dav.refresh;
  const opened = useRef<string | null>(null);

  // Calendars and contacts when the panel opens and every 300 s; calendars only for another week.
  useEffect(() => {
    const { start, end } = weekPeriod(monday);
    const first = opened.current === null;
    opened.current = monday;
    refresh.current(start, end, first);
  }, [monday]);
  useEffect(() => {
    const timer = setInterval(() => {
      const { start, end } = weekPeriod(opened.current ?? mondayOf(dayText(new Date())));
      refresh.current(start, end, true);
    }, REFRESH_MS);
    return () => clearInterval(timer);
  }, []);

  const shownCalendars = dav.calendars.filter((c) => {
    const stored = visibility[c.id];
    return typeof stored === "boolean" ? stored : !c.shared;
  });
  const listed = new Set(dav.calendars.map((c) => c.id));
  const hidden = new Set(dav.calendars.filter((c) => !shownCalendars.includes(c)).map((c) => c.id));
  const events = mergeDuplicates(dav.events.filter((e) => !listed.has(e.calendarId) || !hidden.has(e.calendarId)));
  const week = weekLayout(events, monday);
  const count = fill(T.count, { week: isoWeek(monday), n: week.count });

  if (frame.display !== "full")
    return <PanelStrip name={D.agenda} icon="📅" count={count} direction={frame.display} onPress={frame.onMaximise} />;

  const focused = focusedDay(monday, memory.chosenDay, today);
  const writable = dav.calendars.find((c) => !c.readOnly);
  const currentWeek = monday === mondayOf(today);
  const selected = memory.selectedEvent === null ? undefined : events.find((e) => eventKey(e) === memory.selectedEvent);
  const colour = (calendarId: string) => {
    const index = Math.max(
      0,
      dav.calendars.findIndex((c) => c.id === calendarId),
    );
    return `var(--calendar-${index % 12})`;
  };
  const go = (next: string) => updateMemory("agenda", { monday: next, selectedEvent: null });
  const openFull = () => {
    main.initialSelection.set({ day: focused });
    main.navigate("agenda");
  };

  const tools = (
    <>
      <button type="button" className="kit-button" onClick={() => go(addDays(monday, -7))}>
        {T.previous}
      </button>
      <button
        type="button"
        className="kit-button"
        disabled={currentWeek}
        title={currentWeek ? T.todayDisabled : undefined}
        onClick={() => go(mondayOf(today))}
      >
        {T.today}
      </button>
      <button type="button" className="kit-button" onClick={() => go(addDays(monday, 7))}>
        {T.next}
      </button>
      <span className="dash-week-heading">{weekHeading(monday)}</span>
      <button
        type="button"
        className="kit-button"
        disabled={!writable}
        aria-label={writable ? T.newEvent : T.noWritable}
      >
        {writable ? T.newEvent : T.noWritable}
      </button>
    </>
  );

  const noAccount = accounts.kind !== "loaded";
  let content: React.ReactNode;
  if (noAccount || dav.calendars.length === 0)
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
  else if (shownCalendars.length === 0) content = <EmptyState title={T.allHiddenTitle} text={T.allHiddenText} />;
  else
    content = (
      <div className="dash-week" role="grid" aria-label={T.week}>
        <div className="dash-week-days" role="row">
          {weekDays(monday).map((day, i) => {
            const d = dayDate(day);
            const classes = ["dash-day"];
            if (day === today) classes.push("dash-day-today");
            if (i >= 5) classes.push("dash-day-weekend");
            if (day === focused) classes.push("dash-day-focused");
            return (
              <button
                key={day}
                type="button"
                role="gridcell"
                className={classes.join(" ")}
                aria-pressed={day === memory.chosenDay}
                onClick={() => updateMemory("agenda", { chosenDay: day })}
              >
                {T.days[i]} {d.getDate()}
              </button>
            );
          })}
        </div>
        {week.lanes > 0 ? (
          <div className="dash-banners" style={{ gridTemplateRows: `repeat(${week.lanes}, auto)` }}>
            {week.banners.map((b) => (
              <button
                key={eventKey(b.event)}
                type="button"
                className="dash-banner"
                title={eventTooltip(b.event)}
                style={{
                  gridColumn: `${b.first + 1} / ${b.last + 2}`,
                  gridRow: b.lane + 1,
                  background: colour(b.event.calendarId),
                }}
                onClick={() => updateMemory("agenda", { selectedEvent: eventKey(b.event) })}
              >
                {b.event.title}
              </button>
            ))}
          </div>
        ) : null}
        <div className="dash-week-columns">
          {week.days.map((list, i) => (
            <div key={i} className="dash-week-column" title={T.doubleClick}>
              {list.map((e) => (
                <button
                  key={eventKey(e)}
                  type="button"
                  className="dash-event"
                  title={eventTooltip(e)}
                  style={{ borderColor: colour(e.calendarId) }}
                  onClick={() => updateMemory("agenda", { selectedEvent: eventKey(e) })}
                >
                  <span className="dash-event-time">{e.occurrenceStart.slice(11, 16)}</span> {e.title}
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
      <div className="dash-panel-body">{content}</div>
      {selected ? (
        <div className="dash-overlay" role="dialog" aria-label={selected.title}>
          <h3>{selected.title}</h3>
          <p>{eventTooltip(selected)}</p>
          {selected.memo ? <p>{selected.memo}</p> : null}
          <button type="button" className="kit-button" onClick={() => updateMemory("agenda", { selectedEvent: null })}>
            ✕
          </button>
        </div>
      ) : null}
    </section>
  );
}
