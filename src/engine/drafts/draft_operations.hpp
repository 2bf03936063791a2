#pragma once
// The work of the draft commands on the draft store. Each function blocks on the file system
// and takes the locks it needs itself (the registry for a claim, the drafts lock around a
// change of the folder), never both at once: the command rows run them on the blocking pool
// through DraftsState::run.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "engine/drafts/draft_document.hpp"
#include "engine/drafts/drafts_state.hpp"
#include "util/error.hpp"

namespace mervok {

enum class DraftKind { manual, auto_ };
inline constexpr std::string_view kDraftKindNames[] = {"manual", "auto"};
inline constexpr std::string_view kDraftModes[] = {"new", "reply", "replyAll", "forward"};

// Claims the draft for the window, checks its id, mode and listed attachment files, then
// writes auto.json, or manual.json followed by the removal of auto.json and of the attachment
// files neither file lists. Answers the save time, which the stored updatedAt holds.
Result<std::string> draft_save(DraftsState& store, DraftDocument draft, DraftKind kind, std::string_view window_label);

// Claims the draft for the window and loads it.
Result<LoadedDraft> draft_load(DraftsState& store, std::string_view draft_id, std::string_view window_label);
boost::json::object loaded_draft_to_json(const LoadedDraft& loaded);

struct DraftSummary {
  std::string id;
  std::string account_id;
  std::string mode;
  std::string subject;
  std::vector<std::string> to;
  std::vector<std::string> to_groups;
  std::optional<std::string> updated_at;
  std::uint64_t attachments = 0;
  bool recovered = false;

  friend bool operator==(const DraftSummary&, const DraftSummary&) = default;
};

DraftSummary draft_summary(const LoadedDraft& loaded);
boost::json::object draft_summary_to_json(const DraftSummary& summary);
// The names of the groups whose field is exactly "to", in order.
std::vector<std::string> to_group_names(const DraftDocument& draft);
// Newest updatedAt first (descending byte order), summaries without one last.
bool compare_draft_summaries(const DraftSummary& a, const DraftSummary& b);

// The drafts no window holds, newest first. Drafts that cannot be read are left out, and
// stay on disk.
Result<std::vector<DraftSummary>> drafts_list(DraftsState& store);
boost::json::array draft_summaries_to_json(const std::vector<DraftSummary>& summaries);

// Throws the autosave away, and the whole draft when it was never saved explicitly.
Status draft_discard(DraftsState& store, std::string_view draft_id);
// Removes the draft with all its files; a draft that does not exist counts as removed.
Status draft_delete(DraftsState& store, std::string_view draft_id);

// Deletes the attachment files of the folder that neither draft file lists; deletes nothing
// when one of the two cannot be read. Never fails.
void collect_unused_draft_blobs(const std::filesystem::path& draft_folder);

}  // namespace mervok
