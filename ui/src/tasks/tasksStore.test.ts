// The tasks model against the fake bridge: first load, the synchronisation queue, the status of
// a failed run, and the writes with their conflict, missing and offline outcomes.
import { describe, expect, it, vi } from "vitest";
import { PREF_KEYS, readPref, writePref } from "../prefs/storage";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { snapshotOf } from "../test/tasksFixtures";
import { createTasksStore } from "./tasksStore";

const flush = async () => {
  for (let i = 0; i < 10; i += 1) await new Promise((r) => setTimeout(r, 0));
};

const ACCOUNT = { id: "acc-1", name: "Travail" };

function setUp(configure?: (fake: FakeBridge) => void, now = () => 0) {
  const fake = installFakeBridge();
  fake.answer("dav_tasks_cached", snapshotOf([{}])).answer("dav_tasks_sync", snapshotOf([{}]));
  configure?.(fake);
  const toasts: string[] = [];
  const store = createTasksStore({ notify: (t) => toasts.push(t), now });
  return { fake, store, toasts };
}

const commands = (fake: FakeBridge) => fake.calls.map((c) => c.command).filter((c) => c !== "journal_write");

describe("synchronisation", () => {
  it("reads the cache first, then synchronises, even when the cached read fails", async () => {
    const { fake, store } = setUp((f) => f.reject("dav_tasks_cached", { code: "dav_cache_corrupt", message: "x" }));
    store.setAccounts([ACCOUNT]);
    await flush();
    expect(commands(fake)).toEqual(["dav_tasks_cached", "dav_tasks_sync"]);
    expect(fake.callsOf("dav_tasks_sync")).toEqual([{ accountId: "acc-1", force: false }]);
    expect(store.tasks().map((t) => t.title)).toEqual(["Tâche 1"]);
    // Seen once: a second account list does not start over.
    store.setAccounts([ACCOUNT]);
    await flush();
    expect(fake.callsOf("dav_tasks_sync")).toHaveLength(1);
  });

  it("queues exactly one more run, not forced, while one runs", async () => {
    const { fake, store } = setUp((f) => f.hold("dav_tasks_sync"));
    store.setAccounts([ACCOUNT]);
    await flush();
    const asked = [store.sync("acc-1", true), store.sync("acc-1", true), store.sync("acc-1", false)];
    await flush();
    expect(fake.callsOf("dav_tasks_sync")).toEqual([{ accountId: "acc-1", force: false }]);
    expect(store.state.get().perAccount["acc-1"]?.syncing).toBe(true);
    fake.settle("dav_tasks_sync", { value: snapshotOf([{}]) });
    await flush();
    expect(fake.callsOf("dav_tasks_sync")).toEqual([
      { accountId: "acc-1", force: false },
      { accountId: "acc-1", force: false },
    ]);
    let finished = false;
    void Promise.all(asked).then(() => (finished = true));
    await flush();
    expect(finished).toBe(false);
    fake.settle("dav_tasks_sync", { value: snapshotOf([{}, {}]) });
    await flush();
    expect(finished).toBe(true);
    expect(fake.callsOf("dav_tasks_sync")).toHaveLength(2);
    expect(store.state.get().perAccount["acc-1"]?.syncing).toBe(false);
    expect(store.tasks()).toHaveLength(2);
  });

  it.each([
    [
      { code: "network", message: "Le serveur ne répond pas." },
      "Hors connexion : tâches affichées depuis la dernière synchronisation.",
    ],
    [
      { code: "auth_failed", message: "Identifiant ou mot de passe refusé par le serveur." },
      "Identifiant ou mot de passe refusé par le serveur.",
    ],
  ])("a failed run keeps the last snapshot and says why (%o)", async (error, text) => {
    const { store } = setUp((f) => f.reject("dav_tasks_sync", error));
    store.setAccounts([ACCOUNT]);
    await flush();
    expect(store.state.get().perAccount["acc-1"]?.error).toBe(text);
    expect(store.tasks().map((t) => t.title)).toEqual(["Tâche 1"]);
  });

  it("reports the lists that failed as an incomplete run", async () => {
    const { store } = setUp((f) =>
      f.answer("dav_tasks_sync", snapshotOf([], { errors: ["Maison : HTTP 500", "Travail : HTTP 403"] })),
    );
    store.setAccounts([ACCOUNT]);
    await flush();
    expect(store.state.get().perAccount["acc-1"]?.error).toBe(
      "Synchronisation incomplète : Maison : HTTP 500 ; Travail : HTTP 403",
    );
  });

  it("on focus, synchronises only accounts whose last run started 120 s ago or more", async () => {
    let clock = 1_000_000;
    const { fake, store } = setUp(undefined, () => clock);
    store.setAccounts([ACCOUNT]);
    await flush();
    clock += 119_000;
    store.syncStale();
    await flush();
    expect(fake.callsOf("dav_tasks_sync")).toHaveLength(1);
    clock += 1_000;
    store.syncStale();
    await flush();
    expect(fake.callsOf("dav_tasks_sync")).toEqual([
      { accountId: "acc-1", force: false },
      { accountId: "acc-1", force: false },
    ]);
  });

  it("synchronises every 300 s while started, not forced", async () => {
    const { fake, store } = setUp();
    store.setAccounts([ACCOUNT]);
    await flush();
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      const stop = store.start();
      vi.advanceTimersByTime(299_000);
      expect(fake.callsOf("dav_tasks_sync")).toHaveLength(1);
      vi.advanceTimersByTime(1_000);
      expect(fake.callsOf("dav_tasks_sync")).toEqual([
        { accountId: "acc-1", force: false },
        { accountId: "acc-1", force: false },
      ]);
      stop();
      vi.advanceTimersByTime(600_000);
      expect(fake.callsOf("dav_tasks_sync")).toHaveLength(2);
    } finally {
      vi.useRealTimers();
    }
  });

  it("falls back to every list when the chosen one is gone once the lists are known", async () => {
    writePref(PREF_KEYS.tasksSelectedList, "acc-gone:l9");
    const { store } = setUp();
    expect(store.state.get().selectedList).toBe("acc-gone:l9");
    store.setAccounts([ACCOUNT]);
    await flush();
    expect(store.state.get().selectedList).toBe("all");
    expect(readPref(PREF_KEYS.tasksSelectedList, null)).toBe("all");
  });
});

describe("writes", () => {
  async function loaded(configure?: (fake: FakeBridge) => void) {
    const setup = setUp(configure);
    setup.store.setAccounts([ACCOUNT]);
    await flush();
    setup.fake.calls.length = 0;
    return setup;
  }
  const firstTask = (store: ReturnType<typeof createTasksStore>) => {
    const t = store.tasks()[0];
    if (!t) throw new Error("no task");
    return t;
  };

  it("shows a tick-off at once and returns to the snapshot when the write ends", async () => {
    const { fake, store } = await loaded((f) => f.hold("dav_task_save"));
    const task = firstTask(store);
    const done = store.tickOff(task);
    expect(firstTask(store).completed).toBe(true);
    await store.tickOff(firstTask(store));
    expect(fake.callsOf("dav_task_save")).toEqual([
      {
        accountId: "acc-1",
        task: {
          title: "Tâche 1",
          notes: "",
          dueAllDay: true,
          completed: true,
          listId: "l1",
          resourceId: "/cal/maison/t1.ics",
          etag: '"1"',
        },
      },
    ]);
    fake.answer("dav_tasks_cached", snapshotOf([{ completed: true, etag: '"2"' }]));
    fake.settle("dav_task_save", { value: { resourceId: "/cal/maison/t1.ics" } });
    await done;
    expect(store.state.get().pending.size).toBe(0);
    expect(firstTask(store)).toMatchObject({ completed: true, etag: '"2"' });
    expect(commands(fake)).toEqual(["dav_task_save", "dav_tasks_cached"]);
  });

  it.each([
    ["while the tick-off is written", true],
    ["after the tick-off ended during the question", false],
  ])("a deletion confirmed %s deletes the version the tick-off left", async (_when, answerFirst) => {
    const { fake, store } = await loaded((f) => f.hold("dav_task_save").answer("dav_task_delete", null));
    const task = firstTask(store);
    const ticking = store.tickOff(task);
    const deleting = store.deleteTask(task);
    await flush();
    const endTick = async () => {
      fake.answer("dav_tasks_cached", snapshotOf([{ completed: true, etag: '"2"' }]));
      fake.settle("dav_task_save", { value: { resourceId: "/cal/maison/t1.ics" } });
      await flush();
    };
    if (!answerFirst) await endTick();
    store.answer(true);
    await flush();
    if (answerFirst) {
      expect(fake.callsOf("dav_task_delete")).toEqual([]);
      await endTick();
    }
    await Promise.all([ticking, deleting]);
    expect(fake.callsOf("dav_task_delete")).toEqual([
      { accountId: "acc-1", listId: "l1", resourceId: "/cal/maison/t1.ics", etag: '"2"' },
    ]);
  });

  it("refuses to tick a task that is not editable, with its reason", async () => {
    const { fake, store, toasts } = await loaded((f) =>
      f.answer(
        "dav_tasks_sync",
        snapshotOf([{ editable: false, blockReason: "Liste en lecture seule." }, { editable: false }]),
      ),
    );
    for (const t of store.tasks()) await store.tickOff(t);
    expect(toasts).toEqual(["Liste en lecture seule.", "Cette tâche ne peut pas être modifiée depuis Mervok."]);
    expect(fake.callsOf("dav_task_save")).toEqual([]);
  });

  it("on a conflict, asks, forces a run and sends the same change with the new etag", async () => {
    const conflict = { code: "task_conflict", message: "Cette tâche a changé sur le serveur." };
    const { fake, store, toasts } = await loaded((f) =>
      f.handle("dav_task_save", (_args, n) => {
        if (n === 0) throw conflict;
        return { resourceId: "/cal/maison/t1.ics" };
      }),
    );
    const task = firstTask(store);
    fake.answer("dav_tasks_cached", snapshotOf([{ title: "Titre du webmail", etag: '"2"' }]));
    const saving = store.saveEditor(task, task.listKey, {
      title: "Mon titre",
      notes: "n",
      dueAllDay: true,
      completed: false,
    });
    await flush();
    expect(store.state.get().question).toMatchObject({
      title: "Tâche modifiée ailleurs",
      confirm: "Appliquer ma modification",
    });
    store.answer(true);
    expect(await saving).toBe(true);
    expect(commands(fake)).toEqual([
      "dav_task_save",
      "dav_tasks_cached",
      "dav_tasks_sync",
      "dav_tasks_cached",
      "dav_task_save",
      "dav_tasks_cached",
    ]);
    expect(fake.callsOf("dav_tasks_sync")).toEqual([{ accountId: "acc-1", force: true }]);
    const saves = fake.callsOf("dav_task_save").map((a) => a.task);
    expect(saves[0]).toMatchObject({ title: "Mon titre", etag: '"1"' });
    expect(saves[1]).toEqual({ ...(saves[0] as object), etag: '"2"' });
    expect(toasts).toEqual(["Tâche enregistrée sur le serveur."]);
  });

  it("a second conflict goes to the toast without a new question; no is the end", async () => {
    const conflict = { code: "task_conflict", message: "Cette tâche a changé sur le serveur." };
    const { fake, store, toasts } = await loaded((f) => f.reject("dav_task_save", conflict));
    const task = firstTask(store);
    const first = store.tickOff(task);
    await flush();
    store.answer(true);
    await first;
    expect(store.state.get().question).toBeNull();
    expect(toasts).toEqual(["Cette tâche a changé sur le serveur."]);
    expect(fake.callsOf("dav_task_save")).toHaveLength(2);

    const second = store.tickOff(task);
    await flush();
    store.answer(false);
    await second;
    expect(fake.callsOf("dav_task_save")).toHaveLength(3);
    expect(toasts).toHaveLength(1);
  });

  it("when the task is gone after the conflict, says so", async () => {
    const { fake, store, toasts } = await loaded((f) =>
      f.reject("dav_task_save", { code: "task_conflict", message: "x" }),
    );
    const task = firstTask(store);
    fake.answer("dav_tasks_cached", snapshotOf([]));
    const saving = store.tickOff(task);
    await flush();
    store.answer(true);
    await saving;
    expect(toasts).toEqual(["Cette tâche n’existe plus sur le serveur."]);
    expect(fake.callsOf("dav_task_save")).toHaveLength(1);
  });

  it("offers to re-create an edited task deleted elsewhere, as a new task of its list", async () => {
    const { fake, store } = await loaded((f) =>
      f.handle("dav_task_save", (_a, n) => {
        if (n === 0) throw { code: "task_missing", message: "Cette tâche n’existe plus sur le serveur." };
        return { resourceId: "/cal/maison/new.ics" };
      }),
    );
    const task = firstTask(store);
    const saving = store.saveEditor(task, task.listKey, {
      title: "Gardée",
      notes: "",
      dueAllDay: true,
      completed: false,
    });
    await flush();
    expect(store.state.get().question?.confirm).toBe("Recréer la tâche");
    store.answer(true);
    await saving;
    expect(fake.callsOf("dav_task_save")[1]?.task).toEqual({
      title: "Gardée",
      notes: "",
      dueAllDay: true,
      completed: false,
      listId: "l1",
    });
  });

  it("puts an offline write on the status line and a time-out in the toast; a quick add asks nothing", async () => {
    const { store, toasts } = await loaded((f) =>
      f.handle("dav_task_save", (_a, n) => {
        throw n === 0 ? { code: "network", message: "m" } : { code: "task_conflict", message: "Conflit." };
      }),
    );
    expect(await store.quickAdd("  Acheter du pain ")).toBe(false);
    expect(store.state.get().offline).toBe(
      "Hors connexion : rien n’a été envoyé au serveur. Les tâches déjà synchronisées restent consultables.",
    );
    // A new write clears it; the quick add's conflict is only reported.
    expect(await store.quickAdd("Encore")).toBe(false);
    expect(store.state.get().offline).toBeUndefined();
    expect(store.state.get().question).toBeNull();
    expect(toasts).toEqual(["Conflit."]);
  });

  it("refuses a write to a list that is no longer known without calling anything", async () => {
    const { fake, store, toasts } = await loaded();
    const task = { ...firstTask(store), listId: "gone", listKey: "acc-1:gone" };
    expect(
      await store.saveEditor(undefined, "acc-1:gone", { title: "x", notes: "", dueAllDay: true, completed: false }),
    ).toBe(false);
    await store.tickOff(task);
    expect(toasts).toEqual(["Liste introuvable.", "Liste introuvable."]);
    expect(fake.callsOf("dav_task_save")).toEqual([]);
  });

  it("deletes after the questions, with the new etag after a conflict, and moves the selection", async () => {
    const { fake, store, toasts } = await loaded((f) => {
      f.answer("dav_tasks_sync", snapshotOf([{}, {}]));
      f.handle("dav_task_delete", (_a, n) => {
        if (n === 0) throw { code: "task_conflict", message: "x" };
        return null;
      });
    });
    await store.syncAll(false);
    const [first, second] = store.shownTasks();
    if (!first || !second) throw new Error("two tasks expected");
    store.selectTask(first.key);
    fake.answer("dav_tasks_cached", snapshotOf([{ etag: '"7"' }, {}]));
    const deleting = store.deleteTask(first);
    await flush();
    expect(store.state.get().question).toMatchObject({ title: "Supprimer la tâche ?", confirm: "Supprimer" });
    expect(store.state.get().question?.text).toBe(
      "« Tâche 1 » sera supprimée définitivement de la liste « Maison » sur le serveur, donc aussi dans le webmail et sur vos autres appareils. Connexion requise.",
    );
    store.answer(true);
    await flush();
    expect(store.state.get().question?.confirm).toBe("Supprimer quand même");
    store.answer(true);
    await deleting;
    expect(fake.callsOf("dav_task_delete")).toEqual([
      { accountId: "acc-1", listId: "l1", resourceId: "/cal/maison/t1.ics", etag: '"1"' },
      { accountId: "acc-1", listId: "l1", resourceId: "/cal/maison/t1.ics", etag: '"7"' },
    ]);
    expect(store.state.get().selectedTask).toBe(second.key);
    expect(toasts).toEqual(["Tâche supprimée."]);
  });
});
