#pragma once
// Moving messages to another folder of the same account, in chunks of 200 UIDs. Each chunk
// first asks which of its UIDs are still there, then moves those (UID MOVE, or UID COPY, the
// \Deleted flag and an expunge of only those messages), then asks again which are left, so
// every requested UID ends up moved, missing or failed, whatever the server did meanwhile.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "engine/imap/folder_list.hpp"
#include "engine/imap/folder_select.hpp"
#include "engine/imap/session_slots.hpp"
#include "util/json.hpp"

namespace mervok::imap {

// The destination: the folder holding a role ("trash", "archive", "junk") or the one with a path.
struct MoveTarget {
  enum class By { role, path };
  By by = By::path;
  std::string text;
  friend bool operator==(const MoveTarget&, const MoveTarget&) = default;
};

// An object with exactly one member, "role" or "path", whose value is a text.
JsonResult<MoveTarget> move_target_from_json(const boost::json::value& value);

struct MoveReport {
  std::vector<std::uint32_t> moved;    // ascending
  std::vector<std::uint32_t> missing;  // not in the source (undeleted) when their chunk began
  std::vector<std::uint32_t> failed;   // still there after the action, or not reached
  std::optional<std::string> error;    // the message that stopped the move after its first chunk
  bool pending_expunge = false;        // copied and marked \Deleted, left for the server's next expunge
  std::string target_path;
  std::string target_label;
  friend bool operator==(const MoveReport&, const MoveReport&) = default;
};

// Keys in the order "moved", "missing", "failed", "error", "pendingExpunge", "targetPath",
// "targetLabel".
boost::json::object move_report_to_json(const MoveReport& report);

struct MoveOptions {
  runtime::Duration list = kOperationLimit;   // the folder list
  runtime::Duration open = kOperationLimit;   // CAPABILITY and SELECT together
  runtime::Duration chunk = kOperationLimit;  // all commands of one chunk
};

// "Corbeille", "Archives", else "Indésirables".
std::string_view role_folder_name(std::string_view role);

// The move of the sorted, distinct UIDs from `source`: the destination resolved in a fresh
// folder list, then the chunks. A failing first chunk fails the operation; a later one ends
// the report with its error and every UID not reached under "failed".
Task<Result<MoveReport>> move_messages_op(ImapSession& session, MoveTarget target, std::string source,
                                          std::vector<std::uint32_t> uids, MoveOptions options = {});

}  // namespace mervok::imap
