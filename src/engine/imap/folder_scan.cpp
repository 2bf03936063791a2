/*
 * Reads a folder's present UIDs and flags in one pass, sending only EXAMINE, FETCH and SEARCH. The
 * EXAMINE count picks the path: a small folder gets everything from one FETCH, a large one
 * combines two searches with a FETCH of its newest messages. flag_record_from filters each FETCH
 * item for both paths. A failure at any step drops the whole scan, so a caller never receives a
 * partial one.
 */
#include "engine/imap/folder_scan.hpp"

#include <algorithm>

#include "engine/imap/examine.hpp"
#include "engine/mime/keywords.hpp"

namespace mervok::imap {
namespace {

// Seen, Flagged and Deleted are handled before flag_record_from calls this; the test keeps the
// remaining system flags out of the user keywords.
bool is_system_flag(std::string_view flag) {
  static constexpr std::string_view kSystem[] = {"\\Seen",  "\\Answered", "\\Flagged", "\\Deleted",
                                                 "\\Draft", "\\Recent",   "\\*"};
  return std::find(std::begin(kSystem), std::end(kSystem), flag) != std::end(kSystem);
}

std::vector<std::uint32_t> sorted_unique(std::vector<std::uint32_t> numbers) {
  std::sort(numbers.begin(), numbers.end());
  // std::unique removes only neighbouring repeats, hence the sort first: 7, 3, 7 becomes 3, 7.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

Task<LayerResult<std::vector<std::uint32_t>>> search_uids(ImapSession& session, SearchKey key) {
  Command search = Search{Addressing::uid, {std::move(key)}};
  Retention retention = keep_kinds<SearchData>();
  auto answer = co_await session.run(std::move(search), std::move(retention));
  if (!answer) co_return answer.error();
  std::vector<std::uint32_t> numbers;
  // Numbers from all SEARCH responses are merged, and an answer without any gives an empty list,
  // not an error.
  for (const Response& response : answer->untagged) {
    if (const auto* found = std::get_if<SearchData>(&response)) {
      numbers.insert(numbers.end(), found->numbers.begin(), found->numbers.end());
    }
  }
  co_return sorted_unique(std::move(numbers));
}

Task<LayerResult<std::vector<FlagRecord>>> fetch_flags(ImapSession& session, std::uint32_t first) {
  // `first` is a sequence number, not a UID, so a start can be computed from the message count.
  Command fetch = Fetch{Addressing::sequence, SequenceSet::from_to_end(first), {FetchItem::uid, FetchItem::flags}};
  Retention retention = keep_kinds<FetchData>();
  auto answer = co_await session.run(std::move(fetch), std::move(retention));
  if (!answer) co_return answer.error();
  std::vector<FlagRecord> records;
  for (const Response& response : answer->untagged) {
    const auto* item = std::get_if<FetchData>(&response);
    if (item == nullptr) continue;
    if (auto record = flag_record_from(*item)) records.push_back(std::move(*record));
  }
  co_return records;
}

Task<Result<FolderScan>> scan_steps(ImapSession& session, std::string folder,
                                    std::optional<std::chrono::year_month_day> since) {
  auto examined = co_await examine_folder(session, folder);
  if (!examined) co_return map_imap_error(examined.error());
  if (!examined->uid_validity) co_return protocol_error();
  FolderScan scan;
  scan.uid_validity = *examined->uid_validity;
  scan.exists = examined->exists;
  // An empty folder has no message 1 for a FETCH to name. `unseen` and `since` stay unset, even
  // when a date was given.
  if (scan.exists == 0) co_return scan;

  if (scan.exists <= kScanAllFlagsUpTo) {
    auto records = co_await fetch_flags(session, 1);
    if (!records) co_return map_imap_error(records.error());
    scan.flags = std::move(*records);
    // The records already leave out messages marked \Deleted, so these UIDs match what the
    // UNDELETED search gives for a large folder.
    std::vector<std::uint32_t> uids;
    uids.reserve(scan.flags.size());
    for (const FlagRecord& record : scan.flags) uids.push_back(record.uid);
    scan.uids = sorted_unique(std::move(uids));
  } else {
    SearchKey undeleted = SearchFlag::undeleted;
    auto present = co_await search_uids(session, std::move(undeleted));
    if (!present) co_return map_imap_error(present.error());
    scan.uids = std::move(*present);
    // For 6000 messages the start is 6000 - 1999 = 4001, and 4001 to 6000 is exactly 2000
    // messages. The comparison keeps the unsigned subtraction from wrapping should the two
    // constants change.
    const std::uint32_t start = scan.exists > kScanFlagWindow ? scan.exists - (kScanFlagWindow - 1) : 1;
    auto records = co_await fetch_flags(session, start);
    if (!records) co_return map_imap_error(records.error());
    scan.flags = std::move(*records);
    SearchKey unseen_key = SearchFlag::unseen;
    auto unseen = co_await search_uids(session, std::move(unseen_key));
    if (!unseen) co_return map_imap_error(unseen.error());
    // Set even when nothing is unseen: an empty list means all read, while an unset one means the
    // flags cover the whole folder.
    scan.unseen = std::move(*unseen);
  }

  if (since) {
    SearchSince day;
    day.year = static_cast<int>(since->year());
    day.month = static_cast<unsigned>(since->month());
    day.day = static_cast<unsigned>(since->day());
    SearchKey since_key = day;
    // This search, like the UNSEEN one, does not exclude messages marked \Deleted, so its UIDs may
    // be missing from scan.uids.
    auto matching = co_await search_uids(session, std::move(since_key));
    if (!matching) co_return map_imap_error(matching.error());
    scan.since = std::move(*matching);
  }
  co_return scan;
}

}  // namespace

std::optional<FlagRecord> flag_record_from(const FetchData& item) {
  if (!item.uid) return std::nullopt;
  FlagRecord record;
  record.uid = *item.uid;
  // An item without FLAGS still gives a record, with seen and flagged false, so its UID counts as
  // present.
  if (!item.flags) return record;
  for (const std::string& flag : *item.flags) {
    // Drops the whole record, whatever flags were read before it.
    if (flag == "\\Deleted") return std::nullopt;
    if (flag == "\\Seen") {
      record.seen = true;
    } else if (flag == "\\Flagged") {
      record.flagged = true;
    } else if (is_system_flag(flag)) {
      // The order matters: system flags go first, then the important keyword, which therefore sets
      // its own field and does not appear in `keywords`. Whatever user_keyword_check turns down is
      // left out silently.
      continue;
    } else if (mime::is_important_keyword(flag)) {
      record.important = true;
    } else if (mime::user_keyword_check(flag)) {
      record.keywords.push_back(flag);
    }
  }
  return record;
}

Task<Result<FolderScan>> refresh_folder_op(ImapSession& session, std::string folder,
                                           std::optional<std::chrono::year_month_day> since, FetchOptions options) {
  return within_limit(session, options.operation, scan_steps(session, std::move(folder), since));
}

}  // namespace mervok::imap
