// The number on the rail's Messages button: unread messages of every account's inbox.
export interface BadgeFolder {
  id: string;
  role: string;
}

export interface BadgeMessage {
  folderId: string;
  unread: boolean;
}

export function unreadInboxCount(folders: readonly BadgeFolder[], messages: readonly BadgeMessage[]): number {
  const inboxes = new Set(folders.filter((f) => f.role === "inbox").map((f) => f.id));
  return messages.filter((m) => m.unread && inboxes.has(m.folderId)).length;
}
