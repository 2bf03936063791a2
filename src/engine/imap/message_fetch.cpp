/*
 * Reads messages and folder marks through an ImapSession. Each operation is a private coroutine
 * that sends its commands in turn and stops at the first failure; the public functions put it
 * under within_limit, and fetch_raw_message also gets its session from with_session. A Retention
 * says which untagged responses a command keeps, and the answer is then filtered by UID, since a
 * server may add FETCH items about other messages. fetch_open_message and search_uids_above act on
 * the folder already selected, so a caller must have opened it before.
 */
#include "engine/imap/message_fetch.hpp"

#include <algorithm>
#include <limits>

#include "engine/imap/examine.hpp"

namespace mervok::imap {
namespace {

// Shared by both header fetches, so their items carry the same fields. The UID is needed to match
// each item to the request.
const std::vector<FetchItem> kHeaderItems = {FetchItem::uid, FetchItem::flags, FetchItem::internal_date,
                                             FetchItem::rfc822_size, FetchItem::body_peek_header};

EngineError message_not_found() { return error_not_found("Message"); }

EngineError message_too_large() {
  return EngineError{code::too_large, "Ce message est trop volumineux pour être affiché."};
}

// The header counts whether it came as RFC822.HEADER or as a HEADER body section; a section
// without data does not.
bool has_header_section(const FetchData& item) {
  if (item.rfc822_header) return true;
  return std::any_of(item.bodies.begin(), item.bodies.end(),
                     [](const BodySection& body) { return body.section == "HEADER" && body.data.has_value(); });
}

// The pointer leads into `answer`, so it is valid only while that reply lives unchanged. An item
// without a UID never matches.
const FetchData* first_item_of(const ServerReply& answer, std::uint32_t uid) {
  for (const Response& response : answer.untagged) {
    const auto* item = std::get_if<FetchData>(&response);
    if (item != nullptr && item->uid == uid) return item;
  }
  return nullptr;
}

// The items that answer a header fetch of `requested` (sorted): the rest is news about other
// messages, which only the folder scan may apply.
std::vector<FetchData> requested_header_items(ServerReply& answer, const std::vector<std::uint32_t>& requested) {
  // Matching items are moved out, so `answer` must not be read for them afterwards. The binary
  // search needs `requested` in ascending order. A UID answered twice is kept twice.
  std::vector<FetchData> items;
  for (Response& response : answer.untagged) {
    auto* item = std::get_if<FetchData>(&response);
    if (item == nullptr || !item->uid || !has_header_section(*item)) continue;
    if (!std::binary_search(requested.begin(), requested.end(), *item->uid)) continue;
    items.push_back(std::move(*item));
  }
  return items;
}

Task<Result<RawMessage>> fetch_open_message(ImapSession& session, std::uint32_t uid) {
  Command body_query =
      Fetch{Addressing::uid, SequenceSet::single(uid), {FetchItem::uid, FetchItem::flags, FetchItem::body_peek}};
  // The one message, whole: its answer may be as large as the largest message shown.
  UntaggedFilter this_message = [uid](const Response& r) {
    const auto* item = std::get_if<FetchData>(&r);
    return item != nullptr && item->uid == uid;
  };
  Retention body_kept{std::move(this_message), kWholeMessageRetention};
  auto bodied = co_await session.run(std::move(body_query), std::move(body_kept));
  if (!bodied) co_return map_imap_error(bodied.error());
  const FetchData* item = first_item_of(*bodied, uid);
  if (item == nullptr) co_return message_not_found();
  RawMessage message;
  bool found = false;
  // An empty section name is BODY[], the whole message; named sections are passed over. The RFC822
  // item below is the fallback when no such body has data.
  for (const BodySection& body : item->bodies) {
    if (body.section.empty() && body.data) {
      message.bytes = *body.data;
      found = true;
      break;
    }
  }
  if (!found && item->rfc822) {
    message.bytes = *item->rfc822;
    found = true;
  }
  if (!found) co_return protocol_error();
  // Without FLAGS in the answer, both marks stay false.
  if (item->flags) {
    message.seen = std::find(item->flags->begin(), item->flags->end(), "\\Seen") != item->flags->end();
    message.flagged = std::find(item->flags->begin(), item->flags->end(), "\\Flagged") != item->flags->end();
  }
  co_return message;
}

Task<Result<RawMessage>> fetch_message_steps(ImapSession& session, std::string folder, std::uint32_t uid) {
  auto examined = co_await examine_folder(session, folder);
  if (!examined) co_return map_imap_error(examined.error());
  if (!examined->uid_validity) co_return protocol_error();

  // The size is asked in a command of its own, so that an oversized message is turned down before
  // its body travels.
  Command size_query = Fetch{Addressing::uid, SequenceSet::single(uid), {FetchItem::uid, FetchItem::rfc822_size}};
  Retention size_kept = keep_kinds<FetchData>();
  auto sized = co_await session.run(std::move(size_query), std::move(size_kept));
  if (!sized) co_return map_imap_error(sized.error());
  const FetchData* size_item = first_item_of(*sized, uid);
  if (size_item == nullptr) co_return message_not_found();
  // Exactly 41,943,040 bytes still passes. When the server gives no size the fetch goes on, and
  // kWholeMessageRetention then limits what is kept.
  if (size_item->rfc822_size && *size_item->rfc822_size > kMaxViewedMessageBytes) co_return message_too_large();

  auto message = co_await fetch_open_message(session, uid);
  co_return message;
}

Task<Result<HeaderFetch>> fetch_headers_steps(ImapSession& session, std::string folder, std::vector<std::uint32_t> uids,
                                              std::uint32_t expected) {
  const auto& kept = session.examined();
  // Worked out before any co_await, because `kept` refers to the session's own state, which an
  // EXAMINE may replace. A folder opened by select_folder can count as open here too.
  const bool still_open = kept && kept->folder == folder && kept->uid_validity == expected;
  if (!still_open) {
    auto examined = co_await examine_folder(session, folder);
    if (!examined) co_return map_imap_error(examined.error());
    // Under another UIDVALIDITY the same numbers may name other messages, so the UIDs must not be
    // used. An absent value also compares unequal.
    if (examined->uid_validity != expected) co_return HeaderFetch(ValidityChanged{});
  }
  // Checked after the validity, so even an empty request reports a changed folder. IMAP has no way
  // to write an empty set, hence no command is sent.
  if (uids.empty()) co_return HeaderFetch(std::vector<FetchData>{});
  Command fetch = Fetch{Addressing::uid, SequenceSet::of(uids), kHeaderItems};
  Retention retention = keep_kinds<FetchData>(kHeaderBatchRetention);
  auto answer = co_await session.run(std::move(fetch), std::move(retention));
  if (!answer) co_return map_imap_error(answer.error());
  // requested_header_items searches this list by halves, and the caller's order is not guaranteed.
  std::sort(uids.begin(), uids.end());
  co_return HeaderFetch(requested_header_items(*answer, uids));
}

// A server may spread its result over several SEARCH responses, so all their numbers are joined,
// in the order received.
std::vector<std::uint32_t> search_numbers(const ServerReply& answer) {
  std::vector<std::uint32_t> numbers;
  for (const Response& response : answer.untagged) {
    if (const auto* found = std::get_if<SearchData>(&response)) {
      numbers.insert(numbers.end(), found->numbers.begin(), found->numbers.end());
    }
  }
  return numbers;
}

Task<Result<std::vector<std::uint32_t>>> search_uids_above(ImapSession& session, std::uint32_t last_uid) {
  // At 4,294,967,295 adding one would wrap to 0, which is not a valid UID, so the start stays at
  // the maximum.
  const std::uint32_t start = last_uid == std::numeric_limits<std::uint32_t>::max() ? last_uid : last_uid + 1;
  Command search = Search{Addressing::uid, {SearchUids{SequenceSet::from_to_end(start)}}};
  Retention search_kept = keep_kinds<SearchData>();
  auto searched = co_await session.run(std::move(search), std::move(search_kept));
  if (!searched) co_return map_imap_error(searched.error());
  std::vector<std::uint32_t> uids = search_numbers(*searched);
  // "*" is the highest UID and a range has no direction: with last_uid 50 and nothing newer,
  // "51:*" still matches 50. Such answers are removed here.
  std::erase_if(uids, [last_uid](std::uint32_t uid) { return uid <= last_uid; });
  std::sort(uids.begin(), uids.end());
  // std::unique drops only neighbouring repeats, so the sort must come first.
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  co_return uids;
}

Task<Result<NewHeaders>> fetch_new_headers_steps(ImapSession& session, std::string folder, std::uint32_t last_uid,
                                                 std::uint32_t limit) {
  auto examined = co_await examine_folder(session, folder);
  if (!examined) co_return map_imap_error(examined.error());
  auto searched = co_await search_uids_above(session, last_uid);
  if (!searched) co_return searched.error();
  std::vector<std::uint32_t> uids = std::move(*searched);
  NewHeaders result;
  // Compared before the cut, or the surplus would be lost. With UIDs 11, 12, 15 and a limit of 2,
  // 11 and 12 are kept, highest_uid is 12 and more_available is true; a next call from 12 finds
  // 15.
  result.more_available = uids.size() > limit;
  if (result.more_available) uids.resize(limit);
  // Tested after the cut, so a limit of 0 also ends here, before back() is called on an empty
  // list.
  if (uids.empty()) {
    result.highest_uid = last_uid;
    co_return result;
  }
  // Taken from the search and not from the fetched items, so a message deleted between the two
  // commands does not hold the mark back.
  result.highest_uid = uids.back();
  Command fetch = Fetch{Addressing::uid, SequenceSet::of(uids), kHeaderItems};
  Retention fetch_kept = keep_kinds<FetchData>(kHeaderBatchRetention);
  auto answer = co_await session.run(std::move(fetch), std::move(fetch_kept));
  if (!answer) co_return map_imap_error(answer.error());
  result.items = requested_header_items(*answer, uids);
  // Servers may answer in any order. Reading the UIDs unchecked is allowed because
  // requested_header_items leaves out items without one.
  std::stable_sort(result.items.begin(), result.items.end(),
                   [](const FetchData& a, const FetchData& b) { return *a.uid < *b.uid; });
  co_return result;
}

Task<Result<FolderMark>> fetch_folder_uids_steps(ImapSession& session, std::string folder) {
  auto examined = co_await examine_folder(session, folder);
  if (!examined) co_return map_imap_error(examined.error());
  if (!examined->uid_validity) co_return protocol_error();
  FolderMark mark{*examined->uid_validity, 0};
  if (examined->uid_next) {
    // UIDNEXT 58 gives 57, whether or not that message still exists. The test for 0 prevents a
    // wrap to the largest number.
    mark.highest_uid = *examined->uid_next == 0 ? 0 : *examined->uid_next - 1;
    co_return mark;
  }
  // Sequence numbers start at 1, so an empty folder has no last message to ask for and the mark
  // stays 0.
  if (examined->exists == 0) co_return mark;
  // The highest sequence number belongs to the highest UID, since IMAP numbers messages in
  // ascending UID order.
  Command last = Fetch{Addressing::sequence, SequenceSet::single(examined->exists), {FetchItem::uid}};
  Retention retention = keep_kinds<FetchData>();
  auto answer = co_await session.run(std::move(last), std::move(retention));
  if (!answer) co_return map_imap_error(answer.error());
  for (const Response& response : answer->untagged) {
    const auto* item = std::get_if<FetchData>(&response);
    if (item != nullptr && item->uid) mark.highest_uid = std::max(mark.highest_uid, *item->uid);
  }
  co_return mark;
}

}  // namespace

std::string join_uid_set(const std::vector<std::uint32_t>& uids) {
  std::string text;
  for (std::size_t i = 0; i < uids.size(); ++i) {
    if (i != 0) text += ',';
    text += std::to_string(uids[i]);
  }
  return text;
}

// The inner coroutine takes `folder` by value and so owns it, but holds `session` by reference:
// the session must outlive the returned task.
Task<Result<RawMessage>> fetch_message_op(ImapSession& session, std::string folder, std::uint32_t uid,
                                          FetchOptions options) {
  return within_limit(session, options.operation, fetch_message_steps(session, std::move(folder), uid));
}

Task<Result<RawMessage>> fetch_raw_message(SessionContext ctx, std::string account_id, std::string folder,
                                           std::uint32_t uid, FetchOptions options) {
  // The folder is captured by copy and copied again at each call, so the operation can run more
  // than once and its task does not depend on the lambda's captures.
  SessionOperation<RawMessage> operation = [folder, uid, options](ImapSession& session) {
    return fetch_message_op(session, folder, uid, options);
  };
  co_return co_await with_session<RawMessage>(ctx, std::move(account_id), std::move(operation));
}

Task<Result<HeaderFetch>> fetch_headers_op(ImapSession& session, std::string folder, std::vector<std::uint32_t> uids,
                                           std::uint32_t expected_uid_validity, FetchOptions options) {
  return within_limit(session, options.operation,
                      fetch_headers_steps(session, std::move(folder), std::move(uids), expected_uid_validity));
}

Task<Result<NewHeaders>> fetch_new_headers_op(ImapSession& session, std::string folder, std::uint32_t last_uid,
                                              std::uint32_t limit, FetchOptions options) {
  return within_limit(session, options.operation, fetch_new_headers_steps(session, std::move(folder), last_uid, limit));
}

Task<Result<RawMessage>> fetch_open_message_op(ImapSession& session, std::uint32_t uid, FetchOptions options) {
  return within_limit(session, options.operation, fetch_open_message(session, uid));
}

Task<Result<std::vector<std::uint32_t>>> search_uids_above_op(ImapSession& session, std::uint32_t last_uid,
                                                              FetchOptions options) {
  return within_limit(session, options.operation, search_uids_above(session, last_uid));
}

Task<Result<FolderMark>> fetch_folder_uids(ImapSession& session, std::string folder, FetchOptions options) {
  return within_limit(session, options.operation, fetch_folder_uids_steps(session, std::move(folder)));
}

}  // namespace mervok::imap
