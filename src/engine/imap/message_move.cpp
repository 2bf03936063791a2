/*
 * Moves messages by UID from one folder to another and sorts each requested UID into moved,
 * missing or failed. A target parsed from JSON is resolved against a fresh folder list, then the
 * source is opened and its UIDs go through in chunks. The capabilities and selection read at
 * opening are shared by all chunks and decide how they remove messages. Every chunk writes into
 * one report, so the steps must run in sequence. A failure after the first chunk still returns
 * that report, completed with the UIDs that were left over.
 */
#include "engine/imap/message_move.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "engine/imap/examine.hpp"
#include "engine/imap/message_store.hpp"

namespace mervok::imap {
namespace {

using UidSet = std::unordered_set<std::uint32_t>;

// The role texts that destination() accepts; any other role is refused there before the folder
// list is searched.
constexpr std::array<std::string_view, 3> kMoveRoles = {"trash", "archive", "junk"};

// What the chunks need to know about the session. The uidplus value matters only when move is
// false, because copy_and_remove is then the path taken.
struct OpenedSource {
  bool move = false;
  bool uidplus = false;
  FolderSelection selection;
};

// Returned before the chunk sends COPY. The choice rests on values fixed at opening, so no earlier
// chunk can have moved anything either.
EngineError cannot_remove_error() {
  return error_new(code::folder_read_only,
                   "Le serveur ne permet pas de retirer des messages de ce dossier : rien n’a été déplacé.");
}

// The result points into the caller's vector, which must stay alive and unchanged while the
// pointer is used. A folder that matches but is not selectable is skipped, so it ends as not
// found.
Result<const ImapFolder*> destination(const std::vector<ImapFolder>& folders, const MoveTarget& target) {
  if (target.by == MoveTarget::By::path) {
    for (const ImapFolder& folder : folders) {
      if (folder.path == target.text && folder.selectable) return &folder;
    }
    return error_not_found("Dossier de destination");
  }
  if (std::find(kMoveRoles.begin(), kMoveRoles.end(), target.text) == kMoveRoles.end()) {
    return error_new(code::invalid_configuration, "Destination invalide.");
  }
  for (const ImapFolder& folder : folders) {
    if (folder.role == target.text && folder.selectable) return &folder;
  }
  std::string kind = "Dossier « ";
  kind += role_folder_name(target.text);
  kind += " »";
  return error_not_found(kind);
}

Task<Result<OpenedSource>> open_source(ImapSession& session, std::string source) {
  Command capability = Capability{};
  // The loop below uses std::get, which throws on any other kind of response, so the retention and
  // that type must change together.
  Retention kept = keep_kinds<CapabilityData>();
  auto answered = co_await session.run(std::move(capability), std::move(kept));
  if (!answered) co_return map_imap_error(answered.error());
  OpenedSource opened;
  for (const Response& response : answered->untagged) {
    // The two values only ever turn true, so capabilities spread over several untagged answers add
    // up.
    for (const std::string& atom : std::get<CapabilityData>(response).capabilities) {
      if (atom == "MOVE") opened.move = true;
      if (atom == "UIDPLUS") opened.uidplus = true;
    }
  }
  auto selected = co_await select_folder(session, std::move(source));
  if (!selected) co_return selected.error();
  opened.selection = std::move(*selected);
  co_return opened;
}

// The UIDs of the set that a UID SEARCH finds.
Task<Result<UidSet>> search_uids(ImapSession& session, std::vector<SearchKey> criteria) {
  Command search = Search{Addressing::uid, std::move(criteria)};
  Retention kept = keep_kinds<SearchData>();
  auto found = co_await session.run(std::move(search), std::move(kept));
  if (!found) co_return map_server_refusal(found.error());
  // Several SEARCH answers are merged and duplicates collapse; no answer at all leaves an empty
  // set, which callers read as nothing found.
  UidSet uids;
  for (const Response& response : found->untagged) {
    const auto& numbers = std::get<SearchData>(response).numbers;
    uids.insert(numbers.begin(), numbers.end());
  }
  co_return uids;
}

Task<Status> run_refusable(ImapSession& session, Command command) {
  auto done = co_await session.run(std::move(command));
  if (!done) co_return map_server_refusal(done.error());
  co_return Status();
}

// Copy, \Deleted, then an expunge of only our messages: UID EXPUNGE with UIDPLUS; otherwise a
// plain EXPUNGE only when no other message of the folder is marked deleted, since it would
// remove those too.
Task<Status> copy_and_remove(ImapSession& session, const std::vector<std::uint32_t>& present, const std::string& target,
                             bool uidplus, MoveReport& report) {
  // The copy has to succeed before anything is marked: if the server refuses it, the source
  // messages are still untouched.
  Command copy = CopyMove{Transfer::copy, SequenceSet::of(present), target};
  auto copied = co_await run_refusable(session, std::move(copy));
  if (!copied) co_return copied;
  Command mark = Store{Addressing::uid, SequenceSet::of(present), StoreMode::add, StoreReply::silent, {"\\Deleted"}};
  auto marked = co_await run_refusable(session, std::move(mark));
  if (!marked) co_return marked;
  if (uidplus) {
    // UID EXPUNGE removes only messages that are both in this set and marked deleted, so marks set
    // by other clients are left alone.
    Command expunge = UidExpunge{SequenceSet::of(present)};
    co_return co_await run_refusable(session, std::move(expunge));
  }
  // There is no UID criterion here on purpose: the search must cover the whole folder to reveal
  // deleted messages outside this chunk.
  std::vector<SearchKey> deleted_ones = {SearchFlag::deleted};
  auto deleted = co_await search_uids(session, std::move(deleted_ones));
  if (!deleted) co_return deleted.error();
  const UidSet ours(present.begin(), present.end());
  // With present = {5, 9}, a search result of {5, 9, 12} makes 12 a foreign message and the
  // expunge is held back; {5, 9} alone lets it go ahead.
  const bool others =
      std::any_of(deleted->begin(), deleted->end(), [&](std::uint32_t uid) { return !ours.contains(uid); });
  if (others) {
    report.pending_expunge = true;
    // This counts as success: the messages are copied and marked, and the undeleted search in
    // move_chunk will no longer find them, so they are reported as moved.
    co_return Status();
  }
  Command expunge = Expunge{};
  co_return co_await run_refusable(session, std::move(expunge));
}

// One chunk; what it learns goes into the report as it goes, so a chunk stopped halfway keeps
// the UIDs it already found missing.
Task<Status> move_chunk(ImapSession& session, std::vector<std::uint32_t> chunk, std::string target,
                        const OpenedSource& opened, MoveReport& report) {
  // A message already marked deleted does not match, so it is reported missing and is not copied
  // again.
  std::vector<SearchKey> presence = {SearchUids{SequenceSet::of(chunk)}, SearchFlag::undeleted};
  auto there = co_await search_uids(session, std::move(presence));
  if (!there) co_return there.error();
  std::vector<std::uint32_t> present;
  for (std::uint32_t uid : chunk) {
    if (there->contains(uid)) {
      present.push_back(uid);
    } else {
      report.missing.push_back(uid);
    }
  }
  // Returning here keeps an empty sequence set out of the commands below.
  if (present.empty()) co_return Status();

  if (opened.move) {
    Command move = CopyMove{Transfer::move, SequenceSet::of(present), target};
    auto moved = co_await run_refusable(session, std::move(move));
    // The present UIDs are in no list yet at this point; if the operation goes on to return a
    // report, fail_the_rest puts them under failed.
    if (!moved) co_return moved;
  } else if (flag_storable(opened.selection, "\\Deleted")) {
    auto removed = co_await copy_and_remove(session, present, target, opened.uidplus, report);
    if (!removed) co_return removed;
  } else {
    co_return cannot_remove_error();
  }

  // Only messages that are still undeleted count as left behind. For a chunk {3, 4, 7}, a first
  // search giving {3, 7} makes 4 missing; a second giving {7} makes 3 moved and 7 failed.
  std::vector<SearchKey> verification = {SearchUids{SequenceSet::of(present)}, SearchFlag::undeleted};
  auto left = co_await search_uids(session, std::move(verification));
  if (!left) co_return left.error();
  for (std::uint32_t uid : present) (left->contains(uid) ? report.failed : report.moved).push_back(uid);
  co_return Status();
}

// After a chunk failed: every UID not yet classified is failed, in ascending order.
void fail_the_rest(MoveReport& report, const std::vector<std::uint32_t>& uids) {
  // All three lists are excluded so that no UID is reported twice. With UIDs 1 to 5, 1 moved and 2
  // missing, the UIDs 3, 4 and 5 are added to failed.
  UidSet classified(report.moved.begin(), report.moved.end());
  classified.insert(report.missing.begin(), report.missing.end());
  classified.insert(report.failed.begin(), report.failed.end());
  for (std::uint32_t uid : uids) {
    if (!classified.contains(uid)) report.failed.push_back(uid);
  }
}

boost::json::array uid_array(const std::vector<std::uint32_t>& uids) {
  boost::json::array out;
  out.reserve(uids.size());
  for (std::uint32_t uid : uids) out.emplace_back(uid);
  return out;
}

}  // namespace

JsonResult<MoveTarget> move_target_from_json(const boost::json::value& value) {
  auto object = json_as_object(value);
  if (!object) return object.error();
  // The size test must come before begin() is dereferenced, since an empty object has no first
  // member.
  if ((*object)->size() != 1) return json_invalid_value(value, "an object with one member, role or path");
  const auto& member = *(*object)->begin();
  MoveTarget target;
  if (member.key() == "role") {
    target.by = MoveTarget::By::role;
  } else if (member.key() != "path") {
    return json_invalid_value(value, "an object with one member, role or path");
  }
  auto text = json_as_text(member.value());
  if (!text) return json_error_within(std::move(text).error(), member.key());
  // A role is stored as given; destination() is what rejects an unknown one.
  target.text = std::move(*text);
  return target;
}

boost::json::object move_report_to_json(const MoveReport& report) {
  boost::json::object out;
  out.reserve(7);
  out.emplace("moved", uid_array(report.moved));
  out.emplace("missing", uid_array(report.missing));
  out.emplace("failed", uid_array(report.failed));
  if (report.error) {
    out.emplace("error", *report.error);
  } else {
    // The key is written even without an error, so readers find null instead of an absent member.
    out.emplace("error", nullptr);
  }
  out.emplace("pendingExpunge", report.pending_expunge);
  out.emplace("targetPath", report.target_path);
  out.emplace("targetLabel", report.target_label);
  return out;
}

std::string_view role_folder_name(std::string_view role) {
  if (role == "trash") return "Corbeille";
  if (role == "archive") return "Archives";
  // Anything but the first two roles lands here, so callers that need an exact label must check
  // the role first, as destination() does.
  return "Indésirables";
}

Task<Result<MoveReport>> move_messages_op(ImapSession& session, MoveTarget target, std::string source,
                                          std::vector<std::uint32_t> uids, MoveOptions options) {
  auto folders = co_await list_folders_op(session, options.list);
  if (!folders) co_return folders.error();
  auto found = destination(*folders, target);
  if (!found) co_return found.error();
  MoveReport report;
  report.target_path = (*found)->path;
  report.target_label = (*found)->label;
  // A role may resolve to the source itself. This test needs source intact, so it stays ahead of
  // the std::move below; no message command is sent and all UIDs are returned as missing.
  if (report.target_path == source) {
    report.missing = std::move(uids);
    co_return report;
  }

  auto opening = open_source(session, std::move(source));
  auto opened = co_await within_limit(session, options.open, std::move(opening));
  if (!opened) co_return opened.error();
  if (opened->selection.opened_read_only) co_return folder_read_only_error();

  // An empty UID list gives no chunks, and the report comes back with three empty lists.
  const auto chunks = uid_chunks(uids);
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    auto step = move_chunk(session, chunks[i], report.target_path, *opened, report);
    auto done = co_await within_limit(session, options.chunk, std::move(step));
    if (done) continue;
    // Whatever the first chunk noted in the report is dropped here, and the caller gets only the
    // error.
    if (i == 0) co_return done.error();
    report.error = done.error().message;
    // With 450 UIDs the chunks hold 200, 200 and 50. If the second fails, the first keeps its
    // results, and the other 250 end up failed unless already found missing.
    fail_the_rest(report, uids);
    break;
  }
  std::sort(report.moved.begin(), report.moved.end());
  std::sort(report.missing.begin(), report.missing.end());
  std::sort(report.failed.begin(), report.failed.end());
  co_return report;
}

}  // namespace mervok::imap
