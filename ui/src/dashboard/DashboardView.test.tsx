// The dashboard against the fake bridge: the layout with its splitters, maximising and narrow
// mode, the memory across view switches, the Messages panel on the mail model, and the Agenda
// and Contacts panels on a stand-in for the calendars and contacts.
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ViewContact, ViewEvent } from "../bridge/conversions";
import type { DavDriver, DavDriverState } from "../dav/driver";
import { createMainState } from "../main/mainState";
import { createLabelStore } from "../mail/labels";
import { createMailSource } from "../mail/mailSource";
import { createAppearanceState } from "../prefs/appearanceState";
import { PREF_KEYS, readPref, writePref } from "../prefs/storage";
import { createStore } from "../prefs/store";
import { installFakeBridge } from "../test/fakeBridge";
import { fixtures } from "../test/fixtures";
import { imapFolder, summary } from "../test/mailFixtures";
import { AgendaPanel, REFRESH_MS } from "./AgendaPanel";
import { ContactsPanel } from "./ContactsPanel";
import { DashboardView } from "./DashboardView";
import { NO_DAV, type DashboardDav } from "./dav";
import { dashboardMemory, initialMemory, updateMemory } from "./memory";
import type { PanelFrame } from "./MessagesPanel";
import { weekPeriod } from "./week";

const flush = async () => {
  await act(async () => {
    for (let i = 0; i < 5; i += 1) await new Promise((r) => setTimeout(r, 0));
  });
};

// Every observed element measures `size` pixels.
let size = { width: 1000, height: 800 };
class FakeResizeObserver {
  constructor(private readonly callback: ResizeObserverCallback) {}
  observe(target: Element) {
    this.callback([{ target, contentRect: { ...size } } as unknown as ResizeObserverEntry], this as never);
  }
  unobserve() {}
  disconnect() {}
}

beforeEach(() => {
  dashboardMemory.set(initialMemory());
  size = { width: 1000, height: 800 };
  vi.stubGlobal("ResizeObserver", FakeResizeObserver);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

async function show(inbox = [summary(1)]) {
  const fake = installFakeBridge();
  fake
    .answer("rules_run", { applied: 0 })
    .answer("mail_folders", [
      imapFolder("INBOX", { role: "inbox", label: "Réception" }),
      imapFolder("Archive", { role: "archive", label: "Archives" }),
      imapFolder("Projets"),
      imapFolder("Projets/2026", { label: "2026", depth: 1 }),
    ])
    .answer("mail_folder_access", {
      readOnly: false,
      supportsMove: true,
      uidplus: true,
      keywords: true,
      customKeywords: true,
    })
    .handle("mail_messages", (args) => ({
      uidValidity: 7,
      total: args.folder === "INBOX" ? inbox.length : 0,
      known: args.folder === "INBOX" ? inbox.length : 0,
      complete: true,
      messages: args.folder === "INBOX" ? inbox : [],
    }))
    .answer("mail_cached", null)
    .answer("mail_set_flags", null)
    .handle("mail_move", (args) => {
      const uids = args.uids as number[];
      inbox.splice(0, inbox.length, ...inbox.filter((m) => !uids.includes(m.uid)));
      return { moved: uids, failed: [], targetPath: "Archive", targetLabel: "Archives" };
    })
    .handle("mail_message", (args) => ({
      uid: args.uid,
      html: null,
      text: "Bonjour",
      attachments: [],
      blockedRemoteImages: 0,
      remoteImagesLoaded: 0,
    }));
  const main = createMainState();
  const accounts = fixtures.accounts();
  main.accounts.set({ kind: "loaded", accounts });
  const source = createMailSource({ notify: (t) => main.showToast(t), labels: createLabelStore() });
  const account = accounts[0];
  if (!account) throw new Error("no account");
  source.setAccounts([{ id: account.id, displayName: account.displayName, email: account.email, readOnly: false }]);
  const view = render(<DashboardView main={main} appearance={createAppearanceState("w")} mail={source} />);
  await flush();
  return { fake, main, source, view, accountId: account.id };
}

const separator = (name: string) => screen.queryByRole("separator", { name });
const COLUMNS = "Largeur de Messages et de la colonne droite";
const stored = () => readPref(PREF_KEYS.dashboardLayout, null);

describe("layout", () => {
  it("reads the stored layout value by value, draws it against the measured width and moves by 24 px", async () => {
    writePref(PREF_KEYS.dashboardLayout, { messages: 20, agenda: "x" });
    await show();
    const columns = separator(COLUMNS);
    expect(columns?.getAttribute("aria-valuenow")).toBe("33");
    expect(separator("Hauteur de l’Agenda et des Contacts")?.getAttribute("aria-valuenow")).toBe("50");
    fireEvent.keyDown(columns as HTMLElement, { key: "ArrowRight" });
    expect(stored()).toEqual({ messages: 35.4, agenda: 50, list: 50 });
    // A drag stores the drawn share at the press plus the whole move.
    fireEvent.pointerDown(columns as HTMLElement, { clientX: 400, button: 0, buttons: 1 });
    fireEvent.pointerMove(window, { clientX: 450, buttons: 1 });
    fireEvent.pointerMove(window, { clientX: 500, buttons: 1 });
    fireEvent.pointerUp(window, { clientX: 500 });
    expect(stored()).toEqual({ messages: 45.4, agenda: 50, list: 50 });
    expect(columns?.getAttribute("aria-valuenow")).toBe("45");
    // Moves after the release, or without the button, move nothing.
    fireEvent.pointerMove(window, { clientX: 900, buttons: 1 });
    fireEvent.pointerDown(columns as HTMLElement, { clientX: 400, button: 0, buttons: 1 });
    fireEvent.pointerMove(window, { clientX: 300, buttons: 0 });
    fireEvent.pointerMove(window, { clientX: 200, buttons: 1 });
    expect(stored()).toEqual({ messages: 45.4, agenda: 50, list: 50 });
  });

  it("shows one panel chosen with Panneau affiché below 46 rem, without splitters or maximising", async () => {
    size = { width: 600, height: 800 };
    await show();
    expect(separator(COLUMNS)).toBeNull();
    expect(screen.getByRole("region", { name: "Messages" })).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Agenda" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Agrandir le panneau Messages" })).toBeNull();
    fireEvent.change(screen.getByRole("combobox", { name: "Panneau affiché" }), { target: { value: "contacts" } });
    expect(screen.getByRole("region", { name: "Contacts" })).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Messages" })).toBeNull();
  });

  it("still asks for calendars and contacts in narrow mode while the Agenda panel is not the one shown", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    size = { width: 600, height: 800 };
    updateMemory("narrowPanel", "contacts");
    const refreshForDashboard = vi.fn();
    const dav = { state: createStore(EMPTY_DAV), refreshForDashboard } as unknown as DavDriver;
    render(<DashboardView main={createMainState()} appearance={createAppearanceState("w")} dav={dav} />);
    expect(screen.getByRole("region", { name: "Contacts" })).toBeTruthy();
    expect(refreshForDashboard.mock.calls.map((c) => c[2])).toEqual([true]);
    act(() => vi.advanceTimersByTime(REFRESH_MS));
    expect(refreshForDashboard.mock.calls.map((c) => c[2])).toEqual([true, true]);
    // Showing the Agenda panel asks nothing more; another week asks for its calendars once.
    fireEvent.change(screen.getByRole("combobox", { name: "Panneau affiché" }), { target: { value: "agenda" } });
    fireEvent.click(screen.getByRole("button", { name: "Semaine suivante" }));
    expect(refreshForDashboard.mock.calls.map((c) => c[2])).toEqual([true, true, false]);
  });

  it("maximises one panel, shrinks the others to strips, and resets to 50/50/50", async () => {
    writePref(PREF_KEYS.dashboardLayout, { messages: 60, agenda: 50, list: 50 });
    await show();
    const reset = screen.getByRole("button", { name: "Réinitialiser la disposition" }) as HTMLButtonElement;
    fireEvent.click(screen.getByRole("button", { name: "Agrandir le panneau Agenda" }));
    expect(separator(COLUMNS)).toBeNull();
    expect(screen.getByRole("button", { name: "Restaurer la disposition" })).toBeTruthy();
    // Messages shrinks to a strip beside; Contacts to a strip under the Agenda.
    expect(screen.queryByRole("region", { name: "Messages" })).toBeNull();
    const strip = screen.getByRole("button", { name: "Agrandir le panneau Contacts" });
    expect(strip.className).toContain("dash-strip-horizontal");
    expect(screen.getByRole("button", { name: "Agrandir le panneau Messages" }).className).toContain(
      "dash-strip-vertical",
    );
    fireEvent.click(strip);
    expect(screen.getByRole("region", { name: "Contacts" })).toBeTruthy();
    expect(screen.queryByRole("region", { name: "Agenda" })).toBeNull();
    fireEvent.click(reset);
    expect(stored()).toEqual({ messages: 50, agenda: 50, list: 50 });
    expect(screen.getByRole("region", { name: "Agenda" })).toBeTruthy();
    expect(reset.disabled).toBe(true);
    expect(reset.title).toBe("La disposition est déjà celle d’origine.");
  });

  it("keeps the maximised panel and each panel's state across view switches", async () => {
    const first = await show();
    fireEvent.click(screen.getByRole("button", { name: "Agrandir le panneau Messages" }));
    fireEvent.change(screen.getByRole("searchbox", { name: "Rechercher" }), { target: { value: "budget" } });
    first.view.unmount();
    render(<DashboardView main={first.main} appearance={createAppearanceState("w")} mail={first.source} />);
    await flush();
    expect(screen.getByRole("button", { name: "Restaurer la disposition" })).toBeTruthy();
    expect((screen.getByRole("searchbox", { name: "Rechercher" }) as HTMLInputElement).value).toBe("budget");
    // Nothing of it is stored.
    expect(stored()).toBeNull();
  });
});

describe("messages panel", () => {
  const inbox = () => [
    summary(3, { subject: "Trois", seen: false, date: "2026-12-29T10:00:00Z" }),
    summary(2, { subject: "Deux", date: "2026-12-29T09:00:00Z" }),
    summary(1, { subject: "Un", seen: false, date: "2026-12-29T08:00:00Z" }),
  ];
  const list = () => screen.getByRole("listbox", { name: "Messages du tableau de bord" });
  const row = (subject: string) => within(list()).getByText(subject).closest("[role=option]") as HTMLElement;

  it("lists the unified inbox, marks a selected unread message read and keeps it under Non lus", async () => {
    const { fake } = await show(inbox());
    const panel = screen.getByRole("region", { name: "Messages" });
    expect(within(panel).getByText("2 non lus")).toBeTruthy();
    fireEvent.click(within(panel).getByRole("button", { name: "Non lus" }));
    expect(within(list()).queryByText("Deux")).toBeNull();
    fireEvent.click(row("Trois"));
    await flush();
    expect(fake.callsOf("mail_set_flags")).toEqual([
      { accountId: expect.any(String), folder: "INBOX", uids: [3], flag: "seen", value: true },
    ]);
    expect(row("Trois").getAttribute("aria-selected")).toBe("true");
    expect(within(panel).getByText("1 non lu")).toBeTruthy();
    expect(within(panel).getByRole("button", { name: "Marquer comme non lu" })).toBeTruthy();
  });

  it("offers the unified boxes and each account's folders, indented, and loads the choice", async () => {
    const { fake } = await show(inbox());
    const choice = screen.getByRole("combobox", { name: "Dossier affiché" }) as HTMLSelectElement;
    const groups = [...choice.querySelectorAll("optgroup")].map((g) => [
      g.label,
      [...g.querySelectorAll("option")].map((o) => o.textContent),
    ]);
    expect(groups[0]).toEqual(["Toutes les boîtes", ["Réception", "Favoris", "Brouillons", "Envoyés"]]);
    expect(groups[1]?.[1]).toEqual(["Réception", "Archives", "Projets", "\u00a0\u00a02026"]);
    const before = fake.callsOf("mail_messages").length;
    fireEvent.change(choice, { target: { value: [...choice.options].find((o) => o.text === "Projets")?.value } });
    await flush();
    expect(
      fake
        .callsOf("mail_messages")
        .slice(before)
        .map((c) => c.folder),
    ).toEqual(["Projets"]);
    expect(screen.getByText("Dossier vide")).toBeTruthy();
  });

  it("replies from the reader, and says in the toast why a composer could not open", async () => {
    const { fake, main } = await show(inbox());
    fireEvent.click(row("Deux"));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Répondre" }));
    await flush();
    expect(fake.composers.map((c) => c.title)).toEqual(["Re : Deux"]);
    fake.bridge.window.createComposer = () => Promise.reject({ code: "window", message: "Fenêtre refusée." });
    fireEvent.click(screen.getByRole("button", { name: "Transférer" }));
    await flush();
    expect(main.toast.get()?.text).toBe("Fenêtre refusée.");
  });

  it("archiving the last listed message leaves none selected; Escape closes the reader onto the row", async () => {
    await show(inbox());
    fireEvent.click(row("Un"));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Archiver" }));
    await flush();
    expect(within(list()).queryByText("Un")).toBeNull();
    expect(screen.queryByRole("button", { name: "Fermer le lecteur (Échap)" })).toBeNull();
    fireEvent.click(row("Trois"));
    await flush();
    fireEvent.click(screen.getByRole("button", { name: "Archiver" }));
    await flush();
    // The message that takes its place is selected.
    expect(row("Deux").getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(screen.getByRole("button", { name: "Répondre" }), { key: "Escape" });
    expect(screen.queryByRole("button", { name: "Répondre" })).toBeNull();
    expect(document.activeElement).toBe(list());
  });
});

function event(title: string, start: string, end: string, change: Partial<ViewEvent> = {}): ViewEvent {
  return {
    id: 0,
    uid: title,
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
    accountId: "a",
    calendarId: "c1",
    calendarName: "Cours",
    calendarShared: false,
    readOnly: false,
    resourceId: "r",
    etag: "e",
    color: "blue",
    attendees: [],
    source: "caldav",
    ...change,
  };
}

const EMPTY_DAV: DavDriverState = {
  calendars: [],
  events: [],
  contacts: [],
  groups: [],
  addressBooks: [],
  ignored: [],
  loading: false,
  errors: [],
};

const FRAME: PanelFrame = { display: "full", maximised: false, canMaximise: true, onMaximise: () => {}, rootPx: 15 };

describe("agenda panel", () => {
  const MONDAY = "2026-12-28";

  it("asks for calendars and contacts on opening and every 300 s, for calendars only on another week", () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    updateMemory("agenda", { monday: MONDAY });
    const refresh = vi.fn();
    const main = createMainState();
    render(<AgendaPanel frame={FRAME} main={main} dav={{ ...NO_DAV, refresh }} />);
    const week = weekPeriod(MONDAY);
    const next = weekPeriod("2027-01-04");
    expect(refresh.mock.calls).toEqual([[week.start, week.end, true]]);
    fireEvent.click(screen.getByRole("button", { name: "Semaine suivante" }));
    expect(refresh.mock.calls[1]).toEqual([next.start, next.end, false]);
    act(() => vi.advanceTimersByTime(REFRESH_MS));
    expect(refresh.mock.calls).toEqual([
      [week.start, week.end, true],
      [next.start, next.end, false],
      [next.start, next.end, true],
    ]);
  });

  it("draws banners in their lanes over the day columns and counts them with the timed events", () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2027, 0, 20, 12));
    updateMemory("agenda", { monday: MONDAY });
    const main = createMainState();
    main.accounts.set({ kind: "loaded", accounts: fixtures.accounts() });
    const dav: DashboardDav = {
      ...NO_DAV,
      calendars: [{ id: "c1", accountId: "a", name: "Cours", color: "", shared: false, readOnly: false }],
      events: [
        event("Mercredi", "2026-12-30T00:00", "2026-12-31T00:00", { allDay: true }),
        event("Trois jours", "2026-12-29T09:00", "2026-12-31T17:00", { location: "Lyon" }),
        event("Vendredi", "2027-01-01T00:00", "2027-01-02T00:00", { allDay: true }),
        event("Réunion", "2026-12-30T14:00", "2026-12-30T15:00"),
      ],
    };
    render(<AgendaPanel frame={FRAME} main={main} dav={dav} />);
    const panel = screen.getByRole("region", { name: "Agenda" });
    expect(within(panel).getByText("Semaine 53 · 4 rendez-vous")).toBeTruthy();
    const banner = (title: string) => within(panel).getByText(title) as HTMLElement;
    expect([banner("Trois jours"), banner("Mercredi"), banner("Vendredi")].map((b) => b.style.gridRow)).toEqual([
      "1",
      "2",
      "1",
    ]);
    expect(banner("Trois jours").title).toBe("Trois jours, 09:00 – 17:00, Lyon");
    expect(banner("Mercredi").title).toBe("Mercredi");
    expect(within(panel).getByTitle("Réunion, 14:00 – 15:00")).toBeTruthy();
    // Another week than today's: "Aujourd’hui" goes back to it and asks for that week only.
    fireEvent.click(within(panel).getByRole("button", { name: "Aujourd’hui" }));
    expect(within(panel).getByText("Semaine 3 · 0 rendez-vous")).toBeTruthy();
    const today = within(panel).getByRole("button", { name: "Aujourd’hui" }) as HTMLButtonElement;
    expect([today.disabled, today.title]).toEqual([true, "La semaine affichée est déjà la semaine en cours."]);
  });
});

function contact(id: string, first: string, last: string, change: Partial<ViewContact> = {}): ViewContact {
  return {
    id,
    firstName: first,
    lastName: last,
    displayName: `${first} ${last}`,
    emails: [{ id: "email-0", value: `${id}@example.fr`, label: "work", primary: true }],
    phones: [],
    source: "carddav",
    remoteId: id,
    etag: "e",
    accountId: "a",
    addressBookId: "book",
    addressBookName: "Carnet",
    resourceId: id,
    editable: true,
    ...change,
  };
}

describe("contacts panel", () => {
  it("shows the group sections and the rest, a search in their place, and writes to a group", async () => {
    const fake = installFakeBridge();
    const main = createMainState();
    main.accounts.set({ kind: "loaded", accounts: fixtures.accounts() });
    const dav: DashboardDav = {
      ...NO_DAV,
      addressBooks: [
        {
          id: "book",
          accountId: "a",
          name: "Carnet",
          url: "",
          readOnly: false,
          path: "/carnet/",
          parentId: null,
          memberCount: 2,
          ignoredMembers: 0,
          unreadableMembers: 0,
          error: null,
        },
      ],
      contacts: [contact("eric", "Éric", "Dupont"), contact("zoe", "Zoé", "Martin", { emails: [] })],
      groups: [
        { id: "g", name: "Voile", source: "carddav", accountId: "a", memberIds: ["eric"], unresolvedMembers: 2 },
      ],
    };
    render(<ContactsPanel frame={FRAME} main={main} dav={dav} />);
    const panel = screen.getByRole("region", { name: "Contacts" });
    expect(within(panel).getByRole("button", { name: "Voile 1 · 2 non résolus" })).toBeTruthy();
    fireEvent.click(within(panel).getByRole("button", { name: "Ouvrir tous les groupes" }));
    expect(within(panel).getByText("MARTIN Zoé")).toBeTruthy();
    expect(within(panel).getByRole("button", { name: "Cette fiche n’a aucune adresse électronique." })).toBeTruthy();
    fireEvent.click(within(panel).getByRole("button", { name: "Écrire au groupe Voile (1)" }));
    await flush();
    expect(fake.composers).toHaveLength(1);
    fireEvent.change(within(panel).getByRole("searchbox", { name: "Nom, prénom, adresse" }), {
      target: { value: "dupont" },
    });
    expect(within(panel).getByText("1 / 2")).toBeTruthy();
    expect(within(panel).queryByText("MARTIN Zoé")).toBeNull();
    fireEvent.click(within(panel).getByText("DUPONT Éric"));
    expect(within(panel).getByText("Carnet « Carnet »")).toBeTruthy();
    // Escape in the card closes it.
    fireEvent.keyDown(within(panel).getByRole("button", { name: "Refermer la fiche (Échap)" }), { key: "Escape" });
    expect(within(panel).queryByText("Carnet « Carnet »")).toBeNull();
    // So does Escape on the pressed row, where the focus stays.
    const row = within(panel).getByText("DUPONT Éric").closest("button") as HTMLElement;
    fireEvent.click(row);
    expect(within(panel).getByText("Carnet « Carnet »")).toBeTruthy();
    fireEvent.keyDown(row, { key: "Escape" });
    expect(within(panel).queryByText("Carnet « Carnet »")).toBeNull();
    // ↓ and ↑ go from row to row.
    fireEvent.change(within(panel).getByRole("searchbox", { name: "Nom, prénom, adresse" }), { target: { value: "" } });
    const rows = panel.querySelectorAll<HTMLElement>(".dash-contact-main");
    rows[0]?.focus();
    fireEvent.keyDown(rows[0] as HTMLElement, { key: "ArrowDown" });
    expect(document.activeElement).toBe(rows[1]);
    fireEvent.keyDown(rows[1] as HTMLElement, { key: "ArrowUp" });
    expect(document.activeElement).toBe(rows[0]);
  });
});
