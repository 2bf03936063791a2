#pragma once
// An account's folders from one LIST exchange: raw path, French label, delimiter, depth,
// whether it opens, and its role. Nothing of the list is stored; every user lists again.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>

#include "engine/imap/session_slots.hpp"
#include "engine/imap/wire/response.hpp"

namespace mervok::imap {

inline constexpr runtime::Duration kOperationLimit = std::chrono::seconds(90);

struct ImapFolder {
  std::string path;  // as listed, in modified UTF-7
  std::string label;
  std::optional<std::string> delimiter;
  std::optional<std::string> role;  // "inbox", "sent", "drafts", "junk", "trash", "archive", "all", "flagged"
  bool selectable = true;
  std::uint32_t depth = 0;
  friend bool operator==(const ImapFolder&, const ImapFolder&) = default;
};

std::ostream& operator<<(std::ostream& out, const ImapFolder& folder);

// A path reaches the page as JSON text and comes back in a command: bytes that are not UTF-8
// would come back as U+FFFD, and CR, LF and NUL cannot be sent at all, so a folder with such a
// name is listed but never selectable: nothing acts on a name the server does not have.
bool path_travels_exactly(std::string_view path);

// The role of the first special-use attribute in the server's order.
std::optional<std::string> special_use_role(const std::vector<std::string>& attributes);
// The role a well-known English or French name gives (lower-cased, no trimming).
std::optional<std::string> role_from_name(std::string_view decoded_name);
std::optional<std::string> role_label(std::string_view role);
unsigned role_rank(const std::optional<std::string>& role);
bool folder_order_before(const ImapFolder& a, const ImapFolder& b);

// The records of one listing, roles filled and sorted for display.
std::vector<ImapFolder> folders_from_listing(const std::vector<ListData>& listing);

boost::json::array folders_to_json(const std::vector<ImapFolder>& folders);
// Compact JSON array, keys "path", "label", "delimiter", "role", "selectable", "depth".
std::string write_folders_json(const std::vector<ImapFolder>& folders);

// LIST "" * on a session already held, under one time limit.
Task<Result<std::vector<ImapFolder>>> list_folders_op(ImapSession& session, runtime::Duration limit = kOperationLimit,
                                                      RetentionBudget budget = {});

// The listing under the session-reuse rule, with its single retry.
Task<Result<std::vector<ImapFolder>>> list_folders(SessionContext ctx, std::string account_id);

}  // namespace mervok::imap
