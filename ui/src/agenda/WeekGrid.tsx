// The week view: a row of day headings, the all-day row, then the hour grid with the timed
// blocks, the "+{n}" slots, the current-time line and the buttons that widen the hours.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { isMenuKey } from "../kit/focus";
import { fill } from "../texts/format";
import { agendaTexts as T } from "../texts/agenda";
import { dayKey, hhmm, isWeekendDay } from "./dates";
import { layoutDay, type OverflowSlot } from "./layout";
import { calendarColours, eventKey, eventsOfDay, type AgendaEvent } from "./logic";
import type { ViewCalendar } from "../dav/records";

const weekdayShort = new Intl.DateTimeFormat("fr-FR", { weekday: "short" });

export interface EventHandlers {
  selected: ReadonlySet<string>;
  onSelect(event: AgendaEvent, mouse: { toggle: boolean; range: boolean }): void;
  onMenu(event: AgendaEvent, at: { x: number; y: number }): void;
}

export function tooltipOf(e: AgendaEvent): string {
  const base = `${hhmm(e.occurrenceStart)} – ${hhmm(e.occurrenceEnd)} · ${e.title}`;
  return e.location ? `${base} · ${e.location}` : base;
}

// Pointer and keyboard wiring shared by every drawn event.
export function eventProps(e: AgendaEvent, h: EventHandlers) {
  return {
    "aria-pressed": h.selected.has(eventKey(e)),
    onClick(event: ReactMouseEvent) {
      event.stopPropagation();
      h.onSelect(e, { toggle: event.metaKey || event.ctrlKey, range: event.shiftKey });
    },
    onDoubleClick(event: ReactMouseEvent) {
      event.stopPropagation();
    },
    onContextMenu(event: ReactMouseEvent) {
      event.preventDefault();
      event.stopPropagation();
      h.onMenu(e, { x: event.clientX, y: event.clientY });
    },
    onKeyDown(event: React.KeyboardEvent<HTMLElement>) {
      if (!isMenuKey(event)) return;
      event.preventDefault();
      event.stopPropagation();
      const rect = event.currentTarget.getBoundingClientRect();
      h.onMenu(e, { x: rect.left + 8, y: rect.bottom });
    },
  };
}

export interface WeekGridProps extends EventHandlers {
  days: Date[];
  shown: AgendaEvent[];
  calendars: ViewCalendar[];
  range: { first: number; last: number };
  hourHeight: number;
  now: Date;
  onCreateAt(day: Date, hour: number): void;
  onShowEarlier(): void;
  onShowLater(): void;
}

export function WeekGrid(props: WeekGridProps) {
  const { days, shown, calendars, range, hourHeight, now } = props;
  const scroller = useRef<HTMLDivElement>(null);
  const toBottom = useRef(false);
  const [overflow, setOverflow] = useState<{ day: string; index: number } | null>(null);
  const weekKey = days[0] ? dayKey(days[0]) : "";

  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    if (toBottom.current) {
      toBottom.current = false;
      el.scrollTop = el.scrollHeight;
    } else el.scrollTop = 0;
  }, [weekKey, days.length, range.first, range.last]);

  useEffect(() => {
    if (!overflow) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      setOverflow(null);
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [overflow]);

  const todayKey = dayKey(now);
  const perMinute = hourHeight / 60;
  const hours = Array.from({ length: range.last - range.first }, (_, i) => range.first + i);
  const nowMinutes = now.getHours() * 60 + now.getMinutes();
  const timed = shown.filter((e) => !e.allDay);

  return (
    <div className="agenda-week" style={{ ["--agenda-days" as string]: days.length }}>
      <div className="agenda-week-head">
        <div className="agenda-gutter" />
        {days.map((d) => (
          <div
            key={dayKey(d)}
            className="agenda-day-head"
            data-today={dayKey(d) === todayKey || undefined}
            data-weekend={isWeekendDay(d) || undefined}
          >
            {weekdayShort.format(d)} {d.getDate()}
          </div>
        ))}
      </div>
      <div className="agenda-allday">
        <div className="agenda-gutter">{T.allDayRow}</div>
        {days.map((d) => {
          const key = dayKey(d);
          return (
            <div key={key} className="agenda-allday-cell" data-weekend={isWeekendDay(d) || undefined}>
              {eventsOfDay(shown, key)
                .filter((e) => e.allDay)
                .map((e) => (
                  <button
                    key={eventKey(e)}
                    type="button"
                    className="agenda-chip"
                    style={chipStyle(calendars, e)}
                    title={e.title}
                    {...eventProps(e, props)}
                  >
                    {e.title}
                  </button>
                ))}
            </div>
          );
        })}
      </div>
      <div className="agenda-scroll" ref={scroller}>
        {range.first > 0 ? (
          <button type="button" className="agenda-extend" onClick={props.onShowEarlier}>
            {fill(T.showEarlier, { h: range.first - 1 })}
          </button>
        ) : null}
        <div className="agenda-hours" style={{ height: hours.length * hourHeight }}>
          <div className="agenda-gutter">
            {hours.map((h) => (
              <span key={h} className="agenda-hour-label" style={{ top: (h - range.first) * hourHeight }}>
                {h === 0 ? "" : fill(T.hourLabel, { h })}
              </span>
            ))}
          </div>
          {days.map((d) => {
            const key = dayKey(d);
            const layout = layoutDay(timed, key, range);
            return (
              <div
                key={key}
                className="agenda-day"
                data-day={key}
                data-weekend={isWeekendDay(d) || undefined}
                onDoubleClick={(event) => {
                  const rect = event.currentTarget.getBoundingClientRect();
                  const hour = range.first + Math.floor((event.clientY - rect.top) / hourHeight);
                  props.onCreateAt(d, Math.max(range.first, Math.min(hour, range.last - 1)));
                }}
              >
                {hours.map((h) => (
                  <div key={h} className="agenda-hour-line" style={{ top: (h - range.first) * hourHeight }} />
                ))}
                {layout.blocks.map((b) => {
                  const height = Math.max(12, (b.bottom - b.top) * perMinute);
                  const e = b.event;
                  return (
                    <button
                      key={eventKey(e)}
                      type="button"
                      className="agenda-block"
                      style={{
                        ...chipStyle(calendars, e),
                        top: (b.top - range.first * 60) * perMinute + 1,
                        height: height - 2,
                        left: `calc(${(b.column / b.columns) * 100}% + 2px)`,
                        width: `calc(${(b.span / b.columns) * 100}% - 4px)`,
                      }}
                      title={tooltipOf(e)}
                      {...eventProps(e, props)}
                    >
                      <span className="agenda-block-title">{e.title}</span>
                      {height >= 36 ? (
                        <span className="agenda-block-time">
                          {hhmm(e.occurrenceStart)}
                          {b.runColumns === 1 ? ` – ${hhmm(e.occurrenceEnd)}` : ""}
                          {b.runColumns === 1 && e.location ? ` · ${e.location}` : ""}
                        </span>
                      ) : null}
                      {height >= 50 && e.alsoIn.length > 0 ? (
                        <span className="agenda-block-more">{fill(T.calendarsCount, { n: e.alsoIn.length + 1 })}</span>
                      ) : null}
                    </button>
                  );
                })}
                {layout.overflows.map((slot, index) => (
                  <OverflowChip
                    key={index}
                    slot={slot}
                    top={(slot.top - range.first * 60) * perMinute + 1}
                    height={Math.max(12, (slot.bottom - slot.top) * perMinute) - 2}
                    open={overflow?.day === key && overflow.index === index}
                    onOpen={() => setOverflow({ day: key, index })}
                    onClose={() => setOverflow(null)}
                    onPick={(e) => {
                      setOverflow(null);
                      props.onSelect(e, { toggle: false, range: false });
                    }}
                  />
                ))}
                {key === todayKey && nowMinutes >= range.first * 60 && nowMinutes < range.last * 60 ? (
                  <div
                    className="agenda-now"
                    style={{ top: (nowMinutes - range.first * 60) * perMinute }}
                    aria-hidden
                  />
                ) : null}
              </div>
            );
          })}
        </div>
        {range.last < 24 ? (
          <button
            type="button"
            className="agenda-extend"
            onClick={() => {
              toBottom.current = true;
              props.onShowLater();
            }}
          >
            {fill(T.showLater, { h: range.last })}
          </button>
        ) : null}
      </div>
    </div>
  );
}

function OverflowChip(props: {
  slot: OverflowSlot<AgendaEvent>;
  top: number;
  height: number;
  open: boolean;
  onOpen(): void;
  onClose(): void;
  onPick(e: AgendaEvent): void;
}) {
  const { slot } = props;
  return (
    <>
      <button
        type="button"
        className="agenda-overflow"
        style={{ top: props.top, height: props.height }}
        aria-haspopup="dialog"
        aria-expanded={props.open}
        onClick={(event) => {
          event.stopPropagation();
          props.onOpen();
        }}
        onDoubleClick={(event) => event.stopPropagation()}
      >
        {fill(T.more, { n: slot.events.length })}
      </button>
      {props.open ? (
        <>
          <div className="kit-menu-backdrop" onMouseDown={props.onClose} />
          <div className="agenda-overflow-list" role="dialog" aria-label={T.simultaneous} style={{ top: props.top }}>
            <p className="agenda-overflow-title">{T.simultaneous}</p>
            <ul>
              {slot.events.map((e) => (
                <li key={eventKey(e)}>
                  <button type="button" onClick={() => props.onPick(e)}>
                    {hhmm(e.occurrenceStart)} {e.title}
                  </button>
                </li>
              ))}
            </ul>
          </div>
        </>
      ) : null}
    </>
  );
}

export function chipStyle(calendars: readonly ViewCalendar[], e: { calendarId: string }) {
  const c = calendarColours(calendars, e.calendarId);
  return { background: c.fill, color: c.ink };
}
