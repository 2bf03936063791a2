// What the rail's unread badge reads of the live mail model.
import type { BadgeFolder, BadgeMessage } from "../main/unreadBadge";

export interface MailBadgeSource {
  folders: readonly BadgeFolder[];
  messages: readonly BadgeMessage[];
}

// No folders are loaded yet, so nothing is unread.
export const NO_MAIL: MailBadgeSource = { folders: [], messages: [] };
