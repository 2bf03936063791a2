// The live mail model against the fake bridge: loads, events, history, actions and labels.
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeBridge, type FakeBridge } from "../test/fakeBridge";
import { imapFolder, summary } from "../test/mailFixtures";
import { createLabelStore } from "./labels";
import { createMailSource } from "./mailSource";
import type { FolderMessages, MessageSummary } from "./model";

const flush = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
  await new Promise((r) => setTimeout(r, 0));
};

const answer = (messages: MessageSummary[], change: Partial<FolderMessages> = {}): FolderMessages => ({
  uidValidity: 7,
  total: messages.length,
  messages,
  known: messages.length,
  complete: true,
  ...change,
});

const FOLDERS = [
  imapFolder("INBOX", { role: "inbox", label: "Réception" }),
  imapFolder("Archives", { role: "archive", label: "Archives" }),
  imapFolder("Trash", { role: "trash", label: "Corbeille" }),
  imapFolder("Projets"),
];

interface Setup {
  fake: FakeBridge;
  source: ReturnType<typeof createMailSource>;
  toasts: string[];
}

function setup(lists: Record<string, MessageSummary[]> = {}, readOnly = false): Setup {
  const fake = installFakeBridge();
  fake
    .answer("rules_run", { applied: 0 })
    .answer("mail_folders", FOLDERS)
    .answer("mail_folder_access", {
      readOnly: false,
      supportsMove: true,
      uidplus: true,
      keywords: true,
      customKeywords: true,
    })
    .handle("mail_messages", (args) => answer(lists[String(args.folder)] ?? []))
    .handle("mail_cached", (args) => (lists[String(args.folder)] ? answer(lists[String(args.folder)] ?? []) : null));
  const toasts: string[] = [];
  const source = createMailSource({ notify: (t) => toasts.push(t), labels: createLabelStore() });
  source.setAccounts([{ id: "a1", displayName: "Zoé Martin", email: "moi@example.fr", readOnly }]);
  return { fake, source, toasts };
}

afterEach(() => vi.useRealTimers());

describe("loading", () => {
  it("starts with rules, folders, the inbox from the server and the others from the cache", async () => {
    const { fake, source } = setup({ INBOX: [summary(1)], Projets: [summary(2)] });
    await flush();
    expect(fake.callsOf("rules_run")).toEqual([{ accountId: "a1" }]);
    expect(fake.callsOf("mail_messages")).toEqual([{ accountId: "a1", folder: "INBOX", limit: 150 }]);
    expect(fake.callsOf("mail_cached").map((c) => c.folder)).toEqual(["Trash", "Archives", "Projets"]);
    expect(source.folderMeta("a1:INBOX")?.network).toBe(true);
    expect(source.folderMeta("a1:Projets")?.network).toBe(false);
    expect(source.folders.map((f) => f.label)).toEqual(["Réception", "Corbeille", "Archives", "Projets"]);
  });

  it("lists a message of two folders once in the unified views, once in each folder", async () => {
    const shared = { messageId: "<same@x>", seen: false };
    const { source } = setup({ INBOX: [summary(1, shared)], Projets: [summary(5, shared)], Trash: [summary(9)] });
    await flush();
    await source.load({ kind: "unified", role: "all" });
    expect(source.selectionMessages({ kind: "unified", role: "all" })).toHaveLength(1);
    expect(source.selectionMessages({ kind: "unified", role: "unread" })).toHaveLength(1);
    expect(source.selectionMessages({ kind: "folder", folderId: "a1:Projets" })).toHaveLength(1);
    expect(source.selectionMessages({ kind: "folder", folderId: "a1:INBOX" })).toHaveLength(1);
  });

  it("keeps the item of every unchanged summary across a refresh, and the same id", async () => {
    const lists = { INBOX: [summary(1), summary(2)] };
    const { source } = setup(lists);
    await flush();
    const before = source.listOf("a1:INBOX");
    lists.INBOX = [summary(1), summary(2, { seen: false })];
    await source.refreshLoaded("a1");
    const after = source.listOf("a1:INBOX");
    expect(after[0]).toBe(before[0]);
    expect(after[1]).not.toBe(before[1]);
    expect(after[1]?.id).toBe(before[1]?.id);
  });

  it("builds the first list of a folder the view waits on in the task of its answer, then asks the server", async () => {
    const many = (n: number, change: Partial<MessageSummary> = {}) =>
      Array.from({ length: n }, (_, i) => summary(i + 1, change));
    const { fake, source } = setup({ INBOX: many(7000) });
    fake.hold("mail_cached").hold("mail_messages");
    for (let i = 0; i < 50 && fake.callsOf("mail_cached").length < 3; i += 1) await Promise.resolve();
    const seen: number[] = [];
    source.subscribe(() => {
      const n = source.listOf("a1:Projets").length;
      if (n !== seen[seen.length - 1]) seen.push(n);
    });
    void source.load({ kind: "folder", folderId: "a1:Projets" });
    for (let k = 0; k < 2; k += 1) fake.settle("mail_cached", { value: null });
    // The folder's cached read is on its way: its server load waits for it, counted as loading.
    await flush();
    expect(fake.callsOf("mail_messages").map((c) => c.folder)).toEqual(["INBOX"]);
    expect(source.loading).toBe(true);
    fake.settle("mail_cached", { value: answer(many(6000)) });
    // No timer runs: the list is there before anything else may take the page.
    for (let i = 0; i < 50; i += 1) await Promise.resolve();
    expect(source.listOf("a1:Projets")).toHaveLength(6000);
    expect(fake.callsOf("mail_messages").map((c) => c.folder)).toEqual(["INBOX", "Projets"]);
    const first = source.listOf("a1:Projets")[0];
    // The inbox (not shown) and then the folder's own server answer, each in slices after it.
    fake.settle("mail_messages", { value: answer(many(7000)) });
    fake.settle("mail_messages", { value: answer([summary(9000), ...many(6000)]) });
    for (let i = 0; i < 10; i += 1) await flush();
    expect(seen.filter((n) => n > 0)).toEqual([6000, 6001]);
    expect(source.listOf("a1:Projets")[1]).toBe(first);
    expect(source.listOf("a1:INBOX")).toHaveLength(7000);
  });

  it.each([
    ["newest first", ["2026-12-13T09:00:00Z", "2026-12-13T09:00:00+00:00", "2026-12-12T09:00:00Z", ""]],
    ["offsets out of text order", ["2026-12-13T09:00:00+02:00", "2026-12-13T08:30:00Z", "2026-12-13T08:00:00-01:00"]],
    ["a five-digit year", ["+010000-01-01T00:00:00Z", "2026-12-13T09:00:00Z", "2026-12-12T09:00:00Z"]],
    [
      "years before 0",
      ["2026-12-13T09:00:00Z", "0001-01-01T00:00:00Z", "-000001-06-01T00:00:00Z", "-000002-01-01T00:00:00Z"],
    ],
    ["unreadable dates", ["hier", "2026-12-13T09:00:00Z", "", "1969-12-31T23:59:59Z"]],
  ])("orders a folder's list by its date texts, newest first: %s", async (_, dates) => {
    const { source } = setup({ Projets: dates.map((date, k) => summary(k + 1, { date })) });
    await flush();
    const listed = source.listOf("a1:Projets");
    const want = [...listed].sort((a, b) => (a.receivedAt < b.receivedAt ? 1 : a.receivedAt > b.receivedAt ? -1 : 0));
    const shown = source.selectionMessages({ kind: "folder", folderId: "a1:Projets" });
    expect(shown.map((m) => m.receivedAt)).toEqual(want.map((m) => m.receivedAt));
    expect(shown.map((m) => m.id)).toEqual(want.map((m) => m.id));
  });

  it("asks for 150 more than it knows when loading more", async () => {
    const { fake, source } = setup();
    fake.answer("mail_messages", answer([summary(1)], { known: 290, total: 1000, complete: false }));
    await flush();
    await source.loadMore("a1:INBOX");
    expect(fake.callsOf("mail_messages").at(-1)).toEqual({ accountId: "a1", folder: "INBOX", limit: 440 });
  });

  it("coalesces mail-changed: two events during a pass give exactly one more", async () => {
    const { fake, source } = setup();
    await flush();
    const stop = source.start();
    const before = fake.callsOf("mail_folders").length;
    fake.hold("mail_folders");
    fake.fire("mail-changed", "a1");
    fake.fire("mail-changed", "a1");
    fake.fire("mail-changed", "a1");
    fake.fire("mail-changed", "inconnu");
    await flush();
    expect(fake.callsOf("mail_folders").length).toBe(before + 1);
    fake.settle("mail_folders", { value: FOLDERS });
    await flush();
    expect(fake.callsOf("mail_folders").length).toBe(before + 2);
    fake.settle("mail_folders", { value: FOLDERS });
    await flush();
    expect(fake.callsOf("mail_folders").length).toBe(before + 2);
    stop();
    expect(fake.listenerCount("mail-changed")).toBe(0);
  });
});

describe("details", () => {
  it("keeps 30 details, serving a safe request from either entry and an images one only from its own", async () => {
    const lists = { INBOX: Array.from({ length: 32 }, (_, i) => summary(i + 1)) };
    const { fake, source } = setup(lists);
    fake.handle("mail_message", (args) => ({
      uid: args.uid,
      html: null,
      text: "Bonjour",
      attachments: [{ index: 0, name: "a.pdf", mimeType: "application/pdf", size: 2048 }],
      blockedRemoteImages: 0,
    }));
    await flush();
    const items = source.listOf("a1:INBOX");
    const first = items[0];
    if (!first) throw new Error("no message");
    await source.loadDetail(first, true);
    await source.loadDetail(first, false);
    expect(fake.callsOf("mail_message")).toHaveLength(1);
    expect((await source.loadDetail(first, false)).attachments[0]).toEqual({
      index: 0,
      name: "a.pdf",
      size: "2 Ko",
      extension: "pdf",
    });
    for (const m of items.slice(1, 31)) await source.loadDetail(m, false);
    const calls = fake.callsOf("mail_message").length;
    await source.loadDetail(first, false);
    expect(fake.callsOf("mail_message").length).toBe(calls + 1);
    await expect(source.loadDetail({ ...first, id: 99999 }, false)).rejects.toEqual({
      code: "not_found",
      message: "Message introuvable.",
    });
  });
});

describe("actions", () => {
  it("states which actions a selection allows", async () => {
    const { source } = setup({ INBOX: [summary(1)], Archives: [summary(2)] });
    await flush();
    await source.load({ kind: "folder", folderId: "a1:Archives" });
    const inbox = source.listOf("a1:INBOX")[0]?.id ?? 0;
    const archived = source.listOf("a1:Archives")[0]?.id ?? 0;
    expect(source.actionState([]).flags).toEqual({ enabled: false, reason: "Aucun message sélectionné." });
    expect(source.actionState([inbox]).archive).toEqual({ enabled: true });
    expect(source.actionState([inbox, archived]).archive).toEqual({
      enabled: false,
      reason: "Déjà dans les Archives.",
    });
    expect(source.actionState([inbox]).junk).toEqual({
      enabled: false,
      reason: "Aucun dossier « Indésirables » sur ce compte.",
    });
  });

  it("refuses everything in a read-only account", async () => {
    const { source, fake } = setup({ INBOX: [summary(1, { seen: false })] }, true);
    await flush();
    const id = source.listOf("a1:INBOX")[0]?.id ?? 0;
    expect(source.actionState([id]).move).toMatchObject({ enabled: false });
    await source.update([id], { unread: false });
    expect(fake.callsOf("mail_set_flags")).toHaveLength(0);
    expect(fake.callsOf("rules_run")).toHaveLength(0);
  });

  it("changes flags at once and rolls back the failed call with its text", async () => {
    const { fake, source, toasts } = setup({ INBOX: [summary(1, { seen: false }), summary(2, { seen: false })] });
    await flush();
    fake.hold("mail_set_flags");
    const ids = source.listOf("a1:INBOX").map((m) => m.id);
    const done = source.update(ids, { unread: false });
    expect(source.listOf("a1:INBOX").every((m) => !m.unread)).toBe(true);
    expect(fake.callsOf("mail_set_flags")).toEqual([
      { accountId: "a1", folder: "INBOX", uids: [1, 2], flag: "seen", value: true },
    ]);
    fake.settle("mail_set_flags", { error: { code: "network", message: "Connexion perdue." } });
    await done;
    expect(source.listOf("a1:INBOX").every((m) => m.unread)).toBe(true);
    expect(toasts).toEqual(["Connexion perdue."]);
  });

  it("marks and unmarks importance on copies that read as the message did", async () => {
    const { fake, source, toasts } = setup({ INBOX: [summary(1)] });
    fake.handle("mail_set_flags", () => null);
    await flush();
    const id = source.listOf("a1:INBOX")[0]?.id ?? 0;
    const seen = (m = source.message(id)) => [m && "importance" in m, m?.initials, m?.remoteReference.uid];
    expect(seen()).toEqual([false, "ZM", "1"]);
    await source.update([id], { importance: "manual" });
    expect([source.message(id)?.importance, ...seen().slice(1)]).toEqual(["manual", "ZM", "1"]);
    await source.update([id], { importance: null });
    expect(seen()).toEqual([false, "ZM", "1"]);
    expect(fake.callsOf("mail_set_flags").map((c) => c["value"])).toEqual([true, false]);
    expect(toasts).toEqual([]);
  });

  it("moves at once, puts back what failed and reports the counts", async () => {
    const lists = { INBOX: [1, 2, 3, 4, 5].map((u) => summary(u)) };
    const { fake, source, toasts } = setup(lists);
    await flush();
    fake.hold("mail_move");
    const ids = source.listOf("a1:INBOX").map((m) => m.id);
    const done = source.moveTo(ids, "archive");
    expect(source.listOf("a1:INBOX")).toHaveLength(0);
    expect(fake.callsOf("mail_move")[0]).toEqual({
      accountId: "a1",
      folder: "INBOX",
      uids: [1, 2, 3, 4, 5],
      target: { role: "archive" },
    });
    lists.INBOX = [summary(4), summary(5)];
    fake.settle("mail_move", {
      value: {
        moved: [1, 2, 3],
        missing: [],
        failed: [4, 5],
        error: null,
        pendingExpunge: false,
        targetPath: "Archives",
        targetLabel: "Archives",
      },
    });
    await done;
    expect(source.listOf("a1:INBOX").map((m) => m.remoteReference.uid)).toEqual(["4", "5"]);
    expect(toasts).toEqual(["3 messages archivés. 2 messages non traités : le serveur ne les a pas déplacés."]);
  });

  it("sends labels to the server, and keeps them here when the folder cannot store them", async () => {
    const { fake, source, toasts } = setup({ INBOX: [summary(1), summary(2)] });
    await flush();
    const ids = source.listOf("a1:INBOX").map((m) => m.id);
    fake.reject("mail_set_keyword", { code: "keywords_unsupported", message: "Ce serveur n’enregistre pas…" });
    await source.setLabel(ids, "travail", true);
    expect(fake.callsOf("mail_set_keyword")).toEqual([
      { accountId: "a1", folder: "INBOX", uids: [1, 2], keyword: "travail", value: true },
    ]);
    expect(source.listOf("a1:INBOX").every((m) => m.keywords.length === 0)).toBe(true);
    expect(source.labelStorage(source.listOf("a1:INBOX")[0] as never)).toBe("local");
    expect(source.labels.labelsOf(source.listOf("a1:INBOX")[0] as never).map((l) => [l.name, l.local])).toEqual([
      ["travail", true],
    ]);
    expect(toasts).toEqual([
      "Ce serveur n’enregistre pas les étiquettes : elles sont gardées sur cet ordinateur seulement.",
    ]);
    // Now local: no further server call.
    await source.setLabel(ids, "perso", true);
    expect(fake.callsOf("mail_set_keyword")).toHaveLength(1);
  });

  it("replaces the folder list after a folder command and moves the colour on a rename", async () => {
    const { fake, source } = setup({ INBOX: [summary(1)], Projets: [summary(2)] });
    await flush();
    source.labels.setFolderColour("a1:Projets", "#D64545");
    const renamed = [...FOLDERS.slice(0, 3), imapFolder("Chantiers")];
    fake.answer("folder_rename", { path: "Chantiers", folders: renamed, rulesUpdated: 1, warning: null });
    await source.folderActions.rename(source.folder("a1:Projets") as never, "Chantiers", true);
    expect(source.folder("a1:Projets")).toBeUndefined();
    expect(source.listOf("a1:Projets")).toEqual([]);
    expect(source.labels.get().folderColors).toEqual({ "a1:Chantiers": "#d64545" });
    expect(source.request?.selection).toEqual({ kind: "folder", folderId: "a1:Chantiers" });
  });
});

describe("history", () => {
  it("reports progress, refuses a second job, and ends cancelled after a cancel", async () => {
    const { fake, source, toasts } = setup({ INBOX: [summary(1)], Projets: [summary(2)] });
    await flush();
    fake.hold("mail_history").answer("mail_history_cancel", null);
    const run = source.startHistory(["a1:INBOX", "a1:Projets"], "all");
    await flush();
    expect(fake.callsOf("mail_history")[0]).toMatchObject({ accountId: "a1", folder: "INBOX", since: null });
    const channel = fake.channels.length - 1;
    fake.progress(channel, { folder: "INBOX", done: 200, total: 500, known: 1, present: 500 });
    expect(source.history).toMatchObject({ index: 0, done: 200, total: 500, fetched: 200, status: "running" });
    await source.startHistory(["a1:INBOX"], "all");
    expect(toasts).toEqual(["Un téléchargement d’historique est déjà en cours."]);
    source.cancelHistory();
    expect(source.history?.status).toBe("cancelling");
    expect(fake.callsOf("mail_history_cancel")).toEqual([{ job: source.history?.job }]);
    fake.settle("mail_history", { value: { fetched: 200, remaining: 300, cancelled: true, known: 201, present: 500 } });
    await run;
    expect(source.history).toMatchObject({ status: "cancelled", fetched: 200 });
    expect(fake.callsOf("mail_history")).toHaveLength(1);
    source.dismissHistory();
    expect(source.history).toBeNull();
  });
});
