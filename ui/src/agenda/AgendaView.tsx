// The main window's agenda: the week or month of every shown calendar, read through the DAV
// driver for exactly the displayed period, with selection, copying, the editor and deletions.
import { addDays } from "date-fns";
import { RefreshCw } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { errorText } from "../bridge/bridge";
import type { DavDriver } from "../dav/driver";
import { Dialog } from "../kit/Dialog";
import { Alert } from "../kit/Feedback";
import { isTypingTarget } from "../kit/focus";
import { Menu, type MenuItem } from "../kit/Menu";
import type { MainState } from "../main/mainState";
import type { MainViewProps } from "../main/viewProps";
import { PREF_KEYS, agendaSectionKey, readPref, writePref } from "../prefs/storage";
import { useStore } from "../prefs/store";
import { fill, plural } from "../texts/format";
import { agendaTexts as T } from "../texts/agenda";
import {
  belongsTo,
  dayKey,
  dayPart,
  hourRange,
  isWeekendDay,
  isoWeek,
  monthGrid,
  monthYearText,
  movePeriod,
  parseDay,
  periodOf,
  startOfToday,
  systemTimeZone,
  weekDays,
  weekHeading,
  weekStart,
  type ViewMode,
} from "./dates";
import { EventDetail, EventEditor, SelectionPanel } from "./EventPanels";
import {
  NO_SELECTION,
  clickSelection,
  copyText,
  deleteQuestion,
  deleteToast,
  deletionEntries,
  duplicateForm,
  editForm,
  eventKey,
  eventsByDay,
  firstWritable,
  formToWrite,
  isDeletable,
  newForm,
  searchAndMerge,
  selectableList,
  uniqueDeletable,
  visibleEvents,
  type AgendaEvent,
  type EventForm,
  type Selection,
  type Visibility,
} from "./logic";
import { MonthGrid } from "./MonthGrid";
import { SidePanel } from "./SidePanel";
import { WeekGrid } from "./WeekGrid";

const REFRESH_MS = 300_000;
const CLOCK_MS = 60_000;

export function AgendaView(props: MainViewProps) {
  return props.dav ? <Agenda main={props.main} appearance={props.appearance} dav={props.dav} /> : null;
}

function initialAnchor(main: MainState): Date {
  const seed = main.initialSelection.get();
  return seed && "day" in seed ? parseDay(seed.day) : startOfToday();
}

function readVisibility(): Visibility {
  const v = readPref(PREF_KEYS.agendaVisibility, {});
  if (!v || typeof v !== "object" || Array.isArray(v)) return {};
  return Object.fromEntries(Object.entries(v).filter((e): e is [string, boolean] => typeof e[1] === "boolean"));
}

// One hour of the grid: 54 pixels at display level 0.
export function hourHeightAt(level: number): number {
  return Math.round((54 * (15 + level)) / 15);
}

async function writeClipboard(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    const area = document.createElement("textarea");
    area.value = text;
    document.body.append(area);
    area.select();
    if (typeof document.execCommand === "function") document.execCommand("copy");
    area.remove();
  }
}

function Agenda({ main, appearance, dav }: MainViewProps & { dav: DavDriver }) {
  const s = useStore(dav.state);
  const accounts = useStore(main.accounts);
  const level = useStore(appearance).displayLevel;
  const [mode, setMode] = useState<ViewMode>("week");
  const [anchor, setAnchor] = useState<Date>(() => initialAnchor(main));
  const [showWeekend, setShowWeekend] = useState(() => readPref(PREF_KEYS.agendaShowWeekend, true) !== false);
  const [visibility, setVisibility] = useState<Visibility>(readVisibility);
  const [sharedOpen, setSharedOpen] = useState(() => readPref(agendaSectionKey(T.shared), true) !== false);
  const [search, setSearch] = useState("");
  const [selection, setSelection] = useState<Selection>(NO_SELECTION);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const [asked, setAsked] = useState<AgendaEvent[] | null>(null);
  const [form, setForm] = useState<{ form: EventForm; serial: number } | null>(null);
  const [busy, setBusy] = useState(false);
  const [now, setNow] = useState(() => new Date());
  const [extension, setExtension] = useState<{ week: string; before: number; after: number } | null>(null);

  const anchorKey = dayKey(anchor);
  const period = useMemo(() => periodOf(mode, parseDay(anchorKey)), [mode, anchorKey]);

  // On show, on a change of period or of the account list, and every 300 s while shown.
  useEffect(() => {
    void dav.refreshCalendars(period.start, period.end);
    const timer = setInterval(() => void dav.refreshCalendars(period.start, period.end), REFRESH_MS);
    return () => clearInterval(timer);
  }, [dav, period.start, period.end, accounts]);

  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);

  const days = useMemo(() => {
    const a = parseDay(anchorKey);
    return mode === "week" ? weekDays(a, showWeekend) : monthGrid(a);
  }, [mode, anchorKey, showWeekend]);
  const keys = useMemo(() => days.map(dayKey), [days]);
  const visible = useMemo(() => visibleEvents(s.events, s.calendars, visibility), [s.events, s.calendars, visibility]);
  const shown = useMemo(() => searchAndMerge(visible, search), [visible, search]);
  // Only the shown days: events of the period just left stay in the driver until the answer
  // for the new one arrives.
  const selectable = useMemo(() => selectableList(shown, keys), [shown, keys]);
  const byId = useMemo(() => new Map(shown.map((e) => [eventKey(e), e])), [shown]);
  const byDay = useMemo(() => (mode === "month" ? eventsByDay(shown, keys) : new Map()), [mode, shown, keys]);

  const weekId = dayKey(weekStart(anchor));
  const range = useMemo(() => {
    const parts = [];
    if (mode === "week")
      for (const e of visible) {
        if (e.allDay) continue;
        for (const d of keys) {
          const p = dayPart(e, d);
          if (p) parts.push(p);
        }
      }
    const base = hourRange(parts);
    const ext = extension?.week === weekId ? extension : null;
    return { first: Math.max(0, base.first - (ext?.before ?? 0)), last: Math.min(24, base.last + (ext?.after ?? 0)) };
  }, [mode, visible, keys, extension, weekId]);

  // Events that leave the selectable list leave a selection of several.
  useEffect(() => {
    setSelection((cur) => {
      if (cur.ids.length < 2) return cur;
      const present = new Set(selectable.map(eventKey));
      const kept = cur.ids.filter((id) => present.has(id));
      return kept.length === cur.ids.length ? cur : { ids: kept, anchor: cur.anchor };
    });
  }, [selectable]);

  const selected = selection.ids.map((id) => byId.get(id)).filter((e): e is AgendaEvent => e !== undefined);
  const detail = selection.ids.length === 1 ? selected[0] : undefined;
  const writable = firstWritable(s.calendars);
  const toast = (text: string) => main.showToast(text);

  const openForm = (f: EventForm) => {
    setSelection(NO_SELECTION);
    setForm((cur) => ({ form: f, serial: (cur?.serial ?? 0) + 1 }));
  };
  const createAt = (day: Date, hour: number) => {
    if (!writable) {
      toast(T.noWritableCalendar);
      return;
    }
    openForm(newForm(writable.id, day, hour));
  };
  const createNow = () => {
    let day = startOfToday();
    if (mode === "week" && !showWeekend && isWeekendDay(day)) day = addDays(day, day.getDay() === 6 ? -1 : -2);
    createAt(day, new Date().getHours());
  };
  const duplicate = (e: AgendaEvent) => {
    const f = duplicateForm(e, s.calendars);
    if (f) openForm(f);
    else toast(T.noWritableCalendar);
  };
  const edit = (e: AgendaEvent) => setForm((cur) => ({ form: editForm(e), serial: (cur?.serial ?? 0) + 1 }));
  const copy = (events: readonly AgendaEvent[]) => {
    void writeClipboard(copyText(events)).then(() => toast(T.copied));
  };
  const askDelete = (events: AgendaEvent[]) => {
    if (!events.some(isDeletable)) toast(T.allReadOnly);
    else setAsked(events);
  };

  const save = async (f: EventForm) => {
    const calendar = s.calendars.find((c) => c.id === f.calendarId);
    if (!calendar?.accountId) {
      toast(T.accountGone);
      return;
    }
    setBusy(true);
    try {
      await dav.saveEvent(calendar.accountId, formToWrite(f, systemTimeZone()), period.start, period.end);
      setForm(null);
      setSelection(NO_SELECTION);
      toast(T.saved);
    } catch (error) {
      toast(errorText(error));
    } finally {
      setBusy(false);
    }
  };

  const confirmDelete = async () => {
    if (!asked) return;
    setBusy(true);
    try {
      const result = await dav.deleteEvents(deletionEntries(asked), period.start, period.end);
      setSelection(NO_SELECTION);
      toast(deleteToast(result, uniqueDeletable(asked)));
    } catch (error) {
      toast(errorText(error));
    } finally {
      setAsked(null);
      setBusy(false);
    }
  };

  const move = (delta: 1 | -1) => setAnchor((a) => movePeriod(mode, a, delta));
  const goToday = () => setAnchor(startOfToday());
  const toggleWeekend = () => {
    const next = !showWeekend;
    setShowWeekend(next);
    writePref(PREF_KEYS.agendaShowWeekend, next);
    if (!next && detail && !weekDays(anchor, false).some((d) => belongsTo(detail, dayKey(d))))
      setSelection(NO_SELECTION);
  };
  const changeVisibility = (change: Visibility) => {
    const next = { ...visibility, ...change };
    setVisibility(next);
    writePref(PREF_KEYS.agendaVisibility, next);
  };
  const changeSharedOpen = (open: boolean) => {
    setSharedOpen(open);
    writePref(agendaSectionKey(T.shared), open);
  };
  const extend = (side: "before" | "after") =>
    setExtension((cur) => {
      const base = cur?.week === weekId ? cur : { week: weekId, before: 0, after: 0 };
      return { ...base, [side]: base[side] + 1 };
    });

  const handlers = {
    selected: new Set(selection.ids),
    onSelect(e: AgendaEvent, mods: { toggle: boolean; range: boolean }) {
      setSelection((cur) => clickSelection(cur, eventKey(e), mods, selectable));
    },
    onMenu(e: AgendaEvent, at: { x: number; y: number }) {
      const key = eventKey(e);
      if (!selection.ids.includes(key)) setSelection({ ids: [key], anchor: key });
      setMenu(at);
    },
  };

  // The view's keys, while no menu, question or editor is open and no field has the focus.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (menu || asked || form || event.defaultPrevented || isTypingTarget(event.target)) return;
      const mod = event.metaKey || event.ctrlKey;
      if (mod && !event.altKey && event.key.toLowerCase() === "a") {
        event.preventDefault();
        setSelection({ ids: selectable.map(eventKey), anchor: null });
        return;
      }
      if (mod || event.altKey) return;
      const actions: Record<string, () => void> = {
        ArrowLeft: () => move(-1),
        ArrowRight: () => move(1),
        t: goToday,
        T: goToday,
        w: () => setMode("week"),
        m: () => setMode("month"),
        Escape: () => setSelection(NO_SELECTION),
        Backspace: () => {
          if (selected.length > 1) askDelete(selected);
          else if (detail) askDelete([detail]);
        },
      };
      actions.Delete = actions.Backspace ?? (() => undefined);
      const action = actions[event.key];
      if (!action) return;
      event.preventDefault();
      action();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const severalSelected = selected.length > 1;
  const kicker =
    (mode === "week" ? fill(T.weekKicker, { n: isoWeek(anchor) }) : T.monthKicker) +
    (search.trim() !== "" ? plural(T.results, selectable.length, { n: selectable.length }) : "") +
    (severalSelected ? fill(T.selectedCount, { n: selected.length }) : "");
  const heading = mode === "week" ? weekHeading(days) : monthYearText(anchor);

  const menuItems: MenuItem[] = (() => {
    if (selected.length === 1 && selected[0]) {
      const e = selected[0];
      return [
        { id: "open", label: T.openDetails },
        {
          id: "edit",
          label: T.edit,
          disabled: !(e.source === "caldav" && !e.readOnly),
          ...(e.readOnly ? { hint: T.calendarReadOnly } : {}),
        },
        { id: "duplicate", label: T.duplicate, disabled: !writable, ...(writable ? {} : { hint: T.noWritable }) },
        { id: "copy", label: T.copy },
        {
          id: "delete",
          label: T.deleteOne,
          danger: true,
          separatorBefore: true,
          disabled: !isDeletable(e),
          ...(isDeletable(e) ? {} : { hint: T.calendarReadOnly }),
        },
      ];
    }
    const n = selected.filter(isDeletable).length;
    return [
      { id: "copy", label: T.copy },
      { id: "move", label: T.move, disabled: true, shortcut: T.moveUnavailable, hint: T.moveHint },
      {
        id: "delete",
        label: fill(T.deleteMany, { n }),
        danger: true,
        separatorBefore: true,
        disabled: n === 0,
        ...(n === 0 ? { hint: T.calendarReadOnly } : {}),
      },
    ];
  })();
  const chooseMenu = (id: string) => {
    const one = selected.length === 1 ? selected[0] : undefined;
    if (id === "copy") copy(selected);
    else if (id === "delete") askDelete(selected);
    else if (one && id === "edit") edit(one);
    else if (one && id === "duplicate") duplicate(one);
  };

  const question = asked ? deleteQuestion(asked) : null;
  const highlighted = new Set(mode === "week" ? weekDays(anchor, true).map(dayKey) : []);

  return (
    <div className="agenda-view">
      <header className="agenda-toolbar" data-drag-region>
        <div className="agenda-titles" data-drag-region>
          <p className="agenda-kicker">{kicker}</p>
          <h1 className="agenda-heading">{heading}</h1>
        </div>
        <input
          type="search"
          className="agenda-search"
          placeholder={T.search}
          aria-label={T.search}
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        <div className="segmented" role="group" aria-label={T.display}>
          <button type="button" aria-pressed={mode === "week"} onClick={() => setMode("week")}>
            {T.week}
          </button>
          <button type="button" aria-pressed={mode === "month"} onClick={() => setMode("month")}>
            {T.month}
          </button>
        </div>
        {mode === "week" ? (
          <button
            type="button"
            className="kit-button"
            aria-pressed={showWeekend}
            title={showWeekend ? T.hideWeekend : T.showWeekend}
            onClick={toggleWeekend}
          >
            {T.weekend}
          </button>
        ) : null}
        <button type="button" className="kit-button" onClick={() => move(-1)}>
          {mode === "week" ? T.previousWeek : T.previousMonth}
        </button>
        <button type="button" className="kit-button" title={T.todayHint} onClick={goToday}>
          {T.today}
        </button>
        <button type="button" className="kit-button" onClick={() => move(1)}>
          {mode === "week" ? T.nextWeek : T.nextMonth}
        </button>
        <button type="button" className="kit-button kit-button-primary" disabled={!writable} onClick={createNow}>
          {T.newEvent}
        </button>
        <button
          type="button"
          className="kit-button"
          aria-label={T.sync}
          title={T.sync}
          disabled={s.loading}
          onClick={() => void dav.refreshCalendars(period.start, period.end)}
        >
          <RefreshCw size={16} aria-hidden />
        </button>
      </header>
      <div className="agenda-status">
        {s.errors.length > 0 ? <Alert>{s.errors.join(" ")}</Alert> : null}
        {s.loading ? <p className="kit-muted">{T.syncing}</p> : null}
        {!s.loading && s.calendars.length === 0 ? <p className="kit-muted">{T.noCalendar}</p> : null}
      </div>
      <div className="agenda-body">
        <SidePanel
          anchor={anchor}
          highlighted={highlighted}
          todayKey={dayKey(now)}
          calendars={s.calendars}
          visibility={visibility}
          sharedOpen={sharedOpen}
          onPickDay={setAnchor}
          onVisibility={changeVisibility}
          onSharedOpen={changeSharedOpen}
        />
        <section className="agenda-main" aria-label={heading}>
          {mode === "week" ? (
            <WeekGrid
              {...handlers}
              days={days}
              shown={shown}
              calendars={s.calendars}
              range={range}
              hourHeight={hourHeightAt(level)}
              now={now}
              onCreateAt={createAt}
              onShowEarlier={() => extend("before")}
              onShowLater={() => extend("after")}
            />
          ) : (
            <MonthGrid
              {...handlers}
              days={days}
              month={anchor.getMonth()}
              todayKey={dayKey(now)}
              byDay={byDay}
              calendars={s.calendars}
              onOpenWeek={(d) => {
                setAnchor(d);
                setMode("week");
              }}
            />
          )}
        </section>
        {form ? (
          <EventEditor
            key={form.serial}
            initial={form.form}
            calendars={s.calendars}
            saving={busy}
            onSave={(f) => void save(f)}
            onCancel={() => setForm(null)}
          />
        ) : detail ? (
          <EventDetail
            event={detail}
            calendars={s.calendars}
            busy={busy}
            onClose={() => setSelection(NO_SELECTION)}
            onEdit={() => edit(detail)}
            onDelete={() => askDelete([detail])}
          />
        ) : severalSelected ? (
          <SelectionPanel
            count={selected.length}
            busy={busy}
            onCopy={() => copy(selected)}
            onDelete={() => askDelete(selected)}
            onClear={() => setSelection(NO_SELECTION)}
          />
        ) : null}
      </div>
      {menu ? (
        <Menu
          label={T.menuLabel}
          items={menuItems}
          position={menu}
          onChoose={chooseMenu}
          onClose={() => setMenu(null)}
        />
      ) : null}
      {question ? (
        <Dialog
          title={question.title}
          role="alertdialog"
          onCancel={() => {
            if (!busy) setAsked(null);
          }}
          actions={
            <>
              <button type="button" className="kit-button" disabled={busy} onClick={() => setAsked(null)}>
                {T.cancel}
              </button>
              <button
                type="button"
                className="kit-button kit-button-danger"
                data-autofocus
                disabled={busy}
                onClick={() => void confirmDelete()}
              >
                {busy ? T.deleting : T.delete}
              </button>
            </>
          }
        >
          <p>{question.text}</p>
          {question.seriesWarning ? <p>{T.seriesWarning}</p> : null}
          {question.skipped ? <p className="kit-muted">{question.skipped}</p> : null}
        </Dialog>
      ) : null}
    </div>
  );
}
