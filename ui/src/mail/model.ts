// The mail records as the back end answers them and as the view holds them, and the
// conversions between the two.
import { sourceTexts } from "../texts/mail";
import { readDate, readInstant } from "./instants";

export interface MessageSummary {
  uid: number;
  subject: string;
  fromName: string;
  fromAddress: string;
  to: string[];
  cc: string[];
  date: string;
  seen: boolean;
  flagged: boolean;
  hasAttachments: boolean;
  important: boolean;
  keywords: string[];
  messageId: string | null;
  inReplyTo: string | null;
  references: string[];
}

export interface FolderMessages {
  uidValidity: number | null;
  total: number;
  messages: MessageSummary[];
  known: number;
  complete: boolean;
}

export interface ImapFolder {
  path: string;
  label: string;
  delimiter: string | null;
  role: string | null;
  selectable: boolean;
  depth: number;
}

export interface FolderAccess {
  readOnly: boolean;
  supportsMove: boolean;
  uidplus: boolean;
  keywords: boolean;
  customKeywords: boolean;
}

export interface FolderOpResult {
  path: string;
  folders: ImapFolder[];
  rulesUpdated: number;
  warning: string | null;
}

export interface FolderDetails {
  label: string;
  messages: number;
  subfolders: string[];
  rules: string[];
  blocked: string | null;
}

export interface MoveReport {
  moved: number[];
  missing: number[];
  failed: number[];
  error: string | null;
  pendingExpunge: boolean;
  targetPath: string;
  targetLabel: string;
}

export interface MessageDetail {
  uid: number;
  html: string | null;
  text: string | null;
  attachments: Array<{ index: number; name: string; mimeType: string; size: number }>;
  blockedRemoteImages: number;
  remoteImagesLoaded?: number;
  replyTo?: string[];
}

export interface HistoryProgressMessage {
  folder: string;
  done: number;
  total: number;
}

export interface HistoryResult {
  fetched: number;
  remaining: number;
  cancelled: boolean;
}

export type FolderRole = "inbox" | "sent" | "drafts" | "archive" | "trash" | "junk" | "custom";

export interface FolderItem {
  id: string;
  accountId: string;
  label: string;
  path: string;
  delimiter: string | null;
  selectable: boolean;
  role: FolderRole;
  system: boolean;
  aggregate: boolean;
  depth: number;
  // Filled by the tree: every folder below this one.
  descendants: string[];
  hasChildren: boolean;
}

export interface MessageItem {
  id: number;
  accountId: string;
  folderId: string;
  sender: string;
  senderEmail: string;
  to: string[];
  cc: string[];
  initials: string;
  subject: string;
  preview: string;
  body: string;
  receivedAt: string;
  // The instant of receivedAt in milliseconds, 0 when it is unreadable: a list of 100,000 is
  // ordered and grouped by it without reading the texts again.
  time: number;
  unread: boolean;
  favorite: boolean;
  importance?: "manual";
  color: string;
  hasAttachments: boolean;
  messageId: string;
  inReplyTo: string;
  references: string[];
  keywords: string[];
  remoteReference: { mailbox: string; uid: string; uidValidity?: string };
  // The summary it came from: an unchanged summary keeps its item across refreshes.
  source?: MessageSummary;
}

export interface FolderMeta {
  total: number;
  known: number;
  complete: boolean;
  network: boolean;
}

export type UnifiedRole = "inbox" | "unread" | "all" | "favorites" | "sent" | "drafts" | "junk" | "trash" | "archive";

export type MailSelection = { kind: "unified"; role: UnifiedRole } | { kind: "folder"; folderId: string };

export const UNIFIED_ROLES: readonly UnifiedRole[] = [
  "inbox",
  "unread",
  "all",
  "favorites",
  "sent",
  "drafts",
  "junk",
  "trash",
  "archive",
];

export interface MailAccount {
  id: string;
  displayName: string;
  email: string;
  readOnly: boolean;
}

export const SENDER_COLOURS = ["#F9C6D7", "#CDE7B0", "#BFE3FA", "#FFE0B8", "#DCCBF6", "#F6E7A6"] as const;

export function folderId(accountId: string, path: string): string {
  return `${accountId}:${path}`;
}

// The ids of one folder's UIDs. UIDs are 32-bit unsigned numbers: they go in open addressing over
// typed arrays, since a Map of a folder's 100,000 costs an object per entry; anything else the
// answer may hold goes in a Map.
export class UidIds {
  private uids = new Uint32Array(64);
  private ids = new Int32Array(64);
  private count = 0;
  private readonly others = new Map<number, number>();

  get(uid: number): number | undefined {
    if (uid >>> 0 !== uid || uid === 0) return this.others.get(uid);
    const mask = this.uids.length - 1;
    for (let h = Math.imul(uid, 0x9e3779b1) & mask; ; h = (h + 1) & mask) {
      const u = this.uids[h] ?? 0;
      if (u === uid) return this.ids[h];
      if (u === 0) return undefined;
    }
  }

  // Records the id of a UID that has none yet.
  add(uid: number, id: number): void {
    if (uid >>> 0 !== uid || uid === 0) {
      this.others.set(uid, id);
      return;
    }
    if ((this.count + 1) * 2 > this.uids.length) this.grow();
    this.put(uid, id);
    this.count += 1;
  }

  private put(uid: number, id: number): void {
    const mask = this.uids.length - 1;
    let h = Math.imul(uid, 0x9e3779b1) & mask;
    while ((this.uids[h] ?? 0) !== 0) h = (h + 1) & mask;
    this.uids[h] = uid;
    this.ids[h] = id;
  }

  private grow(): void {
    const uids = this.uids;
    const ids = this.ids;
    this.uids = new Uint32Array(uids.length * 2);
    this.ids = new Int32Array(uids.length * 2);
    for (let k = 0; k < uids.length; k += 1) {
      const u = uids[k] ?? 0;
      if (u !== 0) this.put(u, ids[k] ?? 0);
    }
  }
}

// Hands out 1, 2, 3 … per message key and keeps the way back.
export class MessageRegistry {
  // Per (account, folder, UIDVALIDITY), the id of each UID: a folder's 100,000 lookups then build
  // no text each.
  private readonly folders = new Map<string, UidIds>();
  // The way back, by id (ids are dense from 1): the folder record, shared by its messages, and the
  // UID. One record per message would cost a folder of 100,000 as many objects.
  private readonly backFolder: Array<{ accountId: string; path: string; uidValidity: string }> = [];
  private readonly backUid: number[] = [];
  private count = 0;

  // The id function of one folder's UIDs.
  folderIds(accountId: string, path: string, uidValidity: number | null): (uid: number) => number {
    const validity = uidValidity === null ? "" : String(uidValidity);
    const key = `${accountId}\u0000${path}\u0000${validity}`;
    let ids = this.folders.get(key);
    if (!ids) this.folders.set(key, (ids = new UidIds()));
    const known = ids;
    const where = { accountId, path, uidValidity: validity };
    return (uid) => {
      let id = known.get(uid);
      if (id === undefined) {
        this.count += 1;
        id = this.count;
        known.add(uid, id);
        this.backFolder[id] = where;
        this.backUid[id] = uid;
      }
      return id;
    };
  }

  idFor(accountId: string, path: string, uidValidity: number | null, uid: number): number {
    return this.folderIds(accountId, path, uidValidity)(uid);
  }

  lookup(id: number): { accountId: string; path: string; uid: number; uidValidity: string } | undefined {
    const where = Number.isInteger(id) && id > 0 ? this.backFolder[id] : undefined;
    const uid = where ? this.backUid[id] : undefined;
    return where && uid !== undefined ? { ...where, uid } : undefined;
  }
}

// Per code point, its first UTF-16 unit: the second half of a surrogate pair is skipped.
export function senderColour(text: string): string {
  let h = 0;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    h = (Math.imul(h, 31) + c) | 0;
    if (c >= 0xd800 && c <= 0xdbff) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) i += 1;
    }
  }
  return SENDER_COLOURS[Math.abs(h) % 6] ?? SENDER_COLOURS[0];
}

// The separators of the sender text: white space as regular expressions see it, and < > " @ .
function isSeparator(c: number): boolean {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c === 34 || c === 46 || c === 60 || c === 62 || c === 64) return true;
  if (c < 0xa0) return false;
  return (
    c === 0xa0 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

// The first character of the first two words, upper-cased; "?" for none. One pass over the
// text, since a folder of 100,000 messages works it out for each.
export function initialsOf(sender: string): string {
  let letters = "";
  let words = 0;
  let inWord = false;
  for (let i = 0; i < sender.length && words < 2; i += 1) {
    if (isSeparator(sender.charCodeAt(i))) {
      inWord = false;
      continue;
    }
    if (inWord) continue;
    inWord = true;
    words += 1;
    const c = sender.charCodeAt(i);
    letters += c < 128 ? (ASCII_UPPER[c] ?? "") : String.fromCodePoint(sender.codePointAt(i) ?? 0x3f).toUpperCase();
  }
  return letters === "" ? "?" : letters;
}

// Upper-casing goes character by character (it has no rule that looks at a neighbour), so the
// ASCII letters, nearly all initials, come from a table.
const ASCII_UPPER = Array.from({ length: 128 }, (_, c) => String.fromCharCode(c).toUpperCase());

// What the messages of one folder share: one record per folder, not five fields per message.
interface ListedFolder {
  accountId: string;
  path: string;
  uidValidity: number | null;
  folderId: string;
  validity: string | undefined;
}

// The folder last converted: a list's items are built one folder at a time.
let last: ListedFolder = {
  accountId: "",
  path: "",
  uidValidity: null,
  folderId: ":",
  validity: undefined,
};

// A message of a folder's list. A list of 100,000 draws a few dozen, and its items are made while
// the user waits on an empty list: an item holds what the list orders, groups and filters by;
// the rest is read from its summary, and what only a drawn row, the reading pane or an action
// reads (date text, initials, colour, the server reference) is worked out when read. A changed
// copy is made by `withChanges`: a spread would leave those behind.
class ListedMessage implements MessageItem {
  declare importance?: "manual";
  readonly subject: string;
  readonly time: number;
  readonly unread: boolean;
  readonly favorite: boolean;
  readonly messageId: string;
  readonly inReplyTo: string;
  readonly references: string[];
  private iso: string | undefined = undefined;

  constructor(
    readonly id: number,
    private readonly folder: ListedFolder,
    readonly sender: string,
    readonly source: MessageSummary,
  ) {
    const s = source;
    this.subject = s.subject ? s.subject : sourceTexts.noSubject;
    this.time = readInstant(s.date);
    this.unread = !s.seen;
    this.favorite = s.flagged;
    this.messageId = s.messageId ?? "";
    this.inReplyTo = s.inReplyTo ?? "";
    this.references = s.references ?? [];
    if (s.important) this.importance = "manual";
  }

  get accountId(): string {
    return this.folder.accountId;
  }

  get folderId(): string {
    return this.folder.folderId;
  }

  get senderEmail(): string {
    return this.source.fromAddress ?? "";
  }

  get to(): string[] {
    return this.source.to ?? [];
  }

  get cc(): string[] {
    return this.source.cc ?? [];
  }

  get hasAttachments(): boolean {
    return this.source.hasAttachments;
  }

  get keywords(): string[] {
    return this.source.keywords ?? [];
  }

  get preview(): string {
    return "";
  }

  get body(): string {
    return "";
  }

  get receivedAt(): string {
    return (this.iso ??= readDate(this.source.date)[0]);
  }

  get initials(): string {
    return initialsOf(this.sender);
  }

  get color(): string {
    return senderColour(this.source.fromAddress || this.sender);
  }

  get remoteReference(): MessageItem["remoteReference"] {
    const uid = String(this.source.uid);
    const { path, validity } = this.folder;
    return validity === undefined ? { mailbox: path, uid } : { mailbox: path, uid, uidValidity: validity };
  }
}

export function toMessageItem(
  id: number,
  accountId: string,
  path: string,
  uidValidity: number | null,
  s: MessageSummary,
): MessageItem {
  const sender = s.fromName || s.fromAddress || sourceTexts.unknownSender;
  if (accountId !== last.accountId || path !== last.path || uidValidity !== last.uidValidity)
    last = {
      accountId,
      path,
      uidValidity,
      folderId: folderId(accountId, path),
      validity: uidValidity === null ? undefined : String(uidValidity),
    };
  return new ListedMessage(id, last, sender, s);
}

// A copy of a message with some fields changed, read as the message is: its prototype stays, and
// with it what is worked out when read. A changed field becomes the copy's own, over what the
// prototype would read from the summary.
export function withChanges(m: MessageItem, change: Partial<MessageItem>): MessageItem {
  const copy = Object.create(Object.getPrototypeOf(m) as object, Object.getOwnPropertyDescriptors(m)) as MessageItem;
  for (const [key, value] of Object.entries(change))
    Object.defineProperty(copy, key, { value, writable: true, enumerable: true, configurable: true });
  return copy;
}

const ROLES: readonly FolderRole[] = ["inbox", "sent", "drafts", "archive", "trash", "junk"];

export function toFolderItem(accountId: string, f: ImapFolder): FolderItem {
  const role = ROLES.includes(f.role as FolderRole) ? (f.role as FolderRole) : "custom";
  return {
    id: folderId(accountId, f.path),
    accountId,
    label: f.label,
    path: f.path,
    delimiter: f.delimiter,
    selectable: f.selectable,
    role,
    system: f.role !== null && f.role !== undefined && f.role !== "",
    aggregate: f.role === "all" || f.role === "flagged",
    depth: 0,
    descendants: [],
    hasChildren: false,
  };
}
