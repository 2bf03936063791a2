// The tasks view's own model, outside React: each account's task snapshot read from the cache
// and synchronised (one run at a time per account, one more queued), the choices kept in local
// storage, the selection, the completions being written, and the writes with their questions
// when the server's copy changed or vanished. Every change is written on the server at once;
// nothing is queued.
import { errorCode, errorText } from "../bridge/bridge";
import { commandApi } from "../bridge/commands";
import { PREF_KEYS, readPref, readBooleanPref, readStringListPref, writePref } from "../prefs/storage";
import { createStore, type Store } from "../prefs/store";
import { fill } from "../texts/format";
import { tasksTexts as T } from "../texts/tasks";
import {
  ALL,
  listKey,
  listTasks,
  readSnapshot,
  targetList,
  toWriteFailure,
  withPending,
  type Task,
  type TaskList,
  type TaskSnapshot,
  type TaskWrite,
  type WriteResult,
} from "./model";

export const SYNC_EVERY_MS = 300_000;
export const FOCUS_SYNC_AFTER_MS = 120_000;

export interface TaskAccount {
  id: string;
  name: string;
}

export interface AccountTasks {
  syncing: boolean;
  snapshot?: TaskSnapshot | undefined;
  error?: string | undefined;
  startedAt?: number | undefined;
}

export interface Question {
  title: string;
  text: string;
  confirm: string;
  danger: boolean;
}

export interface TasksState {
  accounts: TaskAccount[];
  perAccount: Readonly<Record<string, AccountTasks>>;
  pending: ReadonlyMap<string, boolean>;
  offline?: string | undefined;
  selectedList: string;
  showDone: boolean;
  hidden: ReadonlySet<string>;
  search: string;
  selectedTask: string | null;
  creating: boolean;
  question: Question | null;
}

export interface TasksStoreOptions {
  notify(text: string): void;
  now?: () => number;
}

export type TasksStore = ReturnType<typeof createTasksStore>;

export function createTasksStore({ notify, now = Date.now }: TasksStoreOptions) {
  const storedList = readPref(PREF_KEYS.tasksSelectedList, ALL);
  const state: Store<TasksState> = createStore<TasksState>({
    accounts: [],
    perAccount: {},
    pending: new Map(),
    selectedList: typeof storedList === "string" && storedList !== "" ? storedList : ALL,
    showDone: readBooleanPref(PREF_KEYS.tasksShowDone, false),
    hidden: new Set(readStringListPref(PREF_KEYS.tasksHiddenLists)),
    search: "",
    selectedTask: null,
    creating: false,
    question: null,
  });
  const running = new Set<string>();
  // The run asked for while one was running, shared by everyone who asked meanwhile.
  const followUps = new Map<string, { promise: Promise<void>; resolve(): void }>();
  const seen = new Set<string>();
  // The tick-offs being written, by task key.
  const ticking = new Map<string, Promise<void>>();
  let answer: ((yes: boolean) => void) | undefined;

  const update = (change: Partial<TasksState>) => state.set({ ...state.get(), ...change });
  const updateAccount = (accountId: string, change: Partial<AccountTasks>) => {
    const s = state.get();
    if (!s.accounts.some((a) => a.id === accountId)) return;
    const previous = s.perAccount[accountId] ?? { syncing: false };
    update({ perAccount: { ...s.perAccount, [accountId]: { ...previous, ...change } } });
    fallBackToAll();
  };

  // A chosen list that the discovered lists no longer hold gives way to "all".
  const fallBackToAll = () => {
    const s = state.get();
    if (s.selectedList === ALL || lists().some((l) => l.key === s.selectedList)) return;
    const owner = s.accounts.find((a) => s.selectedList.startsWith(`${a.id}:`));
    if (owner && !s.perAccount[owner.id]?.snapshot?.discovered) return;
    store.selectList(ALL);
  };

  const lists = (): TaskList[] => {
    const s = state.get();
    return s.accounts.flatMap((a) => s.perAccount[a.id]?.snapshot?.lists ?? []);
  };
  const tasks = (): Task[] => {
    const s = state.get();
    return withPending(
      s.accounts.flatMap((a) => s.perAccount[a.id]?.snapshot?.tasks ?? []),
      s.pending,
    );
  };
  const shownTasks = (): Task[] => {
    const s = state.get();
    const listing = listTasks(tasks(), s.selectedList, s.hidden, s.search);
    return s.showDone ? [...listing.open, ...listing.done] : listing.open;
  };

  async function readCached(accountId: string): Promise<boolean> {
    try {
      const snapshot = readSnapshot(accountId, await commandApi.davTasksCached(accountId));
      updateAccount(accountId, { snapshot });
      return true;
    } catch {
      return false;
    }
  }

  async function sync(accountId: string, force: boolean): Promise<void> {
    if (running.has(accountId)) {
      let next = followUps.get(accountId);
      if (!next) {
        let resolve: () => void = () => undefined;
        const promise = new Promise<void>((r) => {
          resolve = r;
        });
        next = { promise, resolve };
        followUps.set(accountId, next);
      }
      return next.promise;
    }
    running.add(accountId);
    updateAccount(accountId, { syncing: true, startedAt: now() });
    try {
      const snapshot = readSnapshot(accountId, await commandApi.davTasksSync(accountId, force));
      const error =
        snapshot.errors.length > 0 ? fill(T.syncIncomplete, { errors: snapshot.errors.join(" ; ") }) : undefined;
      updateAccount(accountId, { snapshot, error });
    } catch (e) {
      updateAccount(accountId, { error: errorCode(e) === "network" ? T.offlineSync : errorText(e) });
    } finally {
      running.delete(accountId);
      updateAccount(accountId, { syncing: false });
      const next = followUps.get(accountId);
      if (next) {
        followUps.delete(accountId);
        void sync(accountId, false).then(next.resolve);
      }
    }
  }

  async function firstLoad(accountId: string): Promise<void> {
    await readCached(accountId);
    await sync(accountId, false);
  }

  function ask(question: Question): Promise<boolean> {
    answer?.(false);
    update({ question });
    return new Promise((resolve) => {
      answer = (yes) => {
        answer = undefined;
        update({ question: null });
        resolve(yes);
      };
    });
  }

  // One write and the cached read that follows it, whatever it gave.
  async function attempt(accountId: string, call: () => Promise<unknown>): Promise<WriteResult> {
    update({ offline: undefined });
    let result: WriteResult;
    try {
      result = { kind: "ok", value: await call() };
    } catch (e) {
      result = toWriteFailure(errorCode(e), errorText(e));
    }
    await readCached(accountId);
    return result;
  }

  // Offline goes to the status line, everything else to the toast.
  function report(result: WriteResult): void {
    if (result.kind === "ok") return;
    if (result.kind === "offline") update({ offline: result.text });
    else notify(result.text);
  }

  async function latest(accountId: string, listId: string, resourceId: string): Promise<Task | undefined> {
    await sync(accountId, true);
    try {
      const snapshot = readSnapshot(accountId, await commandApi.davTasksCached(accountId));
      updateAccount(accountId, { snapshot });
      return snapshot.tasks.find((t) => t.listId === listId && t.resourceId === resourceId);
    } catch {
      return undefined;
    }
  }

  const listOf = (key: string) => lists().find((l) => l.key === key);
  const save = (accountId: string, write: TaskWrite) => () => commandApi.davSaveTask(accountId, write);

  type SaveMode = "tick" | "quick" | "editor";

  // Answers the write that finally went through, or undefined.
  async function saveWithResolution(
    accountId: string,
    write: TaskWrite,
    mode: SaveMode,
  ): Promise<{ resourceId: string | undefined; recreated: boolean } | undefined> {
    const ok = (r: WriteResult, recreated: boolean) => {
      const value = r.kind === "ok" ? (r.value as { resourceId?: unknown } | null) : null;
      return { resourceId: typeof value?.resourceId === "string" ? value.resourceId : undefined, recreated };
    };
    if (!listOf(listKey(accountId, write.listId))) {
      notify(T.listUnknown);
      return undefined;
    }
    const first = await attempt(accountId, save(accountId, write));
    if (first.kind === "ok") return ok(first, false);
    if (first.kind === "conflict" && write.resourceId && mode !== "quick") {
      const yes = await ask({
        title: T.conflictTitle,
        text: T.conflictSaveText,
        confirm: T.conflictSaveConfirm,
        danger: false,
      });
      if (!yes) return undefined;
      const current = await latest(accountId, write.listId, write.resourceId);
      if (!current) {
        report({ kind: "missing", text: T.gone });
        return undefined;
      }
      const again: TaskWrite =
        mode === "tick"
          ? { ...writeOf(current), completed: write.completed }
          : { ...write, resourceId: current.resourceId, etag: current.etag };
      const second = await attempt(accountId, save(accountId, again));
      if (second.kind === "ok") return ok(second, false);
      report(second);
      return undefined;
    }
    if (first.kind === "missing" && write.resourceId && mode === "editor") {
      const yes = await ask({ title: T.missingTitle, text: T.missingText, confirm: T.missingConfirm, danger: false });
      if (!yes) return undefined;
      const fresh: TaskWrite = { ...write, resourceId: undefined, etag: undefined };
      const second = await attempt(accountId, save(accountId, fresh));
      if (second.kind === "ok") return ok(second, true);
      report(second);
      return undefined;
    }
    report(first);
    return undefined;
  }

  const writeOf = (task: Task): TaskWrite => ({
    title: task.title,
    notes: task.notes,
    due: task.due,
    dueAllDay: task.dueAllDay ?? true,
    completed: task.completed,
    listId: task.listId,
    resourceId: task.resourceId,
    etag: task.etag || undefined,
  });

  const findTask = (key: string) => {
    const s = state.get();
    for (const a of s.accounts) {
      const found = s.perAccount[a.id]?.snapshot?.tasks.find((t) => t.key === key);
      if (found) return found;
    }
    return undefined;
  };

  const selectByResource = (accountId: string, resourceId: string | undefined) => {
    if (!resourceId) return;
    const found = state.get().perAccount[accountId]?.snapshot?.tasks.find((t) => t.resourceId === resourceId);
    if (found) update({ selectedTask: found.key, creating: false });
  };

  const store = {
    state,
    lists,
    tasks,
    shownTasks,
    findTask,

    // The accounts with CalDAV enabled, in the window's order; new ones are read and synchronised.
    setAccounts(accounts: TaskAccount[]) {
      const s = state.get();
      const perAccount: Record<string, AccountTasks> = {};
      for (const a of accounts) perAccount[a.id] = s.perAccount[a.id] ?? { syncing: false };
      update({ accounts, perAccount });
      for (const id of seen) if (!(id in perAccount)) seen.delete(id);
      for (const a of accounts)
        if (!seen.has(a.id)) {
          seen.add(a.id);
          void firstLoad(a.id);
        }
      fallBackToAll();
    },

    sync,
    syncAll(force: boolean) {
      return Promise.all(state.get().accounts.map((a) => sync(a.id, force))).then(() => undefined);
    },
    // On window focus: the accounts whose last run started long enough ago.
    syncStale() {
      const s = state.get();
      for (const a of s.accounts) {
        const started = s.perAccount[a.id]?.startedAt;
        if (started === undefined || now() - started >= FOCUS_SYNC_AFTER_MS) void sync(a.id, false);
      }
    },
    // The periodic and focus synchronisations while the view is shown.
    start(): () => void {
      const timer = setInterval(() => void store.syncAll(false), SYNC_EVERY_MS);
      const onFocus = () => store.syncStale();
      window.addEventListener("focus", onFocus);
      return () => {
        clearInterval(timer);
        window.removeEventListener("focus", onFocus);
      };
    },

    selectList(key: string) {
      writePref(PREF_KEYS.tasksSelectedList, key);
      update({ selectedList: key });
    },
    toggleHidden(key: string) {
      const hidden = new Set(state.get().hidden);
      if (hidden.has(key)) hidden.delete(key);
      else hidden.add(key);
      writePref(PREF_KEYS.tasksHiddenLists, [...hidden]);
      update({ hidden });
    },
    setShowDone(showDone: boolean) {
      writePref(PREF_KEYS.tasksShowDone, showDone);
      update({ showDone });
    },
    setSearch(search: string) {
      update({ search });
    },
    selectTask(key: string | null) {
      update({ selectedTask: key, creating: false });
    },
    startCreating() {
      update({ selectedTask: null, creating: true });
    },
    stopCreating() {
      update({ creating: false });
    },
    answer(yes: boolean) {
      answer?.(yes);
    },

    async tickOff(task: Task): Promise<void> {
      if (!task.editable) {
        notify(task.blockReason || T.blockedDefault);
        return;
      }
      // A second press while the first is written would be refused as a conflict.
      if (state.get().pending.has(task.key)) return;
      const completed = !task.completed;
      const pending = new Map(state.get().pending);
      pending.set(task.key, completed);
      update({ pending });
      const writing = saveWithResolution(task.accountId, { ...writeOf(task), completed }, "tick").then(() => undefined);
      ticking.set(task.key, writing);
      try {
        await writing;
      } finally {
        ticking.delete(task.key);
        const after = new Map(state.get().pending);
        after.delete(task.key);
        update({ pending: after });
      }
    },

    // Answers true when the task was added.
    async quickAdd(title: string): Promise<boolean> {
      const s = state.get();
      const target = targetList(lists(), s.selectedList, s.hidden);
      const trimmed = title.trim();
      if (!target || trimmed === "") return false;
      const done = await saveWithResolution(
        target.accountId,
        { title: trimmed, notes: "", dueAllDay: true, completed: false, listId: target.id },
        "quick",
      );
      return done !== undefined;
    },

    // The editor's save: a new task in the draft's list or a change of `task`. Answers true when
    // the editor may start over.
    async saveEditor(task: Task | undefined, listKeyOfDraft: string, fields: Omit<TaskWrite, "listId">) {
      const list = listOf(task?.listKey ?? listKeyOfDraft);
      if (!list) {
        notify(T.listUnknown);
        return false;
      }
      const write: TaskWrite = task
        ? { ...fields, listId: list.id, resourceId: task.resourceId, etag: task.etag || undefined }
        : { ...fields, listId: list.id };
      const done = await saveWithResolution(list.accountId, write, "editor");
      if (!done) return false;
      if (!task) {
        update({ creating: false });
        notify(fill(T.addedTo, { list: list.name }));
      } else {
        if (done.recreated) selectByResource(list.accountId, done.resourceId);
        notify(T.saved);
      }
      return true;
    },

    async deleteTask(chosen: Task): Promise<void> {
      let task = chosen;
      if (!task.editable) return;
      const list = listOf(task.listKey);
      if (!list) {
        notify(T.listUnknown);
        return;
      }
      // A tick-off being written gives the task a new etag, maybe while the question is open:
      // the deletion waits for it and takes the version it leaves, rather than failing as a
      // change made elsewhere.
      const writing = ticking.get(task.key);
      const yes = await ask({
        title: T.deleteTitle,
        text: fill(T.deleteText, { title: task.title || T.untitled, list: list.name }),
        confirm: T.deleteConfirm,
        danger: true,
      });
      if (!yes) return;
      const written = ticking.get(task.key) ?? writing;
      if (written) {
        await written;
        const after = findTask(task.key);
        if (!after) {
          notify(T.deleted);
          return;
        }
        task = after;
      }
      // The neighbour that takes the selection, chosen before the list changes.
      const shown = shownTasks();
      const at = shown.findIndex((t) => t.key === task.key);
      const neighbour = at < 0 ? undefined : (shown[at + 1] ?? shown[at - 1]);
      const removed = () => {
        if (state.get().selectedTask === task.key) update({ selectedTask: neighbour?.key ?? null });
        notify(T.deleted);
      };
      const del = (etag: string) => () =>
        commandApi.davDeleteTask(task.accountId, task.listId, task.resourceId, etag || null);
      const first = await attempt(task.accountId, del(task.etag));
      if (first.kind === "ok" || first.kind === "missing") return removed();
      if (first.kind !== "conflict") return report(first);
      const again = await ask({
        title: T.conflictTitle,
        text: T.conflictDeleteText,
        confirm: T.conflictDeleteConfirm,
        danger: true,
      });
      if (!again) return;
      const current = await latest(task.accountId, task.listId, task.resourceId);
      if (!current) return removed();
      const second = await attempt(task.accountId, del(current.etag));
      if (second.kind === "ok" || second.kind === "missing") return removed();
      report(second);
    },
  };
  return store;
}
