#pragma once
// What the server allows on one folder, for the front end to offer or hide actions and for
// the folder details and the manual rule jobs: writing at all, MOVE, UIDPLUS, the importance
// mark and keywords of one's own.

#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "engine/imap/folder_ops.hpp"
#include "engine/imap/session_slots.hpp"

namespace mervok::imap {

struct FolderAccess {
  bool read_only = false;  // the account is in read-only mode, or the server opened the folder read-only
  bool supports_move = false;
  bool uidplus = false;
  bool keywords = false;         // "$Important" is kept
  bool custom_keywords = false;  // any keyword is kept
  friend bool operator==(const FolderAccess&, const FolderAccess&) = default;
};

// {"readOnly", "supportsMove", "uidplus", "keywords", "customKeywords"}, in that order.
boost::json::object folder_access_to_json(const FolderAccess& access);

// True without PERMANENTFLAGS, else exactly when they hold "\*".
bool custom_keywords_allowed(const std::optional<std::vector<std::string>>& permanent_flags);

// CAPABILITY, then SELECT of the folder, under one time limit; the folder stays selected.
Task<Result<FolderAccess>> folder_access_op(ImapSession& session, std::string path, FolderOpOptions options = {});

// folder_access_op under the session-reuse rule. An account in read-only mode answers
// read-only with nothing allowed, without connecting.
Task<Result<FolderAccess>> folder_access(SessionContext ctx, std::string account_id, std::string path,
                                         FolderOpOptions options = {});

}  // namespace mervok::imap
