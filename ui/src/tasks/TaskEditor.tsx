// The detail column's editor: a new task, or the selected one (read only when it cannot be
// changed). Its parent gives it a new key whenever another task is chosen or the task's etag
// changes, so it starts over from the task's values.
import { Lock } from "lucide-react";
import { useId, useState } from "react";
import { shortcutLabel } from "../platform";
import { tasksTexts as T } from "../texts/tasks";
import { NOTES_MAX, TITLE_MAX, draftDue, draftOf, draftValid, sameDraft, type Task, type TaskList } from "./model";
import type { TasksStore } from "./tasksStore";

export const EDITOR_TITLE_ID = "tasks-editor-title";

export interface TaskEditorProps {
  store: TasksStore;
  task: Task | undefined;
  // For a new task: the lists it may go to, the first chosen.
  writableLists: TaskList[];
  listName: string;
  newListKey: string;
  onClose(): void;
}

export function TaskEditor({ store, task, writableLists, listName, newListKey, onClose }: TaskEditorProps) {
  const [initial] = useState(() => draftOf(task, newListKey, new Date()));
  const [draft, setDraft] = useState(initial);
  const [saving, setSaving] = useState(false);
  const ids = useId();
  const editable = task ? task.editable : true;
  const changed = !task || !sameDraft(draft, initial);
  const canSave = editable && changed && draftValid(draft) && !saving;
  const change = (patch: Partial<typeof draft>) => setDraft((d) => ({ ...d, ...patch }));

  const save = async () => {
    if (!canSave) return;
    setSaving(true);
    try {
      await store.saveEditor(task, draft.listKey, {
        title: draft.title.trim(),
        notes: draft.notes,
        completed: draft.completed,
        ...draftDue(draft),
      });
    } finally {
      setSaving(false);
    }
  };
  const cancel = () => {
    if (!task) onClose();
    else setDraft(initial);
  };
  const onKeyDown = (event: React.KeyboardEvent) => {
    if ((event.metaKey || event.ctrlKey) && (event.key === "Enter" || event.key.toLowerCase() === "s")) {
      event.preventDefault();
      void save();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      cancel();
    }
  };

  const mode = !task ? T.modeCreate : editable ? T.modeEdit : T.modeView;
  const id = (name: string) => `${ids}-${name}`;
  return (
    <form
      className="tasks-editor"
      aria-label={T.editorLabel}
      onKeyDown={onKeyDown}
      onSubmit={(e) => {
        e.preventDefault();
        void save();
      }}
    >
      <p className="tasks-kicker">
        {task ? listName : T.newTask} · {mode}
      </p>
      {!editable ? (
        <p className="tasks-blocked">
          <Lock size={14} aria-hidden="true" /> {task?.blockReason || T.blockedDefault}
        </p>
      ) : null}
      <fieldset disabled={!editable} className="tasks-editor-fields">
        <label htmlFor={EDITOR_TITLE_ID}>{T.title}</label>
        <input
          id={EDITOR_TITLE_ID}
          required
          maxLength={TITLE_MAX}
          value={draft.title}
          autoFocus={!task}
          onChange={(e) => change({ title: e.target.value })}
        />
        <label htmlFor={id("notes")}>{T.notes}</label>
        <textarea
          id={id("notes")}
          rows={5}
          maxLength={NOTES_MAX}
          value={draft.notes}
          onChange={(e) => change({ notes: e.target.value })}
        />
        <label className="tasks-check">
          <input type="checkbox" checked={draft.hasDue} onChange={(e) => change({ hasDue: e.target.checked })} />
          {T.dueCheck}
        </label>
        {draft.hasDue ? (
          <>
            <input
              type="date"
              aria-label={T.dueDate}
              value={draft.date}
              onChange={(e) => change({ date: e.target.value })}
            />
            <label className="tasks-check">
              <input type="checkbox" checked={draft.hasTime} onChange={(e) => change({ hasTime: e.target.checked })} />
              {T.dueTimeCheck}
            </label>
            {draft.hasTime ? (
              <input
                type="time"
                aria-label={T.dueTime}
                value={draft.time}
                onChange={(e) => change({ time: e.target.value })}
              />
            ) : null}
          </>
        ) : null}
        {!task && writableLists.length > 1 ? (
          <>
            <label htmlFor={id("list")}>{T.list}</label>
            <select id={id("list")} value={draft.listKey} onChange={(e) => change({ listKey: e.target.value })}>
              {writableLists.map((l) => (
                <option key={l.key} value={l.key}>
                  {l.name}
                </option>
              ))}
            </select>
          </>
        ) : null}
        <label className="tasks-check">
          <input type="checkbox" checked={draft.completed} onChange={(e) => change({ completed: e.target.checked })} />
          {T.done}
        </label>
      </fieldset>
      {editable ? (
        <>
          <div className="tasks-editor-actions">
            <button
              type="submit"
              className="kit-button kit-button-primary"
              disabled={!canSave}
              title={shortcutLabel(T.saveTooltip)}
            >
              {saving ? T.saving : task ? T.save : T.create}
            </button>
            <button
              type="button"
              className="kit-button"
              disabled={!!task && !changed}
              title={T.cancelTooltip}
              onClick={cancel}
            >
              {T.cancel}
            </button>
            {task ? (
              <button type="button" className="kit-button" onClick={() => void store.deleteTask(task)}>
                {T.deleteEllipsis}
              </button>
            ) : null}
          </div>
          <p className="kit-muted tasks-hint">{T.editorHint}</p>
        </>
      ) : null}
    </form>
  );
}
