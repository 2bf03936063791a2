#pragma once
// Moving messages for the move command and the message rules: the server first, then the
// source folder's cache drops what left it (moved) or was already gone (missing).

#include <cstdint>
#include <string>
#include <vector>

#include "engine/imap/message_move.hpp"
#include "engine/mail/folder_sync.hpp"

namespace mervok::mail {

// The account must be writable; the UIDs are sorted and made distinct (none left:
// invalid_configuration "Aucun message à déplacer."). move_messages_op runs under the session
// rule without its retry. For every report, complete or stopped by an error, the source cache
// loses the moved and missing UIDs and `present` goes down by their number (never below 0);
// the destination's cache waits for its next refresh. On error the cache is untouched.
runtime::Task<Result<imap::MoveReport>> move_messages(MailContext ctx, std::string account_id, std::string folder,
                                                      std::vector<std::uint32_t> uids, imap::MoveTarget target,
                                                      imap::MoveOptions options = {});

// The pure cache change.
void summaries_drop_moved(FolderCache& cache, const imap::MoveReport& report);

}  // namespace mervok::mail
