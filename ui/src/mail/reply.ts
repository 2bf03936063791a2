// Opens a composer answering or forwarding a message, from wherever the message is shown; a
// composer that cannot open says why in the toast.
import { errorText, logError } from "../bridge/bridge";
import { openComposer } from "../bridge/windows";
import { replyPrefill, type ReplyMode } from "./actions";
import type { MailSource } from "./mailSource";
import type { MessageItem } from "./model";

export function openReply(source: MailSource, mode: ReplyMode, m: MessageItem): void {
  const where = source.whereIs(m.id);
  const address = source.account(m.accountId)?.email ?? "";
  openComposer(
    replyPrefill(
      mode,
      m,
      address,
      where?.path ?? m.remoteReference.mailbox,
      where?.uid ?? Number(m.remoteReference.uid),
    ),
  ).catch((e: unknown) => {
    logError("fenêtre de rédaction", String(e));
    source.notify(errorText(e));
  });
}
