// The Messages panel's rules: the folder choice, the listed messages and the count.
import { filterMessages } from "../mail/actions";
import type { FolderItem, MailSelection, MessageItem } from "../mail/model";
import { plural } from "../texts/format";
import { dashboardMessagesTexts as T } from "../texts/dashboard";

export interface ChoiceOption {
  value: string;
  label: string;
  disabled: boolean;
}

export interface ChoiceGroup {
  label: string;
  options: ChoiceOption[];
}

const UNIFIED: Array<[MailSelection & { kind: "unified" }, string]> = [
  [{ kind: "unified", role: "inbox" }, T.inbox],
  [{ kind: "unified", role: "favorites" }, T.favorites],
  [{ kind: "unified", role: "drafts" }, T.drafts],
  [{ kind: "unified", role: "sent" }, T.sent],
];

export function choiceValue(selection: MailSelection): string {
  return selection.kind === "unified" ? `unified:${selection.role}` : `folder:${selection.folderId}`;
}

export function choiceSelection(value: string): MailSelection | undefined {
  const unified = UNIFIED.find(([s]) => choiceValue(s) === value);
  if (unified) return unified[0];
  return value.startsWith("folder:") ? { kind: "folder", folderId: value.slice("folder:".length) } : undefined;
}

// The four unified boxes, then each account's folders indented by two no-break spaces a level.
export function folderChoices(
  accounts: ReadonlyArray<{ id: string; displayName: string }>,
  foldersOf: (accountId: string) => readonly FolderItem[],
): ChoiceGroup[] {
  return [
    { label: T.allBoxes, options: UNIFIED.map(([s, label]) => ({ value: choiceValue(s), label, disabled: false })) },
    ...accounts.map((a) => ({
      label: a.displayName,
      options: foldersOf(a.id).map((f) => ({
        value: choiceValue({ kind: "folder", folderId: f.id }),
        label: "\u00a0\u00a0".repeat(f.depth) + f.label,
        disabled: !f.selectable || f.path === "",
      })),
    })),
  ];
}

// Search and "Non lus" filter the choice's messages; the selected message stays listed.
export function listedMessages(
  messages: readonly MessageItem[],
  search: string,
  unreadOnly: boolean,
  selected: number | null,
): readonly MessageItem[] {
  const found = filterMessages(messages, search, "all");
  if (!unreadOnly) return found;
  return found.filter((m) => m.unread || m.id === selected);
}

// Unread counts, kept per list: a list is replaced, never changed in place, and an inbox of
// 100,000 messages is counted once, not at every drawing.
const unreadCounts = new WeakMap<readonly MessageItem[], number>();
function unreadIn(list: readonly MessageItem[]): number {
  let n = unreadCounts.get(list);
  if (n === undefined) {
    n = 0;
    for (const m of list) if (m.unread) n += 1;
    unreadCounts.set(list, n);
  }
  return n;
}

// "{n} non lu{s}" for the choice's unread messages, else "{n} message{s}" for the listed ones.
export function messagesCount(choice: readonly MessageItem[], listed: readonly MessageItem[]): string {
  const unread = unreadIn(choice);
  return unread > 0
    ? plural(T.unreadCount, unread, { n: unread })
    : plural(T.messageCount, listed.length, { n: listed.length });
}
