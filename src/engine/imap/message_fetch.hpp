#pragma once
// The IMAP operations that read messages without changing anything: the whole raw message of
// one UID, the header items of given UIDs, the header items of messages newer than a UID, and
// the folder's highest UID. Folders are opened with EXAMINE and bodies read with BODY.PEEK,
// so nothing here sets \Seen. Each runs under one time limit covering all its commands.
//
// Header fetches answer the FETCH items themselves; the mail cache builds the summaries off
// the session's path, while the next batch travels.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "engine/imap/folder_list.hpp"
#include "engine/imap/session_slots.hpp"
#include "engine/imap/wire/response.hpp"

namespace mervok::imap {

// A message larger than this is never downloaded for viewing.
inline constexpr std::uint64_t kMaxViewedMessageBytes = 41'943'040;
// What the FETCH of one whole message may keep: the message and its few other items.
inline constexpr RetentionBudget kWholeMessageRetention{kMaxViewedMessageBytes + kMaxKeptBytes, kMaxKeptResponses,
                                                        kMaxUnrequestedBytes};
// A header batch: a few hundred messages whose header sections, for honest mail, stay far
// below 300 KiB each.
inline constexpr RetentionBudget kHeaderBatchRetention{64u * 1024 * 1024, kMaxKeptResponses, kMaxUnrequestedBytes};

struct FetchOptions {
  runtime::Duration operation = kOperationLimit;  // the whole operation, all commands included
};

struct RawMessage {
  std::string bytes;  // BODY[] exactly as the server sent it
  bool seen = false;
  bool flagged = false;
};

// EXAMINE, UID FETCH (UID RFC822.SIZE), then UID FETCH (UID FLAGS BODY.PEEK[]): not_found when
// the UID is not (or no longer) in the folder, too_large over 41,943,040 bytes before any body
// is asked for, protocol for an answer without UIDVALIDITY or without the body.
Task<Result<RawMessage>> fetch_message_op(ImapSession& session, std::string folder, std::uint32_t uid,
                                          FetchOptions options = {});

// fetch_message_op under the session-reuse rule.
Task<Result<RawMessage>> fetch_raw_message(SessionContext ctx, std::string account_id, std::string folder,
                                           std::uint32_t uid, FetchOptions options = {});

// The folder's UIDVALIDITY is absent or not the expected one: nothing was fetched.
struct ValidityChanged {
  friend bool operator==(const ValidityChanged&, const ValidityChanged&) = default;
};

// Header items in the server's order, only those answering the request: a requested UID and a
// header section. Items the server sends on its own (a flag change elsewhere) are left out.
using HeaderFetch = std::variant<ValidityChanged, std::vector<FetchData>>;

// UID FETCH (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER]) of at most 200 UIDs. The
// EXAMINE is skipped when the session still has this folder open read-only under the expected
// UIDVALIDITY, which cannot change while the folder stays selected.
Task<Result<HeaderFetch>> fetch_headers_op(ImapSession& session, std::string folder, std::vector<std::uint32_t> uids,
                                           std::uint32_t expected_uid_validity, FetchOptions options = {});

// On the folder the session has open: UID FETCH (UID FLAGS BODY.PEEK[]) of one message, with
// no size check (the caller knows the size); not_found when the UID is not there.
Task<Result<RawMessage>> fetch_open_message_op(ImapSession& session, std::uint32_t uid, FetchOptions options = {});

// On the folder the session has open: the UIDs above `last_uid` (UID SEARCH UID n:*), ascending,
// without repeats.
Task<Result<std::vector<std::uint32_t>>> search_uids_above_op(ImapSession& session, std::uint32_t last_uid,
                                                              FetchOptions options = {});

struct NewHeaders {
  std::vector<FetchData> items;   // ascending UID
  std::uint32_t highest_uid = 0;  // the last UID kept, or the given one when nothing is new
  bool more_available = false;    // more new UIDs than the limit allowed
  friend bool operator==(const NewHeaders&, const NewHeaders&) = default;
};

// The oldest `limit` messages above `last_uid` (UID SEARCH UID n:*, then one header fetch).
Task<Result<NewHeaders>> fetch_new_headers_op(ImapSession& session, std::string folder, std::uint32_t last_uid,
                                              std::uint32_t limit, FetchOptions options = {});

struct FolderMark {
  std::uint32_t uid_validity = 0;
  std::uint32_t highest_uid = 0;  // 0 for an empty folder
  friend bool operator==(const FolderMark&, const FolderMark&) = default;
};

// UIDNEXT − 1 when the EXAMINE answer gives UIDNEXT, else the UID of the last message.
Task<Result<FolderMark>> fetch_folder_uids(ImapSession& session, std::string folder, FetchOptions options = {});

// "4,7,12": the UIDs in the order given, no ranges; "" for none.
std::string join_uid_set(const std::vector<std::uint32_t>& uids);

}  // namespace mervok::imap
