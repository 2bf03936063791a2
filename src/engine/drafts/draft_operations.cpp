/*
 * Saves, loads, lists, discards and deletes drafts, each a folder with up to two JSON files and
 * the attachment files they list. Saving and loading first claim the draft for a window; the
 * registry lock is released before any file is touched. Saving, discarding and deleting then
 * change the folder inside one drafts_lock section, while listing and loading read without that
 * lock. An explicit save or a discard removes the autosave first and sweeps unlisted attachment
 * files last, because the sweep reads whichever JSON files remain.
 */
#include "engine/drafts/draft_operations.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <system_error>

#include "util/text.hpp"
#include "util/time.hpp"

namespace mervok {
namespace {

namespace fs = std::filesystem;

// A regular file, symbolic links followed; anything that cannot be examined counts as missing.
bool regular_file_at(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Status make_private_dir(const fs::path& folder) {
  FileStatus made = create_private_dir(folder);
  if (!made) return draft_storage_error(made.error());
  return {};
}

// Runs with drafts_lock held by draft_save. The attachment checks all come before the first write,
// so a refused save leaves the stored files as they were. `saved_at` is filled before the write
// and counts only when the status is a success.
Status save_locked(DraftsState& store, DraftDocument& draft, DraftKind kind, const fs::path& folder,
                   std::string& saved_at) {
  for (const DraftAttachmentRef& attachment : draft.attachments) {
    // Checked before the id becomes part of a file name: "../x" is refused here and never reaches
    // the path.
    if (auto checked = check_draft_id(attachment.id); !checked) return checked;
    if (!regular_file_at(folder / draft_attachment_file_name(attachment.id))) {
      return error_new(code::draft_attachment_missing,
                       "La pièce jointe « " + attachment.name + " » n’a pas été enregistrée.");
    }
  }
  if (auto made = make_private_dir(store.drafts_dir); !made) return made;
  if (auto made = make_private_dir(folder); !made) return made;
  saved_at = rfc3339_utc(store.now());
  // Replaces whatever time the composer sent before the text is built, so the file and the answer
  // carry the same string.
  draft.updated_at = saved_at;
  const std::string text = write_draft_json(draft);
  // An autosave ends here without a sweep: an attachment file dropped from the list stays until a
  // later explicit save or discard.
  if (kind == DraftKind::auto_) return store.write_file(folder / kAutoDraftFile, text);
  if (auto written = store.write_file(folder / kManualDraftFile, text); !written) return written;
  // From here on the explicit save is in place and nothing may fail the command.
  remove_file_quiet(folder / kAutoDraftFile);
  // If the quiet removal above failed, the sweep still reads auto.json and keeps the attachments
  // it lists.
  collect_unused_draft_blobs(folder);
  return {};
}

}  // namespace

Result<std::string> draft_save(DraftsState& store, DraftDocument draft, DraftKind kind, std::string_view window_label) {
  if (auto claimed = store.open_drafts.claim_draft_for_window(draft.id, window_label); !claimed) {
    return std::move(claimed).error();
  }
  auto folder = draft_dir(store.drafts_dir, draft.id);
  if (!folder) return std::move(folder).error();
  // The match is exact: "replyAll" passes, "replyall" is refused.
  if (std::find(std::begin(kDraftModes), std::end(kDraftModes), draft.mode) == std::end(kDraftModes)) {
    return error_new(code::invalid_configuration, "Type de brouillon invalide.");
  }
  std::string saved_at;
  Status saved = store.drafts_lock.with([&] { return save_locked(store, draft, kind, *folder, saved_at); });
  if (!saved) return std::move(saved).error();
  return Result<std::string>(boost::system::in_place_value, std::move(saved_at));
}

Result<LoadedDraft> draft_load(DraftsState& store, std::string_view draft_id, std::string_view window_label) {
  if (auto claimed = store.open_drafts.claim_draft_for_window(draft_id, window_label); !claimed) {
    return std::move(claimed).error();
  }
  return load_draft(store.drafts_dir, draft_id);
}

boost::json::object loaded_draft_to_json(const LoadedDraft& loaded) {
  boost::json::object o;
  o["document"] = draft_document_to_json(loaded.document);
  o["recovered"] = loaded.recovered;
  return o;
}

std::vector<std::string> to_group_names(const DraftDocument& draft) {
  std::vector<std::string> names;
  for (const DraftGroup& g : draft.groups) {
    if (g.field == "to") names.push_back(g.name);
  }
  return names;
}

DraftSummary draft_summary(const LoadedDraft& loaded) {
  const DraftDocument& d = loaded.document;
  DraftSummary s;
  s.id = d.id;
  s.account_id = d.account_id;
  s.mode = d.mode;
  s.subject = d.subject;
  s.to = d.to;
  s.to_groups = to_group_names(d);
  s.updated_at = d.updated_at;
  s.attachments = d.attachments.size();
  s.recovered = loaded.recovered;
  return s;
}

boost::json::object draft_summary_to_json(const DraftSummary& s) {
  auto texts = [](const std::vector<std::string>& list) {
    boost::json::array a;
    for (const std::string& t : list) a.emplace_back(t);
    return a;
  };
  boost::json::object o;
  o["id"] = s.id;
  o["accountId"] = s.account_id;
  o["mode"] = s.mode;
  o["subject"] = s.subject;
  o["to"] = texts(s.to);
  o["toGroups"] = texts(s.to_groups);
  if (s.updated_at) {
    o["updatedAt"] = *s.updated_at;
  } else {
    o["updatedAt"] = nullptr;
  }
  o["attachments"] = s.attachments;
  o["recovered"] = s.recovered;
  return o;
}

boost::json::array draft_summaries_to_json(const std::vector<DraftSummary>& summaries) {
  boost::json::array a;
  a.reserve(summaries.size());
  for (const DraftSummary& s : summaries) a.emplace_back(draft_summary_to_json(s));
  return a;
}

// Strict, so equal times give false both ways, as the sort requires, and stable_sort leaves such
// drafts in the order the folder walk met them. Times of 09:00, none and 10:00 on one day come out
// as 10:00, 09:00, none.
bool compare_draft_summaries(const DraftSummary& a, const DraftSummary& b) {
  return draft_time_after(a.updated_at, b.updated_at);
}

Result<std::vector<DraftSummary>> drafts_list(DraftsState& store) {
  std::error_code ec;
  fs::directory_iterator entries(store.drafts_dir, ec);
  if (ec == std::errc::no_such_file_or_directory) return std::vector<DraftSummary>{};
  if (ec) return draft_storage_error(draft_step::list, ec.message());
  // A copy taken before the walk, so the registry lock is not held during file work; a claim made
  // later does not change this answer.
  const std::set<std::string> held = store.open_drafts.open_draft_ids();
  std::vector<DraftSummary> summaries;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    const std::string name = entries->path().filename().string();
    // The id rule admits ASCII only, so it also rules out names that are not UTF-8.
    if (!check_draft_id(name) || held.contains(name)) continue;
    std::error_code type_ec;
    if (!fs::is_directory(entries->path(), type_ec)) continue;
    auto loaded = load_draft(store.drafts_dir, name);
    if (!loaded) continue;
    summaries.push_back(draft_summary(*loaded));
  }
  // An entry that cannot be read ends the walk with what was read so far.
  std::stable_sort(summaries.begin(), summaries.end(), compare_draft_summaries);
  return summaries;
}

Status draft_discard(DraftsState& store, std::string_view draft_id) {
  auto folder = draft_dir(store.drafts_dir, draft_id);
  if (!folder) return std::move(folder).error();
  return store.drafts_lock.with([&]() -> Status {
    struct stat st {};
    // A folder that stat cannot reach counts as already discarded.
    if (::stat(folder->c_str(), &st) != 0) return {};
    // With an explicit save in place, only the autosave goes, with the attachments it alone
    // listed: if manual.json lists a and auto.json lists a and b, att-b.bin is deleted and
    // att-a.bin stays.
    if (regular_file_at(*folder / kManualDraftFile)) {
      std::error_code ec;
      fs::remove(*folder / kAutoDraftFile, ec);
      if (ec) return draft_storage_error(draft_step::remove_autosave, ec.message());
      collect_unused_draft_blobs(*folder);
      return {};
    }
    std::error_code ec;
    fs::remove_all(*folder, ec);
    if (ec) return draft_storage_error(draft_step::remove, ec.message());
    return {};
  });
}

Status draft_delete(DraftsState& store, std::string_view draft_id) {
  auto folder = draft_dir(store.drafts_dir, draft_id);
  if (!folder) return std::move(folder).error();
  return store.drafts_lock.with([&]() -> Status {
    std::error_code ec;
    fs::remove_all(*folder, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) return draft_storage_error(draft_step::remove, ec.message());
    return {};
  });
}

// Takes no lock itself: draft_save and draft_discard call it with drafts_lock held, so no save can
// add a reference between reading the lists and deleting.
void collect_unused_draft_blobs(const fs::path& draft_folder) {
  std::set<std::string> referenced;
  for (std::string_view file : {kManualDraftFile, kAutoDraftFile}) {
    auto read = read_draft_file(draft_folder / file);
    // An unreadable file may list attachments that cannot be known here, so the sweep stops before
    // deleting anything. An absent file merely adds no names.
    if (!read) return;
    if (!*read) continue;
    for (const DraftAttachmentRef& a : (*read)->attachments) referenced.insert(draft_attachment_file_name(a.id));
  }
  std::error_code ec;
  fs::directory_iterator entries(draft_folder, ec);
  if (ec) return;
  for (; entries != fs::directory_iterator(); entries.increment(ec)) {
    const std::string name = entries->path().filename().string();
    // Only names shaped like those of draft_attachment_file_name are candidates, which spares the
    // JSON files and anything else in the folder.
    if (utf8_is_valid(name) && name.starts_with("att-") && name.ends_with(".bin") && !referenced.contains(name)) {
      remove_file_quiet(entries->path());
    }
  }
}

}  // namespace mervok
