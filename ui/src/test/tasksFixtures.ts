// Task snapshots as dav_tasks_cached and dav_tasks_sync answer them, one list "Maison" by
// default, for the model and component tests.
type Row = Record<string, unknown>;

export function snapshotOf(tasks: Row[], change: Row = {}): { lists: Row[]; tasks: Row[]; [key: string]: unknown } {
  return {
    discovered: true,
    syncedAt: "2025-06-02T07:00:00+00:00",
    errors: [],
    lists: [{ id: "l1", accountId: "acc-1", name: "Maison", color: "#1f7a4d", readOnly: false, open: tasks.length }],
    tasks: tasks.map((t, i) => ({
      id: `t${i + 1}`,
      listId: "l1",
      accountId: "acc-1",
      resourceId: `/cal/maison/t${i + 1}.ics`,
      etag: '"1"',
      title: `Tâche ${i + 1}`,
      notes: "",
      status: "NEEDS-ACTION",
      completed: false,
      cancelled: false,
      due: null,
      dueAllDay: null,
      completedAt: null,
      priority: null,
      created: i,
      modified: null,
      editable: true,
      blockReason: null,
      ...t,
    })),
    ...change,
  };
}
