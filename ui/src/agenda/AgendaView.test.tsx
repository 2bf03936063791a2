// The agenda against the fake bridge, on Monday 31 March 2025 at 09:30 in Paris.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { DavEventOccurrence } from "../bridge/conversions";
import type { AccountConfig } from "../bridge/records";
import { createDavDriver } from "../dav/driver";
import type { DavCalendar, DavSnapshot } from "../dav/records";
import { createMainState } from "../main/mainState";
import { createAppearanceState } from "../prefs/appearanceState";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { fixtures } from "../test/fixtures";
import { AgendaView } from "./AgendaView";

const NOW = new Date(2025, 2, 31, 9, 30);

function account(): AccountConfig {
  const [, a] = fixtures.accounts();
  if (!a) throw new Error("fixture");
  return { ...a, id: "acc-1", displayName: "Lycée" };
}

function cal(id: string, change: Partial<DavCalendar> = {}): DavCalendar {
  return {
    id,
    accountId: "acc-1",
    name: id,
    url: `https://dav.exemple.fr/${id}/`,
    color: "green",
    shared: false,
    readOnly: false,
    error: null,
    ...change,
  };
}

let serial = 0;
function occ(title: string, start: string, end: string, change: Partial<DavEventOccurrence> = {}): DavEventOccurrence {
  serial += 1;
  return {
    id: serial,
    uid: `${title}@exemple`,
    title,
    location: "",
    memo: "",
    occurrenceStart: start,
    occurrenceEnd: end,
    date: "",
    day: "",
    time: "",
    endTime: "",
    duration: "",
    allDay: false,
    recurring: false,
    accountId: "acc-1",
    calendarId: "Cours",
    calendarName: "Cours",
    calendarShared: false,
    readOnly: false,
    resourceId: `https://dav.exemple.fr/Cours/${title}.ics`,
    etag: `"${title}"`,
    ...change,
  };
}

function snap(calendars: DavCalendar[], events: DavEventOccurrence[]): DavSnapshot {
  return { calendars, events, addressBooks: [], contacts: [], groups: [], errors: [], syncedAt: null, ignored: [] };
}

const WEEK = snap(
  [cal("Cours"), cal("Agenda de Marie", { shared: true, readOnly: true })],
  [
    occ("Veille", "2025-03-31T23:00", "2025-04-01T01:00", { location: "Gymnase" }),
    occ("A", "2025-04-02T10:00", "2025-04-02T11:00"),
    occ("B", "2025-04-02T10:00", "2025-04-02T11:30"),
    occ("C", "2025-04-02T10:15", "2025-04-02T10:45"),
    occ("Maths", "2025-03-31T14:00", "2025-03-31T15:00", { recurring: true, uid: "maths" }),
    occ("Maths", "2025-04-03T14:00", "2025-04-03T15:00", {
      recurring: true,
      uid: "maths",
      resourceId: "https://dav.exemple.fr/Cours/Maths.ics",
    }),
    occ("Sortie", "2025-04-04T00:00", "2025-04-05T00:00", { allDay: true }),
    occ("Café", "2025-04-01T08:00", "2025-04-01T08:30", { calendarId: "Agenda de Marie", readOnly: true }),
  ],
);

let fake: FakeBridge;

function setup(snapshot: DavSnapshot = WEEK) {
  fake = installFakeBridge();
  fake.answer("dav_cached", snap([], [])).answer("dav_sync", snapshot).answer("dav_event_save", null);
  fake.answer("dav_event_delete", null);
  const main = createMainState();
  main.accounts.set({ kind: "loaded", accounts: [account()] });
  const dav = createDavDriver(main.accounts);
  const user = userEvent.setup();
  render(<AgendaView main={main} appearance={createAppearanceState("w")} dav={dav} />);
  return { main, user };
}

// The drawn blocks and chips of an event, found without computing every button's name.
const block = (title: string) =>
  [...document.querySelectorAll<HTMLElement>(".agenda-block, .agenda-chip, .agenda-month-event")].filter(
    (b) => (b.querySelector(".agenda-block-title")?.textContent ?? b.textContent) === title,
  );
const drawn = () => waitFor(() => expect(block("Veille")).toHaveLength(2));

beforeEach(() => {
  vi.useFakeTimers({ now: NOW, toFake: ["Date"] });
});
afterEach(() => {
  vi.useRealTimers();
});

// Drawing a whole week in the test page takes a while on a busy machine.
describe("agenda week", { timeout: 20_000 }, () => {
  it("asks the driver for the week in UTC and draws its events, split at midnight, with a +2 slot", async () => {
    setup();
    await drawn();
    expect(screen.getByText("Semaine 14")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "31 mars – 6 avril 2025" })).toBeTruthy();
    expect(fake.callsOf("dav_cached")[0]).toEqual({
      accountId: "acc-1",
      start: "2025-03-30T22:00:00.000Z",
      end: "2025-04-06T22:00:00.000Z",
    });
    const wednesday = document.querySelector<HTMLElement>('.agenda-day[data-day="2025-04-02"]');
    if (!wednesday) throw new Error("no column");
    expect(
      within(wednesday)
        .getAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(["A10:00", "+2"]);
    // The shared calendar is hidden until asked for.
    expect(block("Café")).toEqual([]);

    fireEvent.click(within(wednesday).getByRole("button", { name: "+2" }));
    const list = screen.getByRole("dialog", { name: "Autres événements simultanés" });
    fireEvent.click(within(list).getByRole("button", { name: "10:15 C" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByRole("heading", { name: "C" })).toBeTruthy();

    fireEvent.click(block("Veille")[0] as HTMLElement);
    const panel = screen.getByRole("complementary", { name: "Veille" });
    expect(within(panel).getByText("2 h")).toBeTruthy();
    expect(within(panel).getByText("lundi 31 mars 2025")).toBeTruthy();
  });

  it("shows a shared calendar after Tout and stores it, and widens the hours to an early event", async () => {
    setup();
    const shared = await screen.findByRole("region", { name: "Agendas partagés" });
    expect(within(shared).getByText("0/1")).toBeTruthy();
    fireEvent.click(within(shared).getByRole("button", { name: "Tout" }));
    expect(block("Café")).toHaveLength(1);
    expect(JSON.parse(localStorage.getItem("mervok.desktop.agendaVisibility") ?? "{}")).toEqual({
      "Agenda de Marie": true,
    });
    expect(within(shared).getByText("Marie")).toBeTruthy();
    expect(within(shared).getByRole("img", { name: "Lecture seule" })).toBeTruthy();
    // "Veille" runs past midnight: the grid starts at 0:00, labelled from 1:00.
    expect(screen.queryByText("0:00")).toBeNull();
    expect(screen.getByText("1:00")).toBeTruthy();
  });

  it("moves by keys, switches to the month and back, and selects everything with Ctrl+A", async () => {
    setup();
    await drawn();
    fireEvent.keyDown(window, { key: "ArrowRight" });
    await waitFor(() => expect(fake.callsOf("dav_cached").at(-1)?.start).toBe("2025-04-06T22:00:00.000Z"));
    fireEvent.keyDown(window, { key: "t" });
    fireEvent.keyDown(window, { key: "m" });
    expect(screen.getByText("Vue mensuelle")).toBeTruthy();
    expect(screen.getByRole("heading", { name: "Mars 2025" })).toBeTruthy();
    await waitFor(() =>
      expect(fake.callsOf("dav_cached").at(-1)).toMatchObject({
        start: "2025-02-23T23:00:00.000Z",
        end: "2025-04-06T22:00:00.000Z",
      }),
    );
    fireEvent.keyDown(window, { key: "w" });
    const search = screen.getByRole("searchbox", { name: "Rechercher" });
    fireEvent.change(search, { target: { value: "MATHS" } });
    fireEvent.keyDown(window, { key: "a", ctrlKey: true });
    expect(screen.getByText("Semaine 14 · 2 résultats · 2 sélectionnés")).toBeTruthy();
    fireEvent.change(search, { target: { value: "" } });
    fireEvent.keyDown(window, { key: "a", ctrlKey: true });
    expect(screen.getByText("Semaine 14 · 7 sélectionnés")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    expect(screen.getByText("Semaine 14")).toBeTruthy();
  });
});

describe("agenda week-ends", { timeout: 20_000 }, () => {
  it("hides Saturday and Sunday, stores it, and lets go of an event shown on them", async () => {
    setup(
      snap(
        [cal("Cours")],
        [occ("Marché", "2025-04-05T10:00", "2025-04-05T11:00"), occ("Lundi", "2025-03-31T10:00", "2025-03-31T11:00")],
      ),
    );
    await waitFor(() => expect(block("Marché")).toHaveLength(1));
    fireEvent.click(block("Marché")[0] as HTMLElement);
    expect(screen.getByRole("heading", { name: "Marché" })).toBeTruthy();
    const toggle = screen.getByRole("button", { name: "Sa·Di" });
    expect(toggle.getAttribute("title")).toBe("Masquer samedi et dimanche");
    fireEvent.click(toggle);
    expect(screen.queryByRole("heading", { name: "Marché" })).toBeNull();
    expect(block("Marché")).toEqual([]);
    expect(localStorage.getItem("mervok.desktop.agendaShowWeekend")).toBe("false");
    expect(screen.getByRole("heading", { name: "31 mars – 4 avril 2025" })).toBeTruthy();
    // The period asked stays the whole week.
    expect(fake.callsOf("dav_cached").at(-1)).toMatchObject({ end: "2025-04-06T22:00:00.000Z" });
  });
});

describe("agenda writes", { timeout: 20_000 }, () => {
  it("creates an event in the first writable calendar with the local zone, then refreshes", async () => {
    const { main, user } = setup();
    await drawn();
    await user.click(screen.getByRole("button", { name: "Nouvel événement" }));
    const editor = screen.getByRole("complementary", { name: "Nouvel événement" });
    await user.type(within(editor).getByLabelText("Titre"), "Conseil de classe");
    await user.click(within(editor).getByRole("button", { name: "Enregistrer" }));
    await waitFor(() => expect(main.toast.get()?.text).toBe("Événement enregistré sur le serveur."));
    expect(fake.callsOf("dav_event_save")).toEqual([
      {
        accountId: "acc-1",
        event: {
          calendarId: "Cours",
          title: "Conseil de classe",
          start: "2025-03-31T09:00",
          end: "2025-03-31T10:00",
          allDay: false,
          location: "",
          memo: "",
          timeZone: "Europe/Paris",
        },
      },
    ]);
    expect(fake.callsOf("dav_sync")).toHaveLength(2);
    expect(screen.queryByRole("complementary", { name: "Nouvel événement" })).toBeNull();
  });

  it("sends the occurrence's own start with the edit of a recurring event, and keeps the editor on a refusal", async () => {
    const { main, user } = setup();
    await drawn();
    await user.click(block("Maths")[1] as HTMLElement);
    await user.click(screen.getByRole("button", { name: "Modifier" }));
    const editor = screen.getByRole("complementary", { name: "Modifier l’événement" });
    expect(within(editor).getByText(/série récurrente complète/)).toBeTruthy();
    const refusal = {
      code: "invalid_configuration",
      message: "Le début tombe dans une heure inexistante ou ambiguë du fait du changement d’heure.",
    };
    fake.reject("dav_event_save", refusal);
    await user.clear(within(editor).getByLabelText("Titre"));
    await user.type(within(editor).getByLabelText("Titre"), "Maths (salle 12)");
    await user.click(within(editor).getByRole("button", { name: "Enregistrer" }));
    await waitFor(() => expect(main.toast.get()?.text).toBe(refusal.message));
    expect(fake.callsOf("dav_event_save")[0]).toEqual({
      accountId: "acc-1",
      event: {
        calendarId: "Cours",
        resourceId: "https://dav.exemple.fr/Cours/Maths.ics",
        etag: '"Maths"',
        uid: "maths",
        occurrenceStart: "2025-04-03T14:00",
        title: "Maths (salle 12)",
        start: "2025-04-03T14:00",
        end: "2025-04-03T15:00",
        allDay: false,
        location: "",
        memo: "",
        timeZone: "Europe/Paris",
      },
    });
    expect(within(editor).getByLabelText<HTMLInputElement>("Titre").value).toBe("Maths (salle 12)");
    expect(fake.callsOf("dav_sync")).toHaveLength(1);
  });

  it("deletes two occurrences of one series with one command after the question", async () => {
    const { main } = setup();
    await drawn();
    const [first, second] = block("Maths");
    fireEvent.click(first as HTMLElement);
    fireEvent.click(second as HTMLElement, { ctrlKey: true });
    expect(screen.getByText("2 événements")).toBeTruthy();
    fireEvent.keyDown(window, { key: "Delete" });
    const dialog = screen.getByRole("alertdialog", { name: "Supprimer 2 événements ?" });
    expect(within(dialog).getByText(/toute la série est supprimée/)).toBeTruthy();
    fireEvent.click(within(dialog).getByRole("button", { name: "Supprimer" }));
    await waitFor(() => expect(main.toast.get()?.text).toBe("« Maths » supprimé."));
    expect(fake.callsOf("dav_event_delete")).toEqual([
      {
        accountId: "acc-1",
        calendarId: "Cours",
        resourceId: "https://dav.exemple.fr/Cours/Maths.ics",
        etag: '"Maths"',
      },
    ]);
  });

  it("opens the menu from the keyboard and copies an event's information", async () => {
    const { main } = setup();
    await drawn();
    const sortie = screen.getByRole("button", { name: "Sortie" });
    sortie.focus();
    fireEvent.keyDown(sortie, { key: "F10", shiftKey: true });
    const menu = screen.getByRole("menu");
    expect(
      within(menu)
        .getAllByRole("menuitem")
        .map((i) => i.textContent),
    ).toEqual(["Ouvrir les détails", "Modifier", "Dupliquer", "Copier les informations", "Supprimer…"]);
    fireEvent.click(within(menu).getByRole("menuitem", { name: "Copier les informations" }));
    await waitFor(() => expect(main.toast.get()?.text).toBe("Informations copiées."));
    expect(await navigator.clipboard.readText()).toBe("Sortie\nvendredi 4 avril 2025\nAgenda : Cours");
  });

  it("offers no creation when every calendar is read-only", async () => {
    const readOnly = snap([cal("Cours", { readOnly: true })], []);
    const { main } = setup(readOnly);
    await waitFor(() => expect(fake.callsOf("dav_sync")).toHaveLength(1));
    await act(async () => undefined);
    expect(screen.getByRole("button", { name: "Nouvel événement" }).hasAttribute("disabled")).toBe(true);
    const monday = document.querySelector<HTMLElement>('.agenda-day[data-day="2025-03-31"]');
    if (!monday) throw new Error("no column");
    fireEvent.doubleClick(monday);
    expect(main.toast.get()?.text).toBe("Aucun agenda modifiable n’est disponible.");
  });
});
