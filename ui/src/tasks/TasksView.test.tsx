// The tasks view against the fake bridge, in Paris time on Monday 2 June 2025 at 09:00: the
// lists column, the rows, quick add, the keyboard, the context menu, the editor's conflict and
// the offline status.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createMainState } from "../main/mainState";
import { createAppearanceState } from "../prefs/appearanceState";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { fixtures } from "../test/fixtures";
import { TasksView } from "./TasksView";
import { snapshotOf } from "../test/tasksFixtures";

const ACCOUNT = "acc-1700000000000000002";

const flush = async () => {
  await act(async () => {
    for (let i = 0; i < 8; i += 1) await new Promise((r) => setTimeout(r, 0));
  });
};

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(new Date(2025, 5, 2, 9, 0));
});
afterEach(() => {
  vi.useRealTimers();
});

const TASKS = [
  { title: "Appeler le plombier", due: "2025-06-02T08:00", dueAllDay: false },
  { title: "Payer la cantine", due: "2025-06-02", dueAllDay: true, priority: 5 },
  { title: "Réserver le train", due: "2025-06-02", dueAllDay: true, priority: 1 },
  { title: "<b>Ranger</b> la cave", notes: "cartons" },
  { title: "Arroser", completed: true, completedAt: 10 },
];

function twoLists(tasks = TASKS) {
  const s = snapshotOf(tasks);
  s.lists.push({ id: "l2", accountId: ACCOUNT, name: "Partagée", color: "#2563a8", readOnly: true, open: 1 });
  s.tasks.push({
    ...snapshotOf([{}]).tasks[0],
    id: "t99",
    listId: "l2",
    resourceId: "/cal/partagee/t99.ics",
    title: "Lire le compte rendu",
    editable: false,
    blockReason: "Liste en lecture seule.",
  });
  return s;
}

async function show(configure?: (fake: FakeBridge) => void, accounts = fixtures.accounts()) {
  const fake = installFakeBridge();
  fake.answer("dav_tasks_cached", twoLists()).answer("dav_tasks_sync", twoLists());
  configure?.(fake);
  const main = createMainState();
  main.accounts.set({ kind: "loaded", accounts });
  render(<TasksView main={main} appearance={createAppearanceState("w")} />);
  await flush();
  return { fake, main };
}

const list = () => screen.getByRole("listbox", { name: "Tâches" });
const titles = () =>
  within(list())
    .queryAllByRole("option")
    .map((o) => o.querySelector(".tasks-row-title")?.textContent);

describe("tasks view", () => {
  it("asks to enable CalDAV when no account synchronises", async () => {
    const accounts = fixtures.accounts().map((a) => ({ ...a, caldav: { ...a.caldav, enabled: false } }));
    const { fake, main } = await show(undefined, accounts);
    expect(screen.getByText("Aucun compte synchronisé")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Ouvrir les réglages" }));
    expect(main.view.get()).toBe("settings");
    expect(fake.callsOf("dav_tasks_sync")).toEqual([]);
  });

  it("lists open tasks in order with due texts, overdue marks and server texts as text", async () => {
    await show();
    expect(titles()).toEqual([
      "Réserver le train",
      "Payer la cantine",
      "Appeler le plombier",
      "Lire le compte rendu",
      "<b>Ranger</b> la cave",
    ]);
    const plumber = screen.getByText("Appeler le plombier").closest("[role=option]") as HTMLElement;
    expect(within(plumber).getByText("Aujourd’hui · 08:00").hasAttribute("data-overdue")).toBe(true);
    const train = screen.getByText("Réserver le train").closest("[role=option]") as HTMLElement;
    expect(within(train).getByText("Aujourd’hui").hasAttribute("data-overdue")).toBe(false);
    // Two visible lists: each row names its list; notes only show without due or list.
    expect(within(train).getByText("Maison")).toBeTruthy();
    expect(screen.queryByText("cartons")).toBeNull();
    expect(document.querySelector("b")).toBeNull();
    expect(screen.getByText("Tâches · 5 à faire")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Toutes les tâches" })).toBeTruthy();
    expect(screen.getByRole("status").textContent).toMatch(/^Synchronisé le 02 juin/);
  });

  it("hides a list from every list with its eye, yet lists it when chosen", async () => {
    await show();
    const lists = screen.getByRole("navigation", { name: "Listes" });
    await userEvent.click(within(lists).getByRole("button", { name: "Masquer « Partagée » dans Toutes" }));
    expect(titles()).not.toContain("Lire le compte rendu");
    expect(within(lists).getByRole("button", { name: /^Toutes/ }).textContent).toBe("Toutes4");
    expect(within(lists).getByRole("button", { name: "Afficher « Partagée » dans Toutes" })).toBeTruthy();
    await userEvent.click(within(lists).getByRole("button", { name: /^Partagée/ }));
    expect(titles()).toEqual(["Lire le compte rendu"]);
    expect(screen.getByRole("heading", { name: "Partagée" })).toBeTruthy();
    const field = screen.getByRole("textbox", { name: "Nouvelle tâche" }) as HTMLInputElement;
    expect(field.disabled).toBe(true);
    expect(field.placeholder).toBe("Liste en lecture seule");
    expect(JSON.parse(window.localStorage.getItem("mervok.desktop.tasks.hiddenLists") ?? "[]")).toEqual([
      `${ACCOUNT}:l2`,
    ]);
  });

  it("searches without accents and says when nothing matches; the sync button forces every account", async () => {
    const { fake } = await show();
    const search = screen.getByRole("searchbox", { name: "Rechercher une tâche" });
    await userEvent.type(search, "reserver TRAIN");
    expect(titles()).toEqual(["Réserver le train"]);
    await userEvent.type(search, " demain");
    expect(titles()).toEqual([]);
    expect(screen.getByText("Aucun résultat")).toBeTruthy();
    expect(screen.getByText("Aucune tâche à faire ne correspond à « reserver TRAIN demain ».")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Synchroniser les tâches" }));
    await flush();
    expect(fake.callsOf("dav_tasks_sync").at(-1)).toEqual({ accountId: ACCOUNT, force: true });
  });

  it("adds a task with Enter, empties the field and keeps the focus", async () => {
    const { fake } = await show((f) => f.answer("dav_task_save", { resourceId: "/cal/maison/new.ics" }));
    const field = screen.getByRole("textbox", { name: "Nouvelle tâche" }) as HTMLInputElement;
    expect(field.placeholder).toBe("Ajouter à « Maison » puis ↩");
    await userEvent.type(field, "  Acheter du pain {Enter}");
    await flush();
    expect(fake.callsOf("dav_task_save")).toEqual([
      {
        accountId: ACCOUNT,
        task: { title: "Acheter du pain", notes: "", dueAllDay: true, completed: false, listId: "l1" },
      },
    ]);
    expect(field.value).toBe("");
    expect(document.activeElement).toBe(field);
  });

  it("creates a task from the editor with a due date and time, then closes it", async () => {
    const { fake, main } = await show((f) => f.answer("dav_task_save", { resourceId: "/cal/maison/new.ics" }));
    await userEvent.click(screen.getByRole("button", { name: "Nouvelle tâche" }));
    const title = screen.getByRole("textbox", { name: "Titre" });
    expect(document.activeElement).toBe(title);
    expect(screen.getByText("Nouvelle tâche · Création")).toBeTruthy();
    // One writable list: no list to choose.
    expect(screen.queryByRole("combobox", { name: "Liste" })).toBeNull();
    const create = screen.getByRole("button", { name: "Créer la tâche" }) as HTMLButtonElement;
    expect(create.disabled).toBe(true);
    await userEvent.type(title, " Vidange ");
    await userEvent.click(screen.getByRole("checkbox", { name: "Échéance" }));
    expect((screen.getByLabelText("Date d’échéance") as HTMLInputElement).value).toBe("2025-06-02");
    await userEvent.click(screen.getByRole("checkbox", { name: "Heure" }));
    expect((screen.getByLabelText("Heure d’échéance") as HTMLInputElement).value).toBe("09:00");
    await userEvent.click(create);
    await flush();
    expect(fake.callsOf("dav_task_save")).toEqual([
      {
        accountId: ACCOUNT,
        task: {
          title: "Vidange",
          notes: "",
          completed: false,
          due: "2025-06-02T09:00",
          dueAllDay: false,
          listId: "l1",
        },
      },
    ]);
    expect(main.toast.get()?.text).toBe("Tâche ajoutée à « Maison ».");
    expect(screen.getByText("Aucune tâche sélectionnée")).toBeTruthy();
  });

  it("moves with the arrows, ticks with Space, edits with Enter and deletes with Delete", async () => {
    const { fake } = await show((f) => f.hold("dav_task_save").answer("dav_task_delete", null));
    list().focus();
    await userEvent.keyboard("{ArrowDown}{ArrowDown}{ArrowUp}{ArrowUp}{ArrowUp}{ArrowDown}");
    const selected = () => within(list()).getByRole("option", { selected: true }).querySelector(".tasks-row-title");
    expect(selected()?.textContent).toBe("Payer la cantine");
    await userEvent.keyboard(" ");
    // Shown done at once, so it leaves the open tasks while the write runs.
    expect(titles()).not.toContain("Payer la cantine");
    expect(fake.callsOf("dav_task_save")[0]?.task).toMatchObject({ title: "Payer la cantine", completed: true });
    fake.settle("dav_task_save", { value: { resourceId: "/cal/maison/t2.ics" } });
    await flush();
    // The snapshot still says open: the row follows it once the write has ended.
    expect(screen.getByRole("checkbox", { name: "Marquer « Payer la cantine » comme terminée" })).toBeTruthy();

    await userEvent.keyboard("{Enter}");
    await act(async () => new Promise<void>((r) => setTimeout(r, 0)));
    expect(document.activeElement).toBe(screen.getByRole("textbox", { name: "Titre" }));
    list().focus();
    await userEvent.keyboard("{Delete}");
    const dialog = screen.getByRole("alertdialog", { name: "Supprimer la tâche ?" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Supprimer" }));
    await flush();
    expect(fake.callsOf("dav_task_delete")).toEqual([
      { accountId: ACCOUNT, listId: "l1", resourceId: "/cal/maison/t2.ics", etag: '"1"' },
    ]);
    expect(selected()?.textContent).toBe("Appeler le plombier");
  });

  it("opens the task menu with Shift+F10, its changes disabled for a task that cannot change", async () => {
    await show();
    await userEvent.click(screen.getByText("Lire le compte rendu"));
    fireEvent.keyDown(list(), { key: "F10", shiftKey: true });
    const menu = screen.getByRole("menu", { name: "Actions de la tâche" });
    const item = (name: string) => within(menu).getByRole("menuitem", { name });
    expect(item("Marquer comme terminée").getAttribute("aria-disabled")).toBe("true");
    expect(item("Marquer comme terminée").getAttribute("title")).toBe("Liste en lecture seule.");
    expect(item("Modifier").getAttribute("aria-disabled")).toBeNull();
    expect(item("Supprimer…").getAttribute("aria-disabled")).toBe("true");
    // The editor only shows the task.
    expect(screen.getByText("Partagée · Consultation")).toBeTruthy();
    expect(screen.getByRole("textbox", { name: "Titre" }).matches(":disabled")).toBe(true);
    expect(screen.queryByRole("button", { name: "Enregistrer" })).toBeNull();
  });

  it("asks when the task changed elsewhere and applies the change with the new etag", async () => {
    const { fake, main } = await show((f) =>
      f.handle("dav_task_save", (_a, n) => {
        if (n === 0) throw { code: "task_conflict", message: "Cette tâche a changé sur le serveur." };
        return { resourceId: "/cal/maison/t3.ics" };
      }),
    );
    await userEvent.click(screen.getByText("Réserver le train"));
    const title = screen.getByRole("textbox", { name: "Titre" });
    await userEvent.clear(title);
    await userEvent.type(title, "Réserver le TGV");
    const changed = twoLists();
    (changed.tasks[2] as { etag: string }).etag = '"2"';
    fake.answer("dav_tasks_cached", changed).answer("dav_tasks_sync", changed);
    await userEvent.click(screen.getByRole("button", { name: "Enregistrer" }));
    await flush();
    const dialog = screen.getByRole("alertdialog", { name: "Tâche modifiée ailleurs" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Appliquer ma modification" }));
    await flush();
    const saves = fake.callsOf("dav_task_save").map((a) => a.task as Record<string, unknown>);
    expect(saves.map((t) => [t.title, t.etag])).toEqual([
      ["Réserver le TGV", '"1"'],
      ["Réserver le TGV", '"2"'],
    ]);
    expect(fake.callsOf("dav_tasks_sync").at(-1)).toEqual({ accountId: ACCOUNT, force: true });
    expect(main.toast.get()?.text).toBe("Tâche enregistrée sur le serveur.");
  });

  it("shows the cached tasks offline with the offline status", async () => {
    await show((f) => f.reject("dav_tasks_sync", { code: "network", message: "Le serveur ne répond pas." }));
    expect(screen.getByRole("alert").textContent).toBe(
      "Hors connexion : tâches affichées depuis la dernière synchronisation.",
    );
    expect(titles()).toHaveLength(5);
  });
});
