// The main window's "tasks" view: the lists column, the task list with its quick add and status
// line, and the detail column with the editor. The model lives outside React, one per window,
// so switching views keeps what was read; its timers run while the view is shown.
import { AlertTriangle, Check, Eye, EyeOff, Lock, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { ConfirmDialog } from "../kit/Dialog";
import { EmptyState } from "../kit/Feedback";
import { Menu, type MenuItem } from "../kit/Menu";
import { isMenuKey, isTypingTarget } from "../kit/focus";
import { AccountNotice } from "../main/AccountNotice";
import type { MainState } from "../main/mainState";
import type { MainViewProps } from "../main/viewProps";
import { shortcutLabel } from "../platform";
import { useStore } from "../prefs/store";
import { commonTexts } from "../texts/common";
import { fill } from "../texts/format";
import { tasksTexts as T } from "../texts/tasks";
import { EDITOR_TITLE_ID, TaskEditor } from "./TaskEditor";
import {
  ALL,
  TITLE_MAX,
  dueText,
  isOpen,
  isOverdue,
  listTasks,
  quickAddPlaceholder,
  syncedAtText,
  targetList,
  type Task,
  type TaskList,
} from "./model";
import { createTasksStore, type TasksStore } from "./tasksStore";

const stores = new WeakMap<MainState, TasksStore>();

export function tasksStoreFor(main: MainState): TasksStore {
  let store = stores.get(main);
  if (!store) {
    store = createTasksStore({ notify: (text) => main.showToast(text) });
    stores.set(main, store);
  }
  return store;
}

export function TasksView({ main }: MainViewProps) {
  const [store] = useState(() => tasksStoreFor(main));
  const accounts = useStore(main.accounts);
  const enabled = accounts.kind === "loaded" ? accounts.accounts.filter((a) => a.caldav.enabled) : [];

  useEffect(() => store.start(), [store]);
  useEffect(() => {
    if (accounts.kind !== "loaded") return;
    store.setAccounts(
      accounts.accounts.filter((a) => a.caldav.enabled).map((a) => ({ id: a.id, name: a.displayName || a.email })),
    );
  }, [store, accounts]);

  if (accounts.kind !== "loaded")
    return (
      <div className="tasks-view tasks-notice">
        <AccountNotice
          state={accounts}
          onRetry={() => void main.loadAccounts()}
          onOpenSettings={() => main.navigate("settings")}
        />
      </div>
    );
  if (enabled.length === 0)
    return (
      <div className="tasks-view tasks-notice">
        <EmptyState title={T.noAccountTitle} text={T.noAccountText}>
          <button type="button" className="kit-button kit-button-primary" onClick={() => main.navigate("settings")}>
            {T.openSettings}
          </button>
        </EmptyState>
      </div>
    );
  return <TasksScreen store={store} />;
}

// The current time, renewed every minute so that due texts and overdue marks follow the clock.
function useNow(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), 60_000);
    return () => clearInterval(timer);
  }, []);
  return now;
}

function TasksScreen({ store }: { store: TasksStore }) {
  const s = useStore(store.state);
  const lists = store.lists();
  const tasks = store.tasks();
  const now = useNow();
  const listing = listTasks(tasks, s.selectedList, s.hidden, s.search);
  const shown = s.showDone ? [...listing.open, ...listing.done] : listing.open;
  const chosen = lists.find((l) => l.key === s.selectedList);
  const visibleLists = lists.filter((l) => !s.hidden.has(l.key));
  const anySyncing = s.accounts.some((a) => s.perAccount[a.id]?.syncing);
  const discovered = s.accounts.some((a) => s.perAccount[a.id]?.snapshot?.discovered);
  const firstError = s.accounts.map((a) => s.perAccount[a.id]?.error).find((e) => e);
  const target = targetList(lists, s.selectedList, s.hidden);
  const writable = lists.filter((l) => !l.readOnly);
  const newListKey = (target ?? writable[0])?.key;
  const selected = s.selectedTask ? tasks.find((t) => t.key === s.selectedTask) : undefined;
  const listBox = useRef<HTMLDivElement>(null);
  const [menu, setMenu] = useState<{ task: Task; at: { x: number; y: number } } | null>(null);

  const status: { text: string; alert: boolean } | undefined = s.offline
    ? { text: s.offline, alert: true }
    : firstError
      ? { text: firstError, alert: true }
      : anySyncing
        ? { text: T.syncing, alert: false }
        : (() => {
            const text = syncedAtText(s.accounts.map((a) => s.perAccount[a.id]?.snapshot?.syncedAt));
            return text ? { text, alert: false } : undefined;
          })();

  // After the commit that shows the editor and after a closing menu gives the focus back. Not an
  // animation frame: a window that draws nothing may run those much later, over what the user
  // focused meanwhile.
  const focusTitle = () => setTimeout(() => document.getElementById(EDITOR_TITLE_ID)?.focus(), 0);
  const select = (task: Task) => {
    store.selectTask(task.key);
    const row = document.getElementById(rowId(task));
    row?.scrollIntoView?.({ block: "nearest" });
  };
  const openMenu = (task: Task, at: { x: number; y: number }) => setMenu({ task, at });

  const onListKey = (event: React.KeyboardEvent<HTMLDivElement>) => {
    // Fields and the buttons inside the list handle their own keys.
    if (isTypingTarget(event.target) || (event.target as HTMLElement).tagName === "BUTTON") return;
    const at = shown.findIndex((t) => t.key === s.selectedTask);
    const current = shown[at];
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const next =
        at < 0 ? shown[0] : shown[Math.max(0, Math.min(shown.length - 1, at + (event.key === "ArrowDown" ? 1 : -1)))];
      if (next) select(next);
    } else if (event.key === " " && current) {
      event.preventDefault();
      void store.tickOff(current);
    } else if (event.key === "Enter" && current) {
      event.preventDefault();
      focusTitle();
    } else if ((event.key === "Backspace" || event.key === "Delete") && current) {
      event.preventDefault();
      void store.deleteTask(current);
    } else if (isMenuKey(event) && current) {
      event.preventDefault();
      const rect = document.getElementById(rowId(current))?.getBoundingClientRect();
      openMenu(current, { x: (rect?.left ?? 0) + 8, y: rect?.bottom ?? 0 });
    }
  };

  const menuItems = (task: Task): MenuItem[] => {
    const hint = task.editable ? undefined : task.blockReason || T.menuBlockedDefault;
    return [
      {
        id: "toggle",
        label: isOpen(task) ? T.menuMarkDone : T.menuMarkOpen,
        shortcut: shortcutLabel(T.shortcutSpace),
        disabled: !task.editable,
        hint,
      },
      { id: "edit", label: T.menuEdit, shortcut: shortcutLabel(T.shortcutEnter) },
      {
        id: "delete",
        label: T.menuDelete,
        shortcut: shortcutLabel(T.shortcutDelete),
        danger: true,
        disabled: !task.editable,
        hint,
        separatorBefore: true,
      },
    ];
  };
  const chooseMenu = (task: Task, id: string) => {
    if (id === "toggle") void store.tickOff(task);
    else if (id === "edit") {
      store.selectTask(task.key);
      focusTitle();
    } else if (id === "delete") void store.deleteTask(task);
  };

  const row = (task: Task) => (
    <TaskRow
      key={task.key}
      task={task}
      now={now}
      selected={task.key === s.selectedTask}
      list={s.selectedList === ALL && visibleLists.length > 1 ? lists.find((l) => l.key === task.listKey) : undefined}
      onSelect={() => {
        store.selectTask(task.key);
        listBox.current?.focus();
      }}
      onTick={() => void store.tickOff(task)}
      onMenu={(at) => {
        store.selectTask(task.key);
        openMenu(task, at);
      }}
    />
  );

  return (
    <div className="tasks-view">
      <ListsColumn store={store} lists={lists} discovered={discovered} />
      <section className="tasks-main" aria-label={T.tasksLabel}>
        <header className="tasks-header">
          <div>
            <p className="tasks-kicker">
              {T.kicker} · {fill(T.openCount, { n: listing.openCount })}
            </p>
            <h1 className="tasks-heading">{chosen ? chosen.name : T.allTasks}</h1>
          </div>
          <div className="tasks-tools">
            <input
              type="search"
              className="tasks-search"
              aria-label={T.search}
              placeholder={T.search}
              value={s.search}
              onChange={(e) => store.setSearch(e.target.value)}
            />
            <button
              type="button"
              className="kit-button kit-button-primary"
              disabled={!newListKey}
              onClick={() => {
                store.startCreating();
              }}
            >
              {T.newTask}
            </button>
            <button
              type="button"
              className="kit-button"
              aria-pressed={s.showDone}
              onClick={() => store.setShowDone(!s.showDone)}
            >
              {s.showDone ? T.hideDone : T.showDone}
            </button>
            <button type="button" className="kit-button" disabled={anySyncing} onClick={() => void store.syncAll(true)}>
              <RefreshCw size={14} aria-hidden="true" /> {T.sync}
            </button>
          </div>
        </header>
        <div className="tasks-status">
          {status ? (
            <p role={status.alert ? "alert" : "status"} className={status.alert ? "kit-alert" : "kit-muted"}>
              {status.text}
            </p>
          ) : null}
        </div>
        <QuickAdd store={store} placeholder={quickAddPlaceholder(lists, s.selectedList, s.hidden)} disabled={!target} />
        <div className="tasks-area">
          {!discovered && tasks.length === 0 ? (
            anySyncing ? (
              <EmptyState title={T.loadingTitle} text={T.loadingText} />
            ) : (
              <EmptyState title={T.unavailableTitle} text={firstError ?? T.unavailableText} />
            )
          ) : (
            <div
              ref={listBox}
              role="listbox"
              aria-label={T.tasksLabel}
              tabIndex={0}
              className="tasks-list"
              aria-activedescendant={selected && shown.includes(selected) ? rowId(selected) : undefined}
              onKeyDown={onListKey}
            >
              {listing.open.map(row)}
              {listing.open.length === 0 ? (
                s.search.trim() !== "" ? (
                  <EmptyState title={T.noResultTitle} text={fill(T.noResultText, { search: s.search })} />
                ) : (
                  <EmptyState title={T.nothingTitle} />
                )
              ) : null}
              {listing.done.length > 0 ? (
                <button
                  type="button"
                  className="tasks-done-heading"
                  aria-expanded={s.showDone}
                  onClick={() => store.setShowDone(!s.showDone)}
                >
                  {T.doneHeading} <span className="tasks-count">{listing.done.length}</span>
                </button>
              ) : null}
              {s.showDone ? listing.done.map(row) : null}
            </div>
          )}
        </div>
      </section>
      <aside className="tasks-detail">
        {s.creating && newListKey ? (
          <TaskEditor
            key="new"
            store={store}
            task={undefined}
            writableLists={writable}
            listName={T.newTask}
            newListKey={newListKey}
            onClose={() => store.stopCreating()}
          />
        ) : selected ? (
          <TaskEditor
            key={`${selected.key}\n${selected.etag}`}
            store={store}
            task={selected}
            writableLists={writable}
            listName={lists.find((l) => l.key === selected.listKey)?.name ?? ""}
            newListKey={selected.listKey}
            onClose={() => store.selectTask(null)}
          />
        ) : (
          <EmptyState title={T.noSelectionTitle} text={T.noSelectionText} />
        )}
      </aside>
      {menu ? (
        <Menu
          label={T.menuLabel}
          items={menuItems(menu.task)}
          position={menu.at}
          onClose={() => setMenu(null)}
          onChoose={(id) => chooseMenu(menu.task, id)}
        />
      ) : null}
      {s.question ? (
        <ConfirmDialog
          title={s.question.title}
          text={s.question.text}
          cancelLabel={commonTexts.cancel}
          confirmLabel={s.question.confirm}
          danger={s.question.danger}
          onCancel={() => store.answer(false)}
          onConfirm={() => store.answer(true)}
        />
      ) : null}
    </div>
  );
}

const rowId = (task: Task) => `task-${task.key.replace(/[^A-Za-z0-9_-]/g, "_")}`;

interface TaskRowProps {
  task: Task;
  now: Date;
  selected: boolean;
  list: TaskList | undefined;
  onSelect(): void;
  onTick(): void;
  onMenu(at: { x: number; y: number }): void;
}

function TaskRow({ task, now, selected, list, onSelect, onTick, onMenu }: TaskRowProps) {
  const title = task.title || T.untitled;
  const done = !isOpen(task);
  const due = dueText(task.due, now);
  const overdue = isOverdue(task, now);
  const notes = !due && !list && task.notes ? task.notes : undefined;
  const second = due || task.cancelled || list || !task.editable || notes;
  return (
    <div
      id={rowId(task)}
      role="option"
      aria-selected={selected}
      className={`tasks-row${done ? " tasks-row-done" : ""}`}
      onClick={onSelect}
      onContextMenu={(e) => {
        e.preventDefault();
        onMenu({ x: e.clientX, y: e.clientY });
      }}
    >
      <button
        type="button"
        role="checkbox"
        tabIndex={-1}
        aria-checked={task.completed}
        aria-label={fill(task.completed ? T.markOpen : T.markDone, { title })}
        data-locked={task.editable ? undefined : ""}
        className="tasks-check-box"
        onClick={(e) => {
          e.stopPropagation();
          onTick();
        }}
      >
        {task.completed ? <Check size={14} aria-hidden="true" /> : null}
      </button>
      <div className="tasks-row-text">
        <span className="tasks-row-title">{title}</span>
        {second ? (
          <span className="tasks-row-meta">
            {due ? (
              <span className={overdue ? "tasks-due tasks-overdue" : "tasks-due"} data-overdue={overdue || undefined}>
                {due}
                {overdue ? <span className="tasks-sr-only"> ({T.overdue})</span> : null}
              </span>
            ) : null}
            {task.cancelled ? <span>{T.cancelled}</span> : null}
            {list ? (
              <span className="tasks-row-list">
                <span className="tasks-dot" style={{ background: list.color }} aria-hidden="true" />
                {list.name}
              </span>
            ) : null}
            {!task.editable ? <Lock size={12} role="img" aria-label={T.notEditable} /> : null}
            {notes ? <span className="tasks-row-notes">{notes}</span> : null}
          </span>
        ) : null}
      </div>
    </div>
  );
}

function ListsColumn({ store, lists, discovered }: { store: TasksStore; lists: TaskList[]; discovered: boolean }) {
  const s = useStore(store.state);
  const allCount = listTasks(store.tasks(), ALL, s.hidden, "").openCount;
  return (
    <nav className="tasks-lists" aria-label={T.listsHeading}>
      <h2 className="tasks-lists-heading">{T.listsHeading}</h2>
      <ul>
        <li className="tasks-list-line">
          <button
            type="button"
            className="tasks-list-choice"
            aria-current={s.selectedList === ALL || undefined}
            onClick={() => store.selectList(ALL)}
          >
            <span className="tasks-list-name">{T.all}</span>
            <span className="tasks-count">{allCount}</span>
          </button>
        </li>
        {lists.map((l) => {
          const hidden = s.hidden.has(l.key);
          return (
            <li key={l.key} className={`tasks-list-line${hidden ? " tasks-list-hidden" : ""}`}>
              <button
                type="button"
                className="tasks-list-choice"
                aria-current={s.selectedList === l.key || undefined}
                title={l.error ?? (l.readOnly ? T.listReadOnlyTooltip : undefined)}
                onClick={() => store.selectList(l.key)}
              >
                <span className="tasks-dot" style={{ background: l.color }} aria-hidden="true" />
                <span className="tasks-list-name">{l.name}</span>
                {hidden ? <span className="tasks-sr-only"> ({T.hiddenMark})</span> : null}
                {l.error ? (
                  <AlertTriangle size={13} role="img" aria-label={T.listError} />
                ) : l.readOnly ? (
                  <Lock size={13} role="img" aria-label={T.listReadOnly} />
                ) : null}
                <span className="tasks-count">{l.open}</span>
              </button>
              <button
                type="button"
                className="tasks-eye"
                title={hidden ? T.showInAllTooltip : T.hideFromAllTooltip}
                aria-label={fill(hidden ? T.showInAllLabel : T.hideFromAllLabel, { name: l.name })}
                onClick={() => store.toggleHidden(l.key)}
              >
                {hidden ? <EyeOff size={14} aria-hidden="true" /> : <Eye size={14} aria-hidden="true" />}
              </button>
            </li>
          );
        })}
      </ul>
      {discovered && lists.length === 0 ? <p className="kit-muted">{T.noLists}</p> : null}
      <p className="kit-muted tasks-lists-footer">{T.listsFooter}</p>
    </nav>
  );
}

function QuickAdd({ store, placeholder, disabled }: { store: TasksStore; placeholder: string; disabled: boolean }) {
  const [text, setText] = useState("");
  const [adding, setAdding] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  // The field is disabled while adding, which drops its focus: it comes back once enabled.
  const refocus = useRef(false);
  useEffect(() => {
    if (adding || !refocus.current) return;
    refocus.current = false;
    field.current?.focus();
  }, [adding]);
  const add = async () => {
    if (adding || text.trim() === "") return;
    refocus.current = document.activeElement === field.current;
    setAdding(true);
    try {
      if (await store.quickAdd(text)) setText("");
    } finally {
      setAdding(false);
    }
  };
  return (
    <form
      className="tasks-quick-add"
      onSubmit={(e) => {
        e.preventDefault();
        void add();
      }}
    >
      <input
        ref={field}
        aria-label={T.quickAddLabel}
        maxLength={TITLE_MAX}
        placeholder={placeholder}
        disabled={disabled || adding}
        value={text}
        onChange={(e) => setText(e.target.value)}
      />
      {text.trim() !== "" ? (
        <button type="submit" className="kit-button" disabled={disabled || adding}>
          {adding ? T.adding : T.add}
        </button>
      ) : null}
    </form>
  );
}
