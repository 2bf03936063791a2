// The panel beside the grid: one event's details, the selection of several, or the editor.
import { useId, useState } from "react";
import { X } from "lucide-react";
import { fill } from "../texts/format";
import { agendaTexts as T } from "../texts/agenda";
import type { ViewCalendar } from "../dav/records";
import { durationText, hhmm, longDateText, parseLocal } from "./dates";
import { calendarColours, calendarDisplayName, toggleAllDay, type AgendaEvent, type EventForm } from "./logic";

export const TITLE_MAX = 1024;
export const LOCATION_MAX = 2048;
export const MEMO_MAX = 20000;

export function EventDetail(props: {
  event: AgendaEvent;
  calendars: ViewCalendar[];
  busy: boolean;
  onClose(): void;
  onEdit(): void;
  // Without it, no delete button (the dashboard's panel).
  onDelete?: () => void;
}) {
  const { event: e, calendars, busy } = props;
  const calendar = calendars.find((c) => c.id === e.calendarId);
  const colours = calendarColours(calendars, e.calendarId);
  const name = calendarDisplayName(calendar?.name ?? e.calendarName, calendar?.shared ?? e.calendarShared);
  return (
    <aside className="agenda-panel" aria-label={e.title}>
      <div className="agenda-panel-kicker">
        <span className="agenda-swatch" style={{ background: colours.fill }} aria-hidden />
        <span>{name}</span>
        <button
          type="button"
          className="agenda-icon-button"
          aria-label={T.close}
          title={T.close}
          onClick={props.onClose}
        >
          <X size={16} aria-hidden />
        </button>
      </div>
      <h2 className="agenda-panel-title">{e.title}</h2>
      <p>{longDateText(parseLocal(e.occurrenceStart))}</p>
      {e.allDay ? null : (
        <p>
          {hhmm(e.occurrenceStart)} – {hhmm(e.occurrenceEnd)}{" "}
          <span className="kit-muted">{durationText(e.occurrenceStart, e.occurrenceEnd)}</span>
        </p>
      )}
      {e.recurring ? <p className="kit-muted">{T.recurring}</p> : null}
      {e.location ? <p>{e.location}</p> : null}
      {e.memo ? <p className="agenda-memo">{e.memo}</p> : null}
      {e.alsoIn.length > 0 ? (
        <p className="kit-muted">{T.alsoIn + e.alsoIn.map((n) => calendarDisplayName(n, true)).join(", ")}</p>
      ) : null}
      <div className="agenda-panel-actions">
        {e.source === "caldav" && !e.readOnly ? (
          <button type="button" className="kit-button" disabled={busy} onClick={props.onEdit}>
            {T.edit}
          </button>
        ) : null}
        {!e.readOnly && props.onDelete ? (
          <button type="button" className="kit-button kit-button-danger" disabled={busy} onClick={props.onDelete}>
            {T.delete}
          </button>
        ) : null}
      </div>
      {e.readOnly ? <p className="kit-muted">{e.calendarShared ? T.sharedReadOnly : T.calendarReadOnly}</p> : null}
    </aside>
  );
}

export function SelectionPanel(props: {
  count: number;
  busy: boolean;
  onCopy(): void;
  onDelete(): void;
  onClear(): void;
}) {
  return (
    <aside className="agenda-panel" aria-label={T.selection}>
      <p className="agenda-panel-kicker">{T.selection}</p>
      <h2 className="agenda-panel-title">{fill(T.selectionCount, { n: props.count })}</h2>
      <div className="agenda-panel-actions agenda-panel-column">
        <button type="button" className="kit-button" onClick={props.onCopy}>
          {T.copy}
        </button>
        <button type="button" className="kit-button kit-button-danger" disabled={props.busy} onClick={props.onDelete}>
          {T.delete}
        </button>
        <button type="button" className="kit-button" onClick={props.onClear}>
          {T.clearSelection}
        </button>
      </div>
    </aside>
  );
}

export function EventEditor(props: {
  initial: EventForm;
  calendars: ViewCalendar[];
  saving: boolean;
  onSave(form: EventForm): void;
  onCancel(): void;
}) {
  const [form, setForm] = useState(props.initial);
  const id = useId();
  const existing = form.resourceId !== undefined;
  const writable = props.calendars.filter((c) => !c.readOnly);
  const choices = existing ? props.calendars.filter((c) => c.id === form.calendarId) : writable;
  const { saving } = props;
  const set = (change: Partial<EventForm>) => setForm((f) => ({ ...f, ...change }));
  const field = (name: string) => `${id}-${name}`;
  return (
    <aside className="agenda-panel" aria-label={existing ? T.editExisting : T.editNew}>
      <div className="agenda-panel-kicker">
        <span>{existing ? T.editExisting : T.editNew}</span>
        <button
          type="button"
          className="agenda-icon-button"
          aria-label={T.cancel}
          title={T.cancel}
          disabled={saving}
          onClick={props.onCancel}
        >
          <X size={16} aria-hidden />
        </button>
      </div>
      <form
        className="agenda-form"
        onSubmit={(event) => {
          event.preventDefault();
          if (form.title.trim() === "" || form.start === "" || form.end === "") return;
          props.onSave(form);
        }}
      >
        <label htmlFor={field("calendar")}>{T.calendar}</label>
        <select
          id={field("calendar")}
          value={form.calendarId}
          disabled={saving || existing}
          onChange={(event) => set({ calendarId: event.target.value })}
        >
          {choices.map((c) => (
            <option key={c.id} value={c.id}>
              {calendarDisplayName(c.name, c.shared)}
            </option>
          ))}
        </select>
        <label htmlFor={field("title")}>{T.title}</label>
        <input
          id={field("title")}
          value={form.title}
          required
          maxLength={TITLE_MAX}
          disabled={saving}
          autoFocus
          onChange={(event) => set({ title: event.target.value })}
        />
        <label className="agenda-form-check">
          <input
            type="checkbox"
            checked={form.allDay}
            disabled={saving}
            onChange={(event) => setForm((f) => toggleAllDay(f, event.target.checked))}
          />
          {T.allDay}
        </label>
        <label htmlFor={field("start")}>{T.start}</label>
        <input
          id={field("start")}
          type={form.allDay ? "date" : "datetime-local"}
          value={form.start}
          required
          disabled={saving}
          onChange={(event) => set({ start: event.target.value })}
        />
        <label htmlFor={field("end")}>{T.end}</label>
        <input
          id={field("end")}
          type={form.allDay ? "date" : "datetime-local"}
          value={form.end}
          required
          disabled={saving}
          onChange={(event) => set({ end: event.target.value })}
        />
        <label htmlFor={field("location")}>{T.location}</label>
        <input
          id={field("location")}
          value={form.location}
          maxLength={LOCATION_MAX}
          disabled={saving}
          onChange={(event) => set({ location: event.target.value })}
        />
        <label htmlFor={field("memo")}>{T.memo}</label>
        <textarea
          id={field("memo")}
          rows={5}
          value={form.memo}
          maxLength={MEMO_MAX}
          disabled={saving}
          onChange={(event) => set({ memo: event.target.value })}
        />
        {existing ? <p className="kit-muted">{T.seriesNote}</p> : null}
        <div className="agenda-panel-actions">
          <button type="submit" className="kit-button kit-button-primary" disabled={saving}>
            {saving ? T.saving : T.save}
          </button>
          <button type="button" className="kit-button" disabled={saving} onClick={props.onCancel}>
            {T.cancel}
          </button>
        </div>
      </form>
    </aside>
  );
}
