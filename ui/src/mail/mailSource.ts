// The window's live model of every account's folders and cached message summaries: loads,
// refreshes on the back end's events, history downloads, and the actions on messages. It lives
// outside React; the components read it through subscribe and the version counter.
import { errorCode, errorText, listenEvent } from "../bridge/bridge";
import { commandApi } from "../bridge/commands";
import { platformTexts } from "../platform";
import { fill } from "../texts/format";
import { sourceTexts as T } from "../texts/mail";
import { READ_ONLY_ACCOUNT_TEXT, READ_ONLY_FOLDER_TEXT, extensionOf, moveReportText, sizeText } from "./actions";
import { historyStart, type HistoryPeriod } from "./dates";
import { buildFolderTree } from "./folderTree";
import type { LabelStore } from "./labels";
import {
  MessageRegistry,
  folderId as makeFolderId,
  toFolderItem,
  toMessageItem,
  withChanges,
  type FolderAccess,
  type FolderDetails,
  type FolderItem,
  type FolderMessages,
  type FolderMeta,
  type FolderOpResult,
  type HistoryProgressMessage,
  type HistoryResult,
  type ImapFolder,
  type MailAccount,
  type MailSelection,
  type MessageDetail,
  type MessageItem,
  type MessageSummary,
  type MoveReport,
} from "./model";

export const DEFAULT_LIMIT = 150;
const DETAIL_CACHE = 30;
const CACHED_READS_AT_ONCE = 3;
const BUILD_SLICE = 5000;

export interface LoadedDetail {
  html?: string;
  text?: string;
  replyTo: string[];
  attachments: Array<{ index: number; name: string; size: string; extension: string }>;
  blockedRemoteImages: number;
  remoteImagesLoaded: number;
}

export interface HistoryJobState {
  job: string;
  period: HistoryPeriod;
  folderIds: string[];
  index: number;
  folderLabel: string;
  done: number;
  total: number;
  fetched: number;
  status: "running" | "cancelling" | "cancelled" | "finished" | "failed";
  error?: string;
}

type Group = { enabled: true } | { enabled: false; reason: string };
export interface ActionState {
  flags: Group;
  archive: Group;
  trash: Group;
  junk: Group;
  move: Group;
}

export type MoveTarget = "archive" | "trash" | "junk" | { folderId: string };

export interface MailSourceOptions {
  notify(text: string): void;
  labels: LabelStore;
}

const ENABLED: Group = { enabled: true };

function sameSummary(a: MessageSummary | undefined, b: MessageSummary): boolean {
  if (!a) return false;
  const arr = (x: readonly string[] | undefined, y: readonly string[] | undefined) => {
    const p = x ?? [];
    const q = y ?? [];
    return p.length === q.length && p.every((v, i) => v === q[i]);
  };
  return (
    a.uid === b.uid &&
    a.seen === b.seen &&
    a.flagged === b.flagged &&
    a.important === b.important &&
    a.date === b.date &&
    a.subject === b.subject &&
    a.fromName === b.fromName &&
    a.fromAddress === b.fromAddress &&
    a.hasAttachments === b.hasAttachments &&
    a.messageId === b.messageId &&
    a.inReplyTo === b.inReplyTo &&
    arr(a.keywords, b.keywords) &&
    arr(a.to, b.to) &&
    arr(a.cc, b.cc) &&
    arr(a.references, b.references)
  );
}

const byDateDesc = (a: MessageItem, b: MessageItem) =>
  a.receivedAt < b.receivedAt ? 1 : a.receivedAt > b.receivedAt ? -1 : 0;

// The ISO texts of the years 0 to 9999 have one width: between two of them the order of the texts
// is that of their instants, so a list of 100,000 is checked without building its texts.
const FIRST_INSTANT = Date.parse("0000-01-01T00:00:00.000Z");
const LAST_INSTANT = Date.parse("9999-12-31T23:59:59.999Z");
const sameWidth = (t: number) => t >= FIRST_INSTANT && t <= LAST_INSTANT;
function newestFirst(list: readonly MessageItem[]): boolean {
  for (let i = 1; i < list.length; i += 1) {
    const a = list[i - 1] as MessageItem;
    const b = list[i] as MessageItem;
    if (sameWidth(a.time) && sameWidth(b.time) ? a.time < b.time : byDateDesc(a, b) > 0) return false;
  }
  return true;
}

function newJobId(): string {
  return typeof crypto !== "undefined" && "randomUUID" in crypto
    ? crypto.randomUUID()
    : `job-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

// Runs the tasks a few at a time, in order.
async function runLimited(tasks: Array<() => Promise<void>>, limit: number): Promise<void> {
  let next = 0;
  const worker = async () => {
    while (next < tasks.length) {
      const task = tasks[next];
      next += 1;
      await task?.();
    }
  };
  await Promise.all(Array.from({ length: Math.min(limit, tasks.length) }, worker));
}

export type MailSource = ReturnType<typeof createMailSource>;

export function createMailSource(options: MailSourceOptions) {
  const registry = new MessageRegistry();
  let accounts: MailAccount[] = [];
  const foldersOf = new Map<string, FolderItem[]>();
  const folderById = new Map<string, FolderItem>();
  const lists = new Map<string, MessageItem[]>();
  const listVersion = new Map<string, number>();
  const access = new Map<string, FolderAccess>();
  const meta = new Map<string, FolderMeta>();
  const limits = new Map<string, number>();
  const serverLoaded = new Set<string>();
  const accessRequested = new Set<string>();
  const handled = new Set<string>();
  const reloads = new Map<string, { again: boolean }>();
  const details = new Map<string, LoadedDetail>();
  let loadingCount = 0;
  let error: string | null = null;
  let history: HistoryJobState | null = null;
  let currentJob: string | null = null;
  let loadingMore: string | null = null;
  let version = 0;
  // A folder or message the view is asked to show (a created folder, "Afficher dans …").
  let request: { selection: MailSelection; messageId?: number; serial: number } | null = null;

  let allFolders: FolderItem[] = [];
  let allMessages: MessageItem[] | null = null;
  let byId: Map<number, MessageItem> | null = null;
  const listeners = new Set<() => void>();
  let scheduled = false;

  const changed = () => {
    version += 1;
    if (scheduled) return;
    scheduled = true;
    queueMicrotask(() => {
      scheduled = false;
      for (const l of [...listeners]) l();
    });
  };

  const setList = (id: string, items: MessageItem[]) => {
    lists.set(id, items);
    listVersion.set(id, (listVersion.get(id) ?? 0) + 1);
    allMessages = null;
    byId = null;
    changed();
  };

  const rebuildFolders = () => {
    allFolders = accounts.flatMap((a) => foldersOf.get(a.id) ?? []);
    folderById.clear();
    for (const f of allFolders) folderById.set(f.id, f);
    changed();
  };

  const account = (id: string) => accounts.find((a) => a.id === id);

  // Long answers are turned into items a slice at a time, so that the page keeps drawing; all at
  // once (`whole`) when nothing is drawn until they are.
  const buildItems = async (
    accountId: string,
    path: string,
    answer: FolderMessages,
    whole = false,
  ): Promise<MessageItem[]> => {
    const id = makeFolderId(accountId, path);
    const summaries = Array.isArray(answer.messages) ? answer.messages : [];
    const slice = whole ? summaries.length : BUILD_SLICE;
    const breathe = () => new Promise((r) => setTimeout(r, 0));
    // The answer's own parse took this task: the rest waits for the next one.
    if (summaries.length > slice) await breathe();
    const previous = new Map<number, MessageItem>();
    const before = lists.get(id) ?? [];
    for (let start = 0; start < before.length; start += 4 * BUILD_SLICE) {
      if (start > 0) await breathe();
      for (const m of before.slice(start, start + 4 * BUILD_SLICE)) previous.set(m.id, m);
    }
    const items: MessageItem[] = new Array<MessageItem>(summaries.length);
    const idOf = registry.folderIds(accountId, path, answer.uidValidity ?? null);
    for (let start = 0; start < summaries.length; start += slice) {
      if (start > 0) await breathe();
      const end = Math.min(summaries.length, start + slice);
      for (let i = start; i < end; i += 1) {
        const s = summaries[i] as MessageSummary;
        const mid = idOf(s.uid);
        const old = previous.get(mid);
        items[i] =
          old && sameSummary(old.source, s) ? old : toMessageItem(mid, accountId, path, answer.uidValidity ?? null, s);
      }
    }
    return items;
  };

  // Long answers are turned into items one at a time, those of the folders the view last asked
  // for first: interleaved, each would wait for all the others before anything shows. The first
  // list of a folder the view shows is built at once, ahead of the queue and in the task of its
  // answer: the user waits on an empty list, and any pause would let the parses of the other
  // answers that arrive meanwhile (a 100,000-message answer takes about a quarter of a second)
  // come first.
  const buildQueue: Array<{ folder: string; run(): void }> = [];
  let buildRunning = false;
  let wanted = new Set<string>();
  const nextBuild = () => {
    if (buildRunning) return;
    const first = buildQueue.findIndex((b) => wanted.has(b.folder));
    const job = buildQueue.splice(Math.max(0, first), 1)[0];
    if (!job) return;
    buildRunning = true;
    job.run();
  };
  const queuedBuild = (accountId: string, path: string, answer: FolderMessages): Promise<MessageItem[]> => {
    const summaries = Array.isArray(answer.messages) ? answer.messages : [];
    const folder = makeFolderId(accountId, path);
    if (summaries.length <= BUILD_SLICE) return buildItems(accountId, path, answer);
    if (wanted.has(folder) && (lists.get(folder)?.length ?? 0) === 0) return buildItems(accountId, path, answer, true);
    return new Promise((resolve, reject) => {
      buildQueue.push({
        folder,
        run: () => {
          buildItems(accountId, path, answer)
            .then(resolve, reject)
            .finally(() => {
              buildRunning = false;
              nextBuild();
            });
        },
      });
      nextBuild();
    });
  };

  // An answer is shown unless a newer one of the folder is shown already; an older one that is
  // ready first is shown meanwhile.
  const started = new Map<string, number>();
  const shown = new Map<string, number>();
  const storeAnswer = async (accountId: string, path: string, answer: FolderMessages, network: boolean) => {
    const id = makeFolderId(accountId, path);
    const serial = (started.get(id) ?? 0) + 1;
    started.set(id, serial);
    const items = await queuedBuild(accountId, path, answer);
    if ((shown.get(id) ?? 0) > serial) return;
    shown.set(id, serial);
    const previous = lists.get(id);
    // An answer that changes nothing keeps the list itself: nothing derived is redone.
    if (!previous || previous.length !== items.length || items.some((m, i) => m !== previous[i])) setList(id, items);
    const old = meta.get(id);
    meta.set(id, {
      total: answer.total,
      known: answer.known,
      complete: answer.complete,
      network: network || (old?.network ?? false),
    });
    if (network) serverLoaded.add(id);
    changed();
  };

  const requestAccess = (f: FolderItem) => {
    if (accessRequested.has(f.id)) return;
    accessRequested.add(f.id);
    commandApi
      .folderAccess(f.accountId, f.path)
      .then((answer) => {
        access.set(f.id, answer as FolderAccess);
        changed();
      })
      .catch(() => accessRequested.delete(f.id));
  };

  const withLoading = async <T>(work: () => Promise<T>): Promise<T> => {
    loadingCount += 1;
    changed();
    try {
      return await work();
    } finally {
      loadingCount -= 1;
      changed();
    }
  };

  // A visible load counts in `loading` and shows its failure; a silent one does neither. A load
  // that the view asks for while the folder's cached read is on its way starts once that list is
  // shown: both answers are the whole folder, and the server's, arriving first, would keep the
  // cached one (and the page) waiting through its own delivery and parse.
  const loadFolder = async (f: FolderItem, silent = false, after?: Promise<void>): Promise<void> => {
    const run = async () => {
      if (after) await after;
      const answer = (await commandApi.messages(
        f.accountId,
        f.path,
        limits.get(f.id) ?? DEFAULT_LIMIT,
      )) as FolderMessages;
      if (!folderById.has(f.id)) return;
      await storeAnswer(f.accountId, f.path, answer, true);
      requestAccess(f);
    };
    if (silent) {
      await run().catch(() => undefined);
      return;
    }
    await withLoading(run).catch((e: unknown) => {
      error = errorText(e);
      changed();
    });
  };

  // The cached reads on their way, by folder.
  const cachedReads = new Map<string, Promise<void>>();
  const showCached = async (f: FolderItem): Promise<void> => {
    const read = (async () => {
      try {
        const answer = (await commandApi.messagesCached(f.accountId, f.path)) as FolderMessages | null;
        if (answer && !serverLoaded.has(f.id) && folderById.has(f.id))
          await storeAnswer(f.accountId, f.path, answer, false);
      } catch {
        // a cached read that fails shows nothing
      }
    })();
    cachedReads.set(f.id, read);
    await read;
    if (cachedReads.get(f.id) === read) cachedReads.delete(f.id);
  };

  // The account's folders replaced by a new list; what belonged to vanished folders is forgotten.
  const replaceFolders = (accountId: string, list: ImapFolder[]) => {
    const items = buildFolderTree((Array.isArray(list) ? list : []).map((f) => toFolderItem(accountId, f)));
    const keep = new Set(items.map((f) => f.id));
    for (const f of foldersOf.get(accountId) ?? [])
      if (!keep.has(f.id)) {
        lists.delete(f.id);
        listVersion.delete(f.id);
        access.delete(f.id);
        serverLoaded.delete(f.id);
        accessRequested.delete(f.id);
        meta.delete(f.id);
        allMessages = null;
        byId = null;
      }
    foldersOf.set(accountId, items);
    rebuildFolders();
    return items;
  };

  const loadable = (f: FolderItem) => f.path !== "" && f.selectable;

  const startAccount = async (a: MailAccount) => {
    let folders: FolderItem[];
    try {
      folders = replaceFolders(a.id, (await withLoading(() => commandApi.folders(a.id))) as ImapFolder[]);
    } catch (e) {
      error = errorText(e);
      changed();
      return;
    }
    const inbox = folders.find((f) => f.role === "inbox");
    if (inbox && !serverLoaded.has(inbox.id)) void loadFolder(inbox);
    await runLimited(
      folders.filter((f) => f !== inbox && loadable(f)).map((f) => () => showCached(f)),
      CACHED_READS_AT_ONCE,
    );
  };

  const refreshAccount = async (accountId: string) => {
    await Promise.all(
      (foldersOf.get(accountId) ?? []).filter((f) => serverLoaded.has(f.id)).map((f) => loadFolder(f, true)),
    );
  };

  // "mail-changed": one pass at a time per account; events during a pass ask for one more.
  const reloadAccount = async (accountId: string) => {
    const running = reloads.get(accountId);
    if (running) {
      running.again = true;
      return;
    }
    const state = { again: true };
    reloads.set(accountId, state);
    try {
      while (state.again) {
        state.again = false;
        try {
          const folders = replaceFolders(accountId, (await commandApi.folders(accountId)) as ImapFolder[]);
          const inbox = folders.find((f) => f.role === "inbox");
          if (inbox) {
            const answer = (await commandApi.messages(
              accountId,
              inbox.path,
              limits.get(inbox.id) ?? DEFAULT_LIMIT,
            )) as FolderMessages;
            await storeAnswer(accountId, inbox.path, answer, true);
            requestAccess(inbox);
          }
        } catch {
          // an event-driven pass fails silently
        }
      }
    } finally {
      reloads.delete(accountId);
    }
  };

  const runRules = async (accountId: string): Promise<number> => {
    try {
      const outcome = (await commandApi.rulesRun(accountId)) as { applied?: number } | null;
      return typeof outcome?.applied === "number" ? outcome.applied : 0;
    } catch {
      return 0;
    }
  };

  const eligible = (f: FolderItem, role: "unread" | "all") =>
    f.selectable &&
    !f.aggregate &&
    f.role !== "trash" &&
    f.role !== "junk" &&
    (role === "all" || (f.role !== "drafts" && f.role !== "sent"));

  const concerned = (selection: MailSelection): FolderItem[] => {
    if (selection.kind === "folder") {
      const f = folderById.get(selection.folderId);
      return f ? [f] : [];
    }
    const role = selection.role;
    if (role === "unread" || role === "all") return allFolders.filter((f) => eligible(f, role));
    if (role === "favorites") return allFolders.filter((f) => f.role === "inbox");
    return allFolders.filter((f) => f.role === role);
  };

  const listOf = (id: string) => lists.get(id) ?? [];

  // Derived lists, kept while none of their folders' lists changed.
  const selectionMemo = new Map<string, { signature: string; result: readonly MessageItem[] }>();
  const selectionMessages = (selection: MailSelection): readonly MessageItem[] => {
    const key = selection.kind === "folder" ? `f:${selection.folderId}` : `u:${selection.role}`;
    let folders: FolderItem[];
    if (selection.kind === "folder") folders = concerned(selection);
    else if (selection.role === "unread" || selection.role === "all")
      folders = allFolders.filter((f) => eligible(f, selection.role as "unread" | "all"));
    else if (selection.role === "favorites")
      folders = allFolders.filter((f) => f.role !== "trash" && f.role !== "junk");
    else folders = allFolders.filter((f) => f.role === selection.role);
    const signature = folders.map((f) => `${f.id}#${listVersion.get(f.id) ?? 0}`).join("|");
    const memo = selectionMemo.get(key);
    if (memo && memo.signature === signature) return memo.result;
    // A folder's list comes newest first already: checking costs far less than sorting 100,000,
    // and the list itself is shown then.
    if (selection.kind === "folder") {
      const list = listOf(selection.folderId);
      const result = newestFirst(list) ? list : [...list].sort(byDateDesc);
      selectionMemo.set(key, { signature, result });
      return result;
    }
    let result: MessageItem[];
    if (selection.role === "unread" || selection.role === "all") {
      const seen = new Set<string>();
      result = [];
      for (const f of folders)
        for (const m of listOf(f.id)) {
          if (selection.role === "unread" && !m.unread) continue;
          if (m.messageId) {
            const k = `${m.accountId}\u0000${m.messageId}`;
            if (seen.has(k)) continue;
            seen.add(k);
          }
          result.push(m);
        }
    } else if (selection.role === "favorites") result = folders.flatMap((f) => listOf(f.id).filter((m) => m.favorite));
    else result = folders.flatMap((f) => listOf(f.id));
    if (!newestFirst(result)) result.sort(byDateDesc);
    selectionMemo.set(key, { signature, result });
    return result;
  };

  const isPartial = (selection: MailSelection): boolean => {
    if (selection.kind === "folder") {
      const m = meta.get(selection.folderId);
      return m !== undefined && !m.complete;
    }
    if (selection.role !== "unread" && selection.role !== "all") return false;
    return incompleteFolders(selection.role).length > 0;
  };

  const incompleteFolders = (role: "unread" | "all") =>
    allFolders.filter((f) => {
      if (!eligible(f, role)) return false;
      const m = meta.get(f.id);
      return !(m?.complete && serverLoaded.has(f.id));
    });

  const messageById = (id: number): MessageItem | undefined => {
    if (!byId) {
      byId = new Map();
      for (const list of lists.values()) for (const m of list) byId.set(m.id, m);
    }
    return byId.get(id);
  };

  const isReadOnly = (m: MessageItem): boolean =>
    (account(m.accountId)?.readOnly ?? false) || (access.get(m.folderId)?.readOnly ?? false);

  const roleFolder = (accountId: string, role: "archive" | "trash" | "junk") =>
    (foldersOf.get(accountId) ?? []).find((f) => f.role === role && f.selectable);

  const actionState = (ids: readonly number[]): ActionState => {
    const messages = ids.map(messageById).filter((m): m is MessageItem => m !== undefined);
    const all = (g: Group): ActionState => ({ flags: g, archive: g, trash: g, junk: g, move: g });
    if (messages.length === 0) return all({ enabled: false, reason: T.noSelection });
    if (messages.some((m) => account(m.accountId)?.readOnly))
      return all({ enabled: false, reason: READ_ONLY_ACCOUNT_TEXT });
    if (messages.some((m) => access.get(m.folderId)?.readOnly))
      return all({ enabled: false, reason: READ_ONLY_FOLDER_TEXT });
    const group = (role: "archive" | "trash" | "junk"): Group => {
      for (const m of messages) {
        const f = roleFolder(m.accountId, role);
        if (!f) return { enabled: false, reason: fill(T.noRoleFolder, { name: T.roleNames[role] }) };
        if (f.id === m.folderId) return { enabled: false, reason: T.already[role] };
      }
      return ENABLED;
    };
    const accountsOf = new Set(messages.map((m) => m.accountId));
    return {
      flags: ENABLED,
      archive: group("archive"),
      trash: group("trash"),
      junk: group("junk"),
      move:
        accountsOf.size > 1
          ? {
              enabled: false,
              reason: T.manyAccounts,
            }
          : ENABLED,
    };
  };

  // Changes a field of messages in their lists at once; answers a function that undoes it.
  const patch = (targets: readonly MessageItem[], change: (m: MessageItem) => MessageItem) => {
    const byFolder = new Map<string, Map<number, MessageItem>>();
    for (const m of targets) {
      const map = byFolder.get(m.folderId) ?? new Map<number, MessageItem>();
      map.set(m.id, m);
      byFolder.set(m.folderId, map);
    }
    for (const [fid, map] of byFolder) {
      const list = lists.get(fid);
      if (!list) continue;
      setList(
        fid,
        list.map((m) => (map.has(m.id) ? change(m) : m)),
      );
    }
  };

  const groupBy = (messages: readonly MessageItem[]) => {
    const groups = new Map<string, MessageItem[]>();
    for (const m of messages) {
      const g = groups.get(m.folderId) ?? [];
      g.push(m);
      groups.set(m.folderId, g);
    }
    return groups;
  };

  const uidOf = (m: MessageItem) => registry.lookup(m.id)?.uid ?? Number(m.remoteReference.uid);

  type Changes = { unread?: boolean; favorite?: boolean; importance?: "manual" | null };

  const update = async (ids: readonly number[], changes: Changes): Promise<void> => {
    const messages = ids.map(messageById).filter((m): m is MessageItem => m !== undefined);
    const blocked = messages.filter(isReadOnly);
    if (blocked.length > 0)
      options.notify(
        blocked.some((m) => account(m.accountId)?.readOnly) ? READ_ONLY_ACCOUNT_TEXT : READ_ONLY_FOLDER_TEXT,
      );
    const open = messages.filter((m) => !isReadOnly(m));
    const fields: Array<{
      field: "unread" | "favorite" | "importance";
      flag: string;
      value: boolean;
      differs(m: MessageItem): boolean;
      set(m: MessageItem, from?: MessageItem): MessageItem;
    }> = [];
    if (changes.unread !== undefined) {
      const unread = changes.unread;
      fields.push({
        field: "unread",
        flag: "seen",
        value: !unread,
        differs: (m) => m.unread !== unread,
        set: (m, from) => withChanges(m, { unread: from ? from.unread : unread }),
      });
    }
    if (changes.favorite !== undefined) {
      const favorite = changes.favorite;
      fields.push({
        field: "favorite",
        flag: "flagged",
        value: favorite,
        differs: (m) => m.favorite !== favorite,
        set: (m, from) => withChanges(m, { favorite: from ? from.favorite : favorite }),
      });
    }
    if (changes.importance !== undefined) {
      const importance = changes.importance;
      fields.push({
        field: "importance",
        flag: "important",
        value: importance !== null,
        differs: (m) => (m.importance ?? null) !== importance,
        set: (m, from) => {
          const value = from ? from.importance : importance;
          const next = withChanges(m, value ? { importance: value } : {});
          if (!value) delete next.importance;
          return next;
        },
      });
    }
    const calls: Array<Promise<void>> = [];
    for (const [fid, group] of groupBy(open)) {
      const path = folderById.get(fid)?.path ?? registry.lookup(group[0]?.id ?? 0)?.path ?? "";
      for (const field of fields) {
        const targets = group.filter(field.differs);
        if (targets.length === 0) continue;
        const former = new Map(targets.map((m) => [m.id, m]));
        patch(targets, (m) => field.set(m));
        calls.push(
          commandApi.setFlags(targets[0]?.accountId ?? "", path, targets.map(uidOf), field.flag, field.value).then(
            () => undefined,
            (e: unknown) => {
              patch(targets, (m) => field.set(m, former.get(m.id)));
              options.notify(errorText(e));
            },
          ),
        );
      }
    }
    await Promise.all(calls);
  };

  const moveTo = async (ids: readonly number[], target: MoveTarget): Promise<void> => {
    let commandTarget: { role: string } | { path: string };
    let kind: "trash" | "archive" | "folder";
    if (typeof target === "object") {
      const f = folderById.get(target.folderId);
      if (!f || f.path === "") {
        options.notify(T.targetGone);
        return;
      }
      commandTarget = { path: f.path };
      kind = "folder";
    } else {
      commandTarget = { role: target };
      kind = target === "junk" ? "folder" : target;
    }
    const messages = ids.map(messageById).filter((m): m is MessageItem => m !== undefined);
    const groups = groupBy(messages);
    const gone = new Set(messages.map((m) => m.id));
    for (const fid of groups.keys()) {
      const list = lists.get(fid);
      if (list)
        setList(
          fid,
          list.filter((m) => !gone.has(m.id)),
        );
    }
    let moved = 0;
    let failed = 0;
    let pending = false;
    let label = "";
    const errors: string[] = [];
    const putBack = (fid: string, back: readonly MessageItem[]) => {
      if (back.length === 0) return;
      const list = lists.get(fid) ?? [];
      const present = new Set(list.map((m) => m.id));
      setList(fid, [...list, ...back.filter((m) => !present.has(m.id))].sort(byDateDesc));
    };
    await Promise.all(
      [...groups].map(async ([fid, group]) => {
        const source = folderById.get(fid);
        const accountId = group[0]?.accountId ?? "";
        const path = source?.path ?? registry.lookup(group[0]?.id ?? 0)?.path ?? "";
        try {
          const report = (await commandApi.moveMessages(
            accountId,
            path,
            group.map(uidOf),
            commandTarget,
          )) as MoveReport;
          moved += report.moved?.length ?? 0;
          failed += report.failed?.length ?? 0;
          if (report.pendingExpunge) pending = true;
          if (report.targetLabel) label = report.targetLabel;
          if (report.error) errors.push(report.error);
          const failedUids = new Set(report.failed ?? []);
          putBack(
            fid,
            group.filter((m) => failedUids.has(uidOf(m))),
          );
          if (source) void loadFolder(source, true);
          const targetFolder = folderById.get(makeFolderId(accountId, report.targetPath ?? ""));
          if (targetFolder && serverLoaded.has(targetFolder.id)) void loadFolder(targetFolder, true);
        } catch (e) {
          failed += group.length;
          errors.push(errorText(e));
          putBack(fid, group);
          if (source) void loadFolder(source, true);
        }
      }),
    );
    if (kind === "folder" && typeof target !== "object" && label === "") label = T.junkLabel;
    const text = moveReportText(kind, moved, failed, errors, label, pending);
    if (text !== "") options.notify(text);
  };

  const loadDetail = async (m: MessageItem, images: boolean): Promise<LoadedDetail> => {
    const safe = details.get(`${m.id}:safe`);
    const withImages = details.get(`${m.id}:images`);
    if (!images && (safe ?? withImages)) return (safe ?? withImages) as LoadedDetail;
    if (images && withImages) return withImages;
    const where = registry.lookup(m.id);
    if (!where) throw { code: "not_found", message: T.messageMissing };
    const d = (await commandApi.message(where.accountId, where.path, where.uid, images)) as MessageDetail;
    const loaded: LoadedDetail = {
      replyTo: d.replyTo ?? [],
      attachments: (d.attachments ?? []).map((a) => ({
        index: a.index,
        name: a.name,
        size: sizeText(a.size),
        extension: extensionOf(a.name, a.mimeType),
      })),
      blockedRemoteImages: d.blockedRemoteImages ?? 0,
      remoteImagesLoaded: d.remoteImagesLoaded ?? 0,
    };
    if (typeof d.html === "string") loaded.html = d.html;
    if (typeof d.text === "string") loaded.text = d.text;
    const key = `${m.id}:${images ? "images" : "safe"}`;
    details.delete(key);
    details.set(key, loaded);
    while (details.size > DETAIL_CACHE) {
      const oldest = details.keys().next().value;
      if (oldest === undefined) break;
      details.delete(oldest);
    }
    return loaded;
  };

  const openAttachment = async (m: MessageItem, attachment: { index: number }): Promise<string> => {
    const where = registry.lookup(m.id);
    if (!where) throw { code: "not_found", message: T.messageMissing };
    const answer = (await commandApi.openAttachment(where.accountId, where.path, where.uid, attachment.index)) as {
      fileName: string;
      opened: boolean;
    };
    return answer.opened
      ? fill(T.opened, { fileName: answer.fileName })
      : fill(T.revealed, { fileName: answer.fileName, where: platformTexts.revealedInFileManager });
  };

  const labelStorage = (m: MessageItem): "local" | "server" | "unknown" => {
    if (isReadOnly(m)) return "local";
    const a = access.get(m.folderId);
    if (!a) return "unknown";
    return a.customKeywords ? "server" : "local";
  };

  const setLabel = async (ids: readonly number[], keyword: string, value: boolean): Promise<void> => {
    const messages = ids.map(messageById).filter((m): m is MessageItem => m !== undefined);
    const local = messages.filter((m) => labelStorage(m) === "local");
    options.labels.setLocal(local, keyword, value);
    if (!value) options.labels.setLocal(messages, keyword, false);
    const lower = keyword.toLowerCase();
    const has = (m: MessageItem) => m.keywords.some((k) => k.toLowerCase() === lower);
    const server = messages.filter((m) => labelStorage(m) !== "local" && has(m) !== value);
    const former = new Map(server.map((m) => [m.id, m.keywords]));
    patch(server, (m) =>
      withChanges(m, {
        keywords: value ? [...m.keywords, keyword] : m.keywords.filter((k) => k.toLowerCase() !== lower),
      }),
    );
    await Promise.all(
      [...groupBy(server)].map(async ([fid, group]) => {
        const path = folderById.get(fid)?.path ?? registry.lookup(group[0]?.id ?? 0)?.path ?? "";
        try {
          await commandApi.setKeyword(group[0]?.accountId ?? "", path, group.map(uidOf), keyword, value);
        } catch (e) {
          patch(group, (m) => withChanges(m, { keywords: former.get(m.id) ?? m.keywords }));
          if (errorCode(e) === "keywords_unsupported") {
            const a = access.get(fid);
            if (a) access.set(fid, { ...a, customKeywords: false });
            options.labels.setLocal(group, keyword, value);
            options.notify(T.keywordsLocal);
          } else options.notify(errorText(e));
        }
      }),
    );
  };

  const afterFolderCommand = (accountId: string, result: FolderOpResult) => {
    replaceFolders(accountId, result.folders);
  };

  const select = (selection: MailSelection, messageId?: number) => {
    request = { selection, serial: (request?.serial ?? 0) + 1, ...(messageId === undefined ? {} : { messageId }) };
    changed();
  };

  const folderActions = {
    details: async (f: FolderItem) => (await commandApi.folderDetails(f.accountId, f.path)) as FolderDetails,
    create: async (accountId: string, parent: string | null, name: string): Promise<string> => {
      const result = (await commandApi.folderCreate(accountId, parent, name)) as FolderOpResult;
      afterFolderCommand(accountId, result);
      const id = makeFolderId(accountId, result.path);
      select({ kind: "folder", folderId: id });
      return id;
    },
    rename: async (f: FolderItem, name: string, wasSelected: boolean): Promise<string> => {
      const result = (await commandApi.folderRename(f.accountId, f.path, name)) as FolderOpResult;
      afterFolderCommand(f.accountId, result);
      if (result.warning) options.notify(result.warning);
      const id = makeFolderId(f.accountId, result.path);
      options.labels.moveFolderColour(f.id, id);
      if (wasSelected) select({ kind: "folder", folderId: id });
      return id;
    },
    remove: async (f: FolderItem, confirmed: number): Promise<void> => {
      const result = (await commandApi.folderDelete(f.accountId, f.path, confirmed)) as FolderOpResult;
      afterFolderCommand(f.accountId, result);
      options.notify(fill(T.folderDeleted, { label: f.label }));
    },
  };

  const startHistory = async (folderIds: readonly string[], period: HistoryPeriod): Promise<void> => {
    if (currentJob !== null) {
      options.notify(T.historyRunning);
      return;
    }
    const targets = folderIds.map((id) => folderById.get(id)).filter((f): f is FolderItem => !!f && loadable(f));
    if (targets.length === 0) return;
    const job = newJobId();
    currentJob = job;
    const since = historyStart(period, new Date());
    const set = (change: Partial<HistoryJobState>) => {
      if (history && history.job === job) {
        history = { ...history, ...change };
        changed();
      }
    };
    history = {
      job,
      period,
      folderIds: targets.map((f) => f.id),
      index: 0,
      folderLabel: targets[0]?.label ?? "",
      done: 0,
      total: 0,
      fetched: 0,
      status: "running",
    };
    changed();
    let fetched = 0;
    try {
      for (let index = 0; index < targets.length && currentJob === job; index += 1) {
        const f = targets[index] as FolderItem;
        set({ index, folderLabel: f.label, done: 0, total: 0 });
        const before = fetched;
        const result = (await commandApi.history(f.accountId, f.path, since, job, (p) => {
          const progress = p as unknown as HistoryProgressMessage;
          set({ done: progress.done, total: progress.total, fetched: before + progress.done });
        })) as HistoryResult;
        fetched += result.fetched;
        set({ fetched });
        await showCachedAfterHistory(f);
        if (result.cancelled) break;
      }
      const cancelled = currentJob !== job;
      if (history?.job === job) {
        history = { ...history, fetched, status: cancelled ? "cancelled" : "finished" };
        changed();
      }
    } catch (e) {
      if (history?.job === job) {
        history = { ...history, fetched, status: "failed", error: errorText(e) };
        changed();
      }
    } finally {
      if (currentJob === job) currentJob = null;
    }
  };

  // After a history download the list shows what the cache holds; the server mark stays.
  const showCachedAfterHistory = async (f: FolderItem) => {
    try {
      const answer = (await commandApi.messagesCached(f.accountId, f.path)) as FolderMessages | null;
      if (answer && folderById.has(f.id)) {
        const network = serverLoaded.has(f.id);
        await storeAnswer(f.accountId, f.path, answer, network);
      }
    } catch {
      // the list stays as it was
    }
  };

  const source = {
    kind: "live" as const,
    get accounts() {
      return accounts;
    },
    get folders() {
      return allFolders;
    },
    get messages(): MessageItem[] {
      // One copy of the lists' contents: flat() walks them element by element.
      if (!allMessages) allMessages = ([] as MessageItem[]).concat(...lists.values());
      return allMessages;
    },
    get loading() {
      return loadingCount > 0;
    },
    get error() {
      return error;
    },
    get history() {
      return history;
    },
    get loadingMore() {
      return loadingMore;
    },
    get request() {
      return request;
    },
    version: () => version,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    notify: (text: string) => options.notify(text),
    labels: options.labels,
    folder: (id: string) => folderById.get(id),
    foldersOf: (accountId: string) => foldersOf.get(accountId) ?? [],
    account,
    message: messageById,
    folderMeta: (id: string) => meta.get(id),
    folderAccess: (id: string) => access.get(id),
    listOf,
    selectionMessages,
    concerned,
    isPartial,
    incompleteFolders,
    eligible,
    whereIs: (id: number) => registry.lookup(id),
    uidOf,
    select,

    setAccounts(next: MailAccount[]) {
      const previous = new Map(accounts.map((a) => [a.id, a]));
      accounts = next;
      rebuildFolders();
      error = null;
      for (const a of next) {
        const old = previous.get(a.id);
        if (old && old.readOnly !== a.readOnly) {
          for (const f of foldersOf.get(a.id) ?? []) {
            access.delete(f.id);
            accessRequested.delete(f.id);
            if (serverLoaded.has(f.id)) requestAccess(f);
          }
        }
        if (!handled.has(a.id)) {
          handled.add(a.id);
          if (!a.readOnly)
            void runRules(a.id).then(async (applied) => {
              if (applied > 0) {
                await reloadAccount(a.id);
                await refreshAccount(a.id);
              }
            });
          void startAccount(a);
        }
      }
    },

    async load(selection: MailSelection, refresh = false): Promise<void> {
      error = null;
      changed();
      const folders = concerned(selection).filter(loadable);
      wanted = new Set(folders.map((f) => f.id));
      nextBuild();
      if (!refresh) {
        await Promise.all(
          folders.filter((f) => !serverLoaded.has(f.id)).map((f) => loadFolder(f, false, cachedReads.get(f.id))),
        );
        return;
      }
      const byAccount = new Map<string, FolderItem[]>();
      for (const f of folders) byAccount.set(f.accountId, [...(byAccount.get(f.accountId) ?? []), f]);
      await Promise.all(
        [...byAccount].map(async ([accountId, group]) => {
          const applied = await runRules(accountId);
          await Promise.all(group.map((f) => loadFolder(f)));
          if (applied > 0) await refreshAccount(accountId);
        }),
      );
    },

    async loadMore(id: string): Promise<void> {
      const f = folderById.get(id);
      if (loadingMore !== null || !f || f.path === "") return;
      const limit = Math.max(limits.get(id) ?? DEFAULT_LIMIT, meta.get(id)?.known ?? 0) + DEFAULT_LIMIT;
      limits.set(id, limit);
      loadingMore = id;
      changed();
      try {
        const answer = (await commandApi.messages(f.accountId, f.path, limit)) as FolderMessages;
        await storeAnswer(f.accountId, f.path, answer, true);
      } catch (e) {
        options.notify(errorText(e));
      } finally {
        loadingMore = null;
        changed();
      }
    },

    refreshLoaded: async (accountId?: string) => {
      const ids = accountId ? [accountId] : accounts.map((a) => a.id);
      await Promise.all(ids.map(refreshAccount));
    },
    onMailChanged: (accountId: unknown) => {
      if (typeof accountId === "string" && account(accountId)) void reloadAccount(accountId);
    },
    onRulesApplied: (accountId: unknown) => {
      if (typeof accountId === "string" && account(accountId)) void refreshAccount(accountId);
    },
    // The back end's events; answers the function that stops listening.
    start(): () => void {
      const stops = [
        listenEvent<string>("mail-changed", (id) => source.onMailChanged(id)),
        listenEvent<string>("rules-applied", (id) => source.onRulesApplied(id)),
      ];
      return () => stops.forEach((s) => s());
    },

    startHistory,
    cancelHistory() {
      if (!history || currentJob === null) return;
      const job = currentJob;
      currentJob = null;
      history = { ...history, status: "cancelling" };
      changed();
      commandApi.historyCancel(job).catch(() => undefined);
    },
    dismissHistory() {
      if (!history || history.status === "running" || history.status === "cancelling") return;
      history = null;
      changed();
    },

    isReadOnly,
    actionState,
    update,
    moveTo,
    loadDetail,
    openAttachment,
    labelStorage,
    setLabel,
    folderActions,
  };
  return source;
}
