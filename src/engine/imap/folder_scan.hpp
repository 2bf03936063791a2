#pragma once
// The folder state scan: in one read-only operation, everything the mail cache needs to bring
// a folder's list up to date without downloading headers: UIDVALIDITY, the UIDs present, the
// flags (of every message up to 5000, of the newest 2000 beyond), the unseen UIDs of a large
// folder and, on request, the UIDs received since a day.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/imap/message_fetch.hpp"

namespace mervok::imap {

// Up to this many messages every message's flags are fetched; above it only the newest
// kScanFlagWindow, with UID SEARCH UNSEEN for the seen state of the rest.
inline constexpr std::uint32_t kScanAllFlagsUpTo = 5000;
inline constexpr std::uint32_t kScanFlagWindow = 2000;

struct FlagRecord {
  std::uint32_t uid = 0;
  bool seen = false;
  bool flagged = false;
  bool important = false;             // the keyword $Important, in any letter case
  std::vector<std::string> keywords;  // user keywords in the server's order
  friend bool operator==(const FlagRecord&, const FlagRecord&) = default;
};

struct FolderScan {
  std::uint32_t uid_validity = 0;
  std::uint32_t exists = 0;
  std::vector<std::uint32_t> uids;                   // not marked \Deleted, ascending, no repeats
  std::vector<FlagRecord> flags;                     // in the server's order
  std::optional<std::vector<std::uint32_t>> unseen;  // ascending; only above 5000 messages
  std::optional<std::vector<std::uint32_t>> since;   // ascending; only with a date, in a folder not empty
  friend bool operator==(const FolderScan&, const FolderScan&) = default;
};

// One FETCH item's flags; none without a UID or for a message marked \Deleted.
std::optional<FlagRecord> flag_record_from(const FetchData& item);

// Always opens the folder with EXAMINE (the scan is how news of other clients reaches the
// cache); protocol when the answer carries no UIDVALIDITY.
Task<Result<FolderScan>> refresh_folder_op(ImapSession& session, std::string folder,
                                           std::optional<std::chrono::year_month_day> since, FetchOptions options = {});

}  // namespace mervok::imap
