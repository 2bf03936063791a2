import { describe, expect, it } from "vitest";
import type { DavContact, DavContactGroup, DavEventOccurrence } from "../bridge/conversions";
import type { AccountConfig } from "../bridge/records";
import type { AccountLoadState } from "../main/mainState";
import { createStore } from "../prefs/store";
import { installFakeBridge } from "../test/fakeBridge";
import { fixtures } from "../test/fixtures";
import { createDavDriver } from "./driver";
import type { DavCalendar, DavSnapshot } from "./records";

const WEEK1 = ["2025-03-23T23:00:00.000Z", "2025-03-30T22:00:00.000Z"] as const;
const WEEK2 = ["2025-03-30T22:00:00.000Z", "2025-04-06T22:00:00.000Z"] as const;

function account(id: string, name: string, caldav: boolean, carddav: boolean): AccountConfig {
  const [, a] = fixtures.accounts();
  if (!a) throw new Error("fixture");
  return {
    ...a,
    id,
    displayName: name,
    caldav: { enabled: caldav, baseUrl: "https://dav.exemple.fr/" },
    carddav: { enabled: carddav, baseUrl: "https://dav.exemple.fr/" },
  };
}

function calendar(accountId: string, id = `cal-${accountId}`): DavCalendar {
  return {
    id,
    accountId,
    name: "Cours",
    url: `https://dav.exemple.fr/${id}/`,
    color: "green",
    shared: false,
    readOnly: false,
    error: null,
  };
}

function occurrence(accountId: string, title: string, start: string): DavEventOccurrence {
  return {
    id: title.length,
    uid: `${title}@exemple`,
    title,
    location: "",
    memo: "",
    occurrenceStart: start,
    occurrenceEnd: start.replace(/T(\d\d)/, (_m, h: string) => `T${String(Number(h) + 1).padStart(2, "0")}`),
    date: "",
    day: "",
    time: "",
    endTime: "",
    duration: "1 h 00",
    allDay: false,
    recurring: false,
    accountId,
    calendarId: `cal-${accountId}`,
    calendarName: "Cours",
    calendarShared: false,
    readOnly: false,
    resourceId: `https://dav.exemple.fr/cal-${accountId}/${title}.ics`,
    etag: '"1"',
  };
}

// A card of the "book" address book of acc-a, with one work address.
function card(id: string, change: Partial<DavContact> = {}): DavContact {
  return {
    id,
    uid: id,
    firstName: "Zoé",
    lastName: id,
    displayName: `${id} Zoé`,
    emails: [{ id: `e-${id}`, value: `${id}@exemple.fr`, label: "work", primary: true }],
    phones: [],
    organization: null,
    title: null,
    note: null,
    accountId: "acc-a",
    addressBookId: "book",
    addressBookName: "Contacts",
    resourceId: `https://dav.exemple.fr/book/${id}.vcf`,
    etag: '"e"',
    readOnly: false,
    ...change,
  };
}

// The group "Parents" of the same book, with its members as the back end resolves them.
function parents(members: string[]): DavContactGroup {
  return {
    id: "g1",
    name: "Parents",
    accountId: "acc-a",
    addressBookId: "book",
    members,
    unresolvedMembers: 0,
    resourceId: "https://dav.exemple.fr/book/g1.vcf",
    etag: '"g"',
    uid: "g1",
    memberUids: [],
    readOnly: false,
  };
}

function snapshot(change: Partial<DavSnapshot> = {}): DavSnapshot {
  return {
    calendars: [],
    events: [],
    addressBooks: [],
    contacts: [],
    groups: [],
    errors: [],
    syncedAt: null,
    ignored: [],
    ...change,
  };
}

function setup(list: AccountConfig[]) {
  const fake = installFakeBridge();
  const accounts = createStore<AccountLoadState>({ kind: "loaded", accounts: list });
  const driver = createDavDriver(accounts);
  return { fake, accounts, driver };
}

const deferred = () => {
  let resolve!: (value: unknown) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise((res, rej) => ((resolve = res), (reject = rej)));
  return { promise, resolve, reject };
};

describe("DAV driver refreshes", () => {
  it("takes only the accounts of the kind asked, and with none takes no call and empties the error list", async () => {
    const cardOnly = account("acc-card", "Carnet", false, true);
    const { fake, driver } = setup([cardOnly]);
    fake.reject("dav_sync", { code: "network", message: "Serveur injoignable." });
    fake.answer("dav_cached", snapshot());
    await driver.refreshContacts();
    expect(driver.state.get().errors).toEqual(["Carnet : Serveur injoignable."]);

    const before = fake.calls.length;
    await driver.refreshCalendars(...WEEK2);
    expect(fake.calls.length).toBe(before);
    expect(driver.state.get().errors).toEqual([]);
    expect(driver.state.get().loading).toBe(false);
  });

  it("sends the period and the passes of each kind, cache first", async () => {
    const { fake, driver } = setup([account("acc-a", "A", true, true), account("acc-none", "Sans", false, false)]);
    fake.answer("dav_cached", snapshot()).answer("dav_sync", snapshot());
    await driver.refreshCalendars(...WEEK2);
    await driver.refreshForDashboard(...WEEK2, true);
    expect(fake.calls.map((c) => c.command)).toEqual(["dav_cached", "dav_sync", "dav_cached", "dav_sync"]);
    expect(fake.callsOf("dav_cached")[0]).toEqual({ accountId: "acc-a", start: WEEK2[0], end: WEEK2[1] });
    expect(fake.callsOf("dav_sync").map((a) => [a.syncCalendars, a.syncContacts])).toEqual([
      [true, false],
      [true, true],
    ]);
  });

  it("keeps what is shown when the cache answers with no calendar and no address book", async () => {
    const { fake, driver } = setup([account("acc-a", "A", true, false)]);
    fake
      .answer("dav_cached", snapshot())
      .answer(
        "dav_sync",
        snapshot({ calendars: [calendar("acc-a")], events: [occurrence("acc-a", "Maths", "2025-03-31T10:00")] }),
      );
    await driver.refreshCalendars(...WEEK2);
    expect(driver.state.get().events.map((e) => e.title)).toEqual(["Maths"]);

    const sync = deferred();
    fake.handle("dav_sync", () => sync.promise);
    const running = driver.refreshCalendars(...WEEK2);
    await new Promise((r) => setTimeout(r, 0));
    expect(fake.callsOf("dav_sync")).toHaveLength(2);
    expect(driver.state.get().loading).toBe(true);
    expect(driver.state.get().events.map((e) => e.title)).toEqual(["Maths"]);
    sync.resolve(snapshot({ calendars: [calendar("acc-a")] }));
    await running;
    expect(driver.state.get().events).toEqual([]);
    expect(driver.state.get().calendars).toEqual([
      { id: "cal-acc-a", accountId: "acc-a", name: "Cours", color: "green", shared: false, readOnly: false },
    ]);
  });

  it("ignores the answers of a refresh that a later one has superseded and stays loading until both end", async () => {
    const { fake, driver } = setup([account("acc-a", "A", true, false)]);
    const pending = new Map<string, ReturnType<typeof deferred>>();
    fake.answer("dav_cached", snapshot());
    fake.handle("dav_sync", (args) => {
      const d = deferred();
      pending.set(args.start as string, d);
      return d.promise;
    });
    const first = driver.refreshCalendars(...WEEK1);
    const second = driver.refreshCalendars(...WEEK2);
    await new Promise((r) => setTimeout(r, 0));
    expect(pending.size).toBe(2);

    pending
      .get(WEEK2[0])
      ?.resolve(
        snapshot({ calendars: [calendar("acc-a")], events: [occurrence("acc-a", "Semaine 14", "2025-03-31T10:00")] }),
      );
    await second;
    expect(driver.state.get().loading).toBe(true);
    pending.get(WEEK1[0])?.resolve(
      snapshot({
        calendars: [calendar("acc-a")],
        events: [occurrence("acc-a", "Semaine 13", "2025-03-24T10:00")],
        errors: ["ancienne erreur"],
      }),
    );
    await first;
    const state = driver.state.get();
    expect(state.loading).toBe(false);
    expect(state.events.map((e) => e.title)).toEqual(["Semaine 14"]);
    expect(state.errors).toEqual([]);
  });

  it("lets a contacts refresh replace only the contacts, not the events of the week shown", async () => {
    const { fake, driver } = setup([account("acc-a", "A", true, true)]);
    const contact = card("c1", {
      uid: "u1",
      firstName: "Éric",
      lastName: "DUPONT",
      displayName: "DUPONT Éric",
      emails: [{ id: "e1", value: "eric@exemple.fr", label: "home", primary: true }],
      resourceId: "https://dav.exemple.fr/book/u1.vcf",
    });
    const group = parents(["eric@exemple.fr", "inconnu@exemple.fr"]);
    fake
      .answer("dav_cached", snapshot())
      .answer(
        "dav_sync",
        snapshot({ calendars: [calendar("acc-a")], events: [occurrence("acc-a", "Maths", "2025-03-31T10:00")] }),
      );
    await driver.refreshCalendars(...WEEK2);
    fake.answer("dav_sync", snapshot({ calendars: [calendar("acc-a")], contacts: [contact], groups: [group] }));
    await driver.refreshContacts();
    const state = driver.state.get();
    expect(state.events.map((e) => e.title)).toEqual(["Maths"]);
    expect(state.contacts.map((c) => [c.displayName, c.remoteId, c.editable])).toEqual([["DUPONT Éric", "u1", true]]);
    expect(state.groups[0]).toMatchObject({ memberIds: ["c1"], memberAddresses: ["inconnu@exemple.fr"] });
  });

  it("gives the views a new list only when an answer changes it, not when a refresh starts or ends", async () => {
    const { fake, driver } = setup([account("acc-a", "A", true, true)]);
    const group = parents(["c1@exemple.fr", "c3@exemple.fr"]);
    fake.answer("dav_cached", snapshot()).answer(
      "dav_sync",
      snapshot({
        calendars: [calendar("acc-a")],
        events: [occurrence("acc-a", "Maths", "2025-03-31T10:00")],
        contacts: [card("c1"), card("c2")],
        groups: [group],
      }),
    );
    await driver.refresh("both", ...WEEK2);
    const before = driver.state.get();
    const seen = { contacts: new Set<unknown>(), groups: new Set<unknown>(), events: new Set<unknown>() };
    const stop = driver.state.subscribe(() => {
      const state = driver.state.get();
      seen.contacts.add(state.contacts);
      seen.groups.add(state.groups);
      seen.events.add(state.events);
    });
    const sync = deferred();
    fake.handle("dav_sync", () => sync.promise);
    const running = driver.refreshContacts();
    await new Promise((r) => setTimeout(r, 0));
    expect(driver.state.get().loading).toBe(true);
    sync.resolve(snapshot({ calendars: [calendar("acc-a")], contacts: [card("c1"), card("c3")], groups: [group] }));
    await running;
    stop();
    const after = driver.state.get();
    expect(after.loading).toBe(false);
    expect(after.contacts.map((c) => c.id)).toEqual(["c1", "c3"]);
    expect(after.groups[0]?.memberIds).toEqual(["c1", "c3"]);
    // The start showed the same lists; the answer changed the contacts and groups once, not the events.
    expect([...seen.contacts]).toEqual([before.contacts, after.contacts]);
    expect([...seen.groups]).toEqual([before.groups, after.groups]);
    expect([...seen.events]).toEqual([before.events]);
  });

  it("writes one error line per failure: the account's name, or Compte for one no longer listed", async () => {
    const a = account("acc-a", "Lycée", true, false);
    const b = account("acc-b", "Collège", true, false);
    const { fake, driver, accounts } = setup([a, b]);
    fake.answer("dav_cached", snapshot());
    const bSync = deferred();
    fake.handle("dav_sync", (args) =>
      args.accountId === "acc-a" ? Promise.reject("Command dav_sync not allowed by ACL") : bSync.promise,
    );
    const running = driver.refreshCalendars(...WEEK2);
    await new Promise((r) => setTimeout(r, 0));
    accounts.set({ kind: "loaded", accounts: [a] });
    bSync.resolve(snapshot({ calendars: [calendar("acc-b")], errors: ["Agenda « Cours » : accès refusé."] }));
    await running;
    expect(driver.state.get().errors).toEqual([
      "Lycée : Cette fenêtre n’a pas accès à cette fonction de Mervok (détails dans le journal).",
      "Compte : Agenda « Cours » : accès refusé.",
    ]);
    // The account that left the list is not shown.
    expect(driver.state.get().calendars).toEqual([]);
  });

  it("does nothing before the account list is loaded", async () => {
    const fake = installFakeBridge();
    const driver = createDavDriver(createStore<AccountLoadState>({ kind: "loading" }));
    await driver.refreshCalendars(...WEEK2);
    expect(fake.calls).toEqual([]);
  });
});

describe("DAV driver writes", () => {
  it("deletes the rest of a batch after a failure, refreshes once and counts what went", async () => {
    const { fake, driver } = setup([account("acc-a", "A", true, false)]);
    fake.answer("dav_cached", snapshot()).answer("dav_sync", snapshot());
    fake.handle("dav_event_delete", (_args, n) => {
      if (n === 1) throw { code: "dav_conflict", message: "Modifié ailleurs." };
      return null;
    });
    const entries = ["1", "2", "3"].map((r) => ({ accountId: "acc-a", calendarId: "cal", resourceId: r, etag: '"x"' }));
    const result = await driver.deleteEvents(entries, ...WEEK2);
    expect(result).toEqual({ deleted: 2, errors: ["Modifié ailleurs."] });
    expect(fake.callsOf("dav_event_delete").map((a) => a.resourceId)).toEqual(["1", "2", "3"]);
    expect(fake.callsOf("dav_sync")).toHaveLength(1);
    expect(fake.callsOf("dav_sync")[0]).toMatchObject({ start: WEEK2[0], end: WEEK2[1], syncCalendars: true });
  });

  it("refreshes after a save that went through, and not after a refused one", async () => {
    const { fake, driver } = setup([account("acc-a", "A", true, true)]);
    fake.answer("dav_cached", snapshot()).answer("dav_sync", snapshot()).answer("dav_event_save", null);
    const event = {
      calendarId: "cal",
      title: "Conseil",
      start: "2025-03-31T10:00",
      end: "2025-03-31T11:00",
      allDay: false,
      location: "",
      memo: "",
      timeZone: "Europe/Paris",
    };
    await driver.saveEvent("acc-a", event, ...WEEK2);
    expect(fake.callsOf("dav_event_save")).toEqual([{ accountId: "acc-a", event }]);
    expect(fake.callsOf("dav_sync")).toHaveLength(1);

    const refusal = { code: "invalid_configuration", message: "Le début tombe dans une heure inexistante." };
    fake.reject("dav_event_save", refusal).reject("dav_group_save", refusal);
    await expect(driver.saveEvent("acc-a", event, ...WEEK2)).rejects.toBe(refusal);
    await expect(driver.saveGroup("acc-a", { name: "X" })).rejects.toBe(refusal);
    expect(fake.callsOf("dav_sync")).toHaveLength(1);
  });

  it("answers the saved group after the contacts refresh, and refuses a group that is not a stored card", async () => {
    const { fake, driver } = setup([account("acc-a", "A", false, true)]);
    fake.answer("dav_cached", snapshot()).answer("dav_sync", snapshot()).answer("dav_group_save", { id: "g" });
    await expect(driver.saveGroup("acc-a", { name: "Parents" })).resolves.toEqual({ id: "g" });
    expect(fake.callsOf("dav_sync")[0]).toMatchObject({ syncCalendars: false, syncContacts: true });
    await expect(
      driver.deleteGroup({ id: "book:b", name: "Sous-carnet", source: "carddav", accountId: "acc-a", memberIds: [] }),
    ).rejects.toBe("Groupe du serveur non modifiable.");
    expect(fake.callsOf("dav_group_delete")).toEqual([]);
  });
});
