#pragma once
// Filing the copy of a sent message in the account's Sent folder. The copy never turns a send
// into an error: every outcome is a `SentCopyOutcome`.

#include <memory>
#include <string>

#include "engine/accounts/account_records.hpp"
#include "engine/imap/session_slots.hpp"
#include "engine/send/outgoing_message.hpp"

namespace mervok::send {

// The APPEND counts time without progress: each piece of the message must be taken, and each
// answer must come, within this limit. A message of 25 MiB on a slow upstream link takes as
// long as it needs while bytes keep moving.
inline constexpr runtime::Duration kAppendLimit = std::chrono::seconds(90);

// The label of the first selectable folder whose role is "sent", after an APPEND of `copy`
// flagged \Seen with no date; not_found "Dossier « Envoyés » introuvable." without one.
// `append_started` is set just before the APPEND is sent, and `copy` is then moved into it: once
// the APPEND is sent the operation never runs again, so no second copy of the message is kept.
imap::Task<Result<std::string>> append_sent_copy(imap::ImapSession& session, std::string& copy, bool& append_started,
                                                 runtime::Duration limit = kAppendLimit);

// "skipped" for an account in read-only mode (no IMAP activity), "saved" with the folder's
// label, or "failed" with the error's message. A failure after the APPEND was sent is never
// tried again on a fresh session: the server may have stored the message already.
imap::Task<SentCopyOutcome> file_sent_copy(imap::SessionContext ctx, const AccountConfig& account, std::string copy,
                                           runtime::Duration limit = kAppendLimit);

}  // namespace mervok::send
