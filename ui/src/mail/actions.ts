// Pure rules of the actions on messages: the follow-up selection after a move, the move's
// report, reply prefills, attachment sizes, and the texts of search and filter.
import { plural } from "../texts/format";
import { sourceTexts as T } from "../texts/mail";
import type { MessageItem } from "./model";

export const READ_ONLY_ACCOUNT_TEXT = T.readOnlyAccount;
export const READ_ONLY_FOLDER_TEXT = T.readOnlyFolder;

// The message to select once `moved` leave `list`: the one that takes the first moved one's place.
export function followUpId(list: readonly MessageItem[], moved: readonly number[]): number | undefined {
  const set = new Set(moved);
  const i = list.findIndex((m) => set.has(m.id));
  if (i < 0) return undefined;
  const rest = list.filter((m) => !set.has(m.id));
  const at = Math.min(i, list.length - moved.length - 1);
  return at >= 0 ? rest[at]?.id : undefined;
}

export type MoveKind = "trash" | "archive" | "folder";

export function moveReportText(
  kind: MoveKind,
  moved: number,
  failed: number,
  errors: readonly string[],
  targetLabel: string,
  pendingExpunge: boolean,
): string {
  const what =
    kind === "trash"
      ? T.movedTrash
      : kind === "archive"
        ? plural(T.movedArchive, moved)
        : plural(T.movedFolder, moved, { label: targetLabel });
  const done = moved === 0 ? "" : plural(T.moved, moved, { n: moved, what });
  if (errors.length > 0 || failed > 0) {
    const failure = failed > 0 ? plural(T.notMoved, failed, { f: failed }) : "";
    return `${done} ${failure}${errors[0] ?? T.notMovedReason}`.trim();
  }
  if (moved === 0) return "";
  return pendingExpunge ? done + T.pendingExpunge : done;
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} o`;
  if (bytes < 1048576) return `${Math.round(bytes / 1024)} Ko`;
  return `${(bytes / 1048576).toFixed(1).replace(".", ",")} Mo`;
}

export function extensionOf(name: string, mimeType: string): string {
  const dot = name.lastIndexOf(".");
  if (dot >= 0) return name.slice(dot + 1).toLowerCase();
  const slash = mimeType.lastIndexOf("/");
  return slash >= 0 ? mimeType.slice(slash + 1) : mimeType;
}

export type ReplyMode = "reply" | "replyAll" | "forward";

export interface ComposePrefillRecord {
  mode: ReplyMode;
  accountId: string;
  subject: string;
  to: string[];
  cc: string[];
  original: { folder: string; uid: number };
  [key: string]: unknown;
}

function bareAddress(entry: string): string {
  const open = entry.indexOf("<");
  const close = entry.indexOf(">", open + 1);
  return (open >= 0 && close > open ? entry.slice(open + 1, close) : entry).trim();
}

function cleanList(list: readonly string[], exclude: readonly string[]): string[] {
  const out: string[] = [];
  const seen = new Set(exclude.map((e) => e.toLowerCase()));
  for (const entry of list) {
    const a = bareAddress(entry);
    if (a === "" || seen.has(a.toLowerCase())) continue;
    seen.add(a.toLowerCase());
    out.push(a);
  }
  return out;
}

export function replySubject(mode: ReplyMode, subject: string): string {
  const stripped = subject.replace(/^(?:(?:re|tr|fwd|fw)\s*:\s*)+/i, "");
  return (mode === "forward" ? "Tr : " : "Re : ") + stripped;
}

export function replyPrefill(mode: ReplyMode, m: MessageItem, accountAddress: string, path: string, uid: number) {
  const sender = m.senderEmail || m.sender;
  const excluded = [accountAddress, sender];
  const to = mode === "forward" ? [] : mode === "reply" ? [sender] : [sender, ...cleanList(m.to, excluded)];
  const cc = mode === "replyAll" ? cleanList(m.cc, [...excluded, ...to]) : [];
  const prefill: ComposePrefillRecord = {
    mode,
    accountId: m.accountId,
    subject: replySubject(mode, m.subject),
    to,
    cc,
    original: { folder: path, uid },
  };
  return prefill;
}

// French has no lower-casing rule of its own, and the plain form is many times faster in the
// web view, which matters for the first search over a long list.
export function normaliseSearch(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

const searchCache = new WeakMap<MessageItem, string>();
export function searchTextOf(m: MessageItem): string {
  let t = searchCache.get(m);
  if (t === undefined) {
    t = normaliseSearch([m.sender, m.senderEmail, m.subject, m.body].join(" "));
    searchCache.set(m, t);
  }
  return t;
}

export type ListFilter = "all" | "unread" | "favorites" | "attachments";

export function filterMessages(
  list: readonly MessageItem[],
  search: string,
  filter: ListFilter,
): readonly MessageItem[] {
  const words = normaliseSearch(search)
    .split(/\s+/)
    .filter((w) => w !== "");
  if (words.length === 0 && filter === "all") return list;
  const kept = list.filter((m) => {
    if (filter === "unread" && !m.unread) return false;
    if (filter === "favorites" && !m.favorite) return false;
    if (filter === "attachments" && !m.hasAttachments) return false;
    if (words.length === 0) return true;
    const text = searchTextOf(m);
    return words.every((w) => text.includes(w));
  });
  // Everything kept: the same list, so that what is derived from it is not worked out again.
  return kept.length === list.length ? list : kept;
}
