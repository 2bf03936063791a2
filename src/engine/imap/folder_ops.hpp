#pragma once
// The IMAP operations that change an account's folder tree, and the message count a delete is
// checked against. Each runs on a session the caller holds locked, under one time limit for all
// its steps; a refusal of CREATE, RENAME, DELETE or the counting EXAMINE is explained by
// classify_folder_refusal, everything else as map_imap_error gives it.

#include <cstdint>
#include <string>

#include "engine/imap/folder_list.hpp"
#include "engine/imap/session.hpp"
#include "util/error.hpp"

namespace mervok::imap {

struct FolderOpOptions {
  runtime::Duration limit = kOperationLimit;  // the whole operation, all its commands included
};

// CREATE, then SUBSCRIBE, whose outcome is ignored: a folder the server made stays made.
Task<Status> create_folder_op(ImapSession& session, std::string path, FolderOpOptions options = {});

// EXAMINE INBOX (so the folder is not the selected one), RENAME, then UNSUBSCRIBE of the old
// path and SUBSCRIBE of the new one, both outcomes ignored.
Task<Status> rename_folder_op(ImapSession& session, std::string from, std::string to, FolderOpOptions options = {});

// For a selectable folder, its message count must still be `confirmed` (folder_changed
// otherwise, nothing deleted); then EXAMINE INBOX, DELETE, and UNSUBSCRIBE, whose outcome is
// ignored. The count and the delete run under the same hold of the session.
Task<Status> delete_folder_op(ImapSession& session, std::string path, std::uint32_t confirmed, bool selectable,
                              FolderOpOptions options = {});

// EXAMINE of the folder: its EXISTS. An answer without UIDVALIDITY is a protocol failure. The
// folder is then the session's read-only selection.
Task<Result<std::uint32_t>> count_folder_messages(ImapSession& session, std::string path, FolderOpOptions options = {});

// EXAMINE INBOX; the session no longer counts any folder as open read-only afterwards. A NO
// or BAD is a protocol failure. No time limit of its own.
Task<Status> examine_inbox(ImapSession& session);

}  // namespace mervok::imap
