// Small builders of summaries, folders and items for the mail tests and the benchmark page.
import {
  toFolderItem,
  toMessageItem,
  type FolderItem,
  type ImapFolder,
  type MessageItem,
  type MessageSummary,
} from "../mail/model";

export function summary(uid: number, change: Partial<MessageSummary> = {}): MessageSummary {
  return {
    uid,
    subject: `Sujet ${uid}`,
    fromName: "Zoé Martin",
    fromAddress: "zoe@example.fr",
    to: ["moi@example.fr"],
    cc: [],
    date: `2026-12-${String(10 + (uid % 18)).padStart(2, "0")}T09:00:00+01:00`,
    seen: true,
    flagged: false,
    hasAttachments: false,
    important: false,
    keywords: [],
    messageId: `<m${uid}@example.fr>`,
    inReplyTo: null,
    references: [],
    ...change,
  };
}

export function imapFolder(path: string, change: Partial<ImapFolder> = {}): ImapFolder {
  return { path, label: path, delimiter: "/", role: null, selectable: true, depth: 0, ...change };
}

export function folderItem(accountId: string, path: string, change: Partial<ImapFolder> = {}): FolderItem {
  return toFolderItem(accountId, imapFolder(path, change));
}

let nextId = 1_000_000;
export function item(change: Partial<MessageSummary> & { accountId?: string; path?: string } = {}): MessageItem {
  const { accountId = "a1", path = "INBOX", ...rest } = change;
  nextId += 1;
  return toMessageItem(nextId, accountId, path, 7, summary(nextId, rest));
}
