// The side panel: a small month to move around, then the calendars by section with their
// check boxes, colours, error marks and locks.
import { addMonths, startOfMonth } from "date-fns";
import { ChevronLeft, ChevronRight, CircleAlert, Lock } from "lucide-react";
import { useState } from "react";
import { fill } from "../texts/format";
import { agendaTexts as T } from "../texts/agenda";
import type { ViewCalendar } from "../dav/records";
import { dayKey, monthGrid, monthYearText } from "./dates";
import { calendarColours, calendarDisplayName, isCalendarShown, type Visibility } from "./logic";

const collator = new Intl.Collator("fr", { sensitivity: "base", numeric: true });

export interface SidePanelProps {
  anchor: Date;
  highlighted: ReadonlySet<string>;
  todayKey: string;
  calendars: ViewCalendar[];
  visibility: Visibility;
  sharedOpen: boolean;
  onPickDay(day: Date): void;
  onVisibility(change: Visibility): void;
  onSharedOpen(open: boolean): void;
}

export function SidePanel(props: SidePanelProps) {
  const { calendars, visibility } = props;
  const mine = calendars.filter((c) => !c.shared);
  const shared = calendars.filter((c) => c.shared);
  return (
    <aside className="agenda-side">
      <MiniMonth {...props} />
      <CalendarSection title={T.mine} list={mine} {...props} />
      <CalendarSection
        title={T.shared}
        list={shared}
        {...props}
        foldable
        open={props.sharedOpen}
        onOpen={props.onSharedOpen}
        visibility={visibility}
      />
    </aside>
  );
}

function MiniMonth({ anchor, highlighted, todayKey, onPickDay }: SidePanelProps) {
  const [shownFor, setShownFor] = useState(() => dayKey(anchor));
  const [month, setMonth] = useState(() => startOfMonth(anchor));
  // The small month follows the anchor each time it moves.
  if (shownFor !== dayKey(anchor)) {
    setShownFor(dayKey(anchor));
    setMonth(startOfMonth(anchor));
  }
  const days = monthGrid(month);
  return (
    <div className="agenda-mini">
      <div className="agenda-mini-head">
        <button
          type="button"
          aria-label={T.miniPrevious}
          title={T.miniPrevious}
          onClick={() => setMonth(addMonths(month, -1))}
        >
          <ChevronLeft size={16} aria-hidden />
        </button>
        <span>{monthYearText(month)}</span>
        <button type="button" aria-label={T.miniNext} title={T.miniNext} onClick={() => setMonth(addMonths(month, 1))}>
          <ChevronRight size={16} aria-hidden />
        </button>
      </div>
      <div className="agenda-mini-grid">
        {T.dayLetters.map((letter, i) => (
          <span key={i} className="agenda-mini-letter" aria-hidden>
            {letter}
          </span>
        ))}
        {days.map((d) => {
          const key = dayKey(d);
          return (
            <button
              key={key}
              type="button"
              className="agenda-mini-day"
              data-outside={d.getMonth() !== month.getMonth() || undefined}
              data-today={key === todayKey || undefined}
              data-highlighted={highlighted.has(key) || undefined}
              onClick={() => onPickDay(d)}
            >
              {d.getDate()}
            </button>
          );
        })}
      </div>
    </div>
  );
}

function CalendarSection(
  props: SidePanelProps & {
    title: string;
    list: ViewCalendar[];
    foldable?: boolean;
    open?: boolean;
    onOpen?: (open: boolean) => void;
  },
) {
  const { title, list, visibility, calendars } = props;
  if (list.length === 0) return null;
  const rows = list
    .map((c) => ({ c, name: calendarDisplayName(c.name, c.shared) }))
    .sort((a, b) => collator.compare(a.name, b.name));
  const shownCount = list.filter((c) => isCalendarShown(c, visibility)).length;
  const open = !props.foldable || props.open !== false;
  const setAll = (value: boolean) => props.onVisibility(Object.fromEntries(list.map((c) => [c.id, value])));
  return (
    <section className="agenda-section" aria-label={title}>
      <div className="agenda-section-head">
        {props.foldable ? (
          <button
            type="button"
            className="agenda-section-title"
            aria-expanded={open}
            onClick={() => props.onOpen?.(!open)}
          >
            {title}
          </button>
        ) : (
          <span className="agenda-section-title">{title}</span>
        )}
        <span className="kit-muted">{fill(T.shownOfTotal, { shown: shownCount, total: list.length })}</span>
        <button type="button" className="agenda-section-all" onClick={() => setAll(shownCount < list.length)}>
          {shownCount < list.length ? T.all : T.none}
        </button>
      </div>
      {open ? (
        <ul className="agenda-calendars">
          {rows.map(({ c, name }) => {
            const colours = calendarColours(calendars, c.id);
            return (
              <li
                key={c.id}
                className="agenda-calendar"
                title={c.error ? fill(T.rowTitleError, { name, error: c.error }) : name}
              >
                <label>
                  <input
                    type="checkbox"
                    checked={isCalendarShown(c, visibility)}
                    onChange={(event) => props.onVisibility({ [c.id]: event.target.checked })}
                  />
                  <span className="agenda-swatch" style={{ background: colours.fill }} aria-hidden />
                  <span className="agenda-calendar-name">{name}</span>
                </label>
                {c.error ? (
                  <span className="agenda-mark" role="img" aria-label={fill(T.calendarError, { error: c.error })}>
                    <CircleAlert size={14} aria-hidden />
                  </span>
                ) : c.readOnly ? (
                  <span className="agenda-mark" role="img" aria-label={T.readOnly} title={T.readOnly}>
                    <Lock size={14} aria-hidden />
                  </span>
                ) : null}
              </li>
            );
          })}
        </ul>
      ) : null}
    </section>
  );
}
