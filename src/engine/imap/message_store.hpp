#pragma once
// Setting and clearing marks on messages with UID STORE: the three marks the user sees (read,
// favourite, important) and the user's own keywords. The list operations open the folder for
// writing first and refuse, before any STORE, what the folder cannot keep; then they send the
// UIDs in chunks of 200, in the order given, each chunk under its own time limit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "engine/imap/folder_list.hpp"
#include "engine/imap/folder_select.hpp"
#include "engine/imap/session_slots.hpp"
#include "util/json.hpp"

namespace mervok::imap {

// UIDs per UID STORE, UID SEARCH, MOVE or COPY command: bounds every command line.
inline constexpr std::size_t kChunkUids = 200;

enum class MessageFlag { seen, flagged, important };

// "seen", "flagged" or "important"; also an object with exactly one of these names as its only
// member, whose value is null.
JsonResult<MessageFlag> message_flag_from_json(const boost::json::value& value);
// "\Seen", "\Flagged", "$Important".
std::string_view message_flag_imap(MessageFlag flag);

struct StoreOptions {
  runtime::Duration select = kOperationLimit;  // the SELECT
  runtime::Duration chunk = kOperationLimit;   // each chunk's UID STORE
  runtime::Duration whole = kOperationLimit;   // all of store_flag_op
};

EngineError important_unsupported_error();
EngineError keywords_unsupported_error();
EngineError invalid_keyword_error();

// SELECT, then the flag set or cleared on every UID, chunk after chunk. Refused before any
// STORE: a folder opened read-only, and a mark the folder's permanent flags leave out
// (folder_read_only for read and favourite, keywords_unsupported for important). Refusals of a
// chunk are server_refused with the server's excerpt; the chunks before it stay stored.
Task<Status> store_flags_op(ImapSession& session, std::string folder, std::vector<std::uint32_t> uids, MessageFlag flag,
                            bool value, StoreOptions options = {});

// One message, one limit for the whole exchange, nothing checked: the server's answer decides,
// and every failure reads as map_imap_error gives it.
Task<Status> store_flag_op(ImapSession& session, std::string folder, std::uint32_t uid, MessageFlag flag, bool value,
                           StoreOptions options = {});

// A user keyword added or removed. The keyword must pass user_keyword_check (nothing is sent
// otherwise); adding needs the folder to keep it, removing is always sent.
Task<Status> store_keyword_op(ImapSession& session, std::string folder, std::vector<std::uint32_t> uids,
                              std::string keyword, bool value, StoreOptions options = {});

// mail_set_flag: the account must be writable; store_flag_op under the session rule.
Task<Status> message_set_flag(SessionContext ctx, std::string account_id, std::string folder, std::uint32_t uid,
                              MessageFlag flag, bool value, StoreOptions options = {});

// The UIDs cut in consecutive chunks of at most kChunkUids, in the order given.
std::vector<std::vector<std::uint32_t>> uid_chunks(const std::vector<std::uint32_t>& uids);

}  // namespace mervok::imap
