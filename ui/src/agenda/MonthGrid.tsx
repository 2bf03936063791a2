// The month view: 42 days in seven columns, three occurrences a day and a count of the rest.
import { memo } from "react";
import { plural } from "../texts/format";
import { agendaTexts as T } from "../texts/agenda";
import type { ViewCalendar } from "../dav/records";
import { dayKey, hhmm, isWeekendDay } from "./dates";
import { eventKey, type AgendaEvent } from "./logic";
import { chipStyle, eventProps, tooltipOf, type EventHandlers } from "./WeekGrid";

const SHOWN_PER_DAY = 3;

export interface MonthGridProps extends EventHandlers {
  days: Date[];
  month: number;
  todayKey: string;
  // The day's occurrences, all-day first then by start.
  byDay: ReadonlyMap<string, AgendaEvent[]>;
  calendars: ViewCalendar[];
  onOpenWeek(day: Date): void;
}

export const MonthGrid = memo(function MonthGrid(props: MonthGridProps) {
  const { days, month, todayKey, byDay, calendars } = props;
  return (
    <div className="agenda-month">
      {days.map((d) => {
        const key = dayKey(d);
        const events = byDay.get(key) ?? [];
        const rest = events.length - SHOWN_PER_DAY;
        return (
          <div
            key={key}
            className="agenda-month-cell"
            data-day={key}
            data-outside={d.getMonth() !== month || undefined}
            data-today={key === todayKey || undefined}
            data-weekend={isWeekendDay(d) || undefined}
          >
            <button
              type="button"
              className="agenda-month-day"
              aria-label={`${T.showWeek} ${d.getDate()}`}
              title={T.showWeek}
              onClick={() => props.onOpenWeek(d)}
            >
              {d.getDate()}
            </button>
            {events.slice(0, SHOWN_PER_DAY).map((e) => (
              <button
                key={eventKey(e)}
                type="button"
                className="agenda-month-event"
                style={chipStyle(calendars, e)}
                title={e.allDay ? e.title : tooltipOf(e)}
                {...eventProps(e, props)}
              >
                {e.allDay ? e.title : `${hhmm(e.occurrenceStart)} ${e.title}`}
              </button>
            ))}
            {rest > 0 ? (
              <button type="button" className="agenda-month-more" onClick={() => props.onOpenWeek(d)}>
                {plural(T.otherEvents, rest, { n: rest })}
              </button>
            ) : null}
          </div>
        );
      })}
    </div>
  );
});
