/*
 * Supplies what the draft operations share: the id rule and the paths built from it, the
 * journalled storage error, the registry of windows holding drafts, and the atomic write. A failed
 * write travels as a FileError through draft_step_text, which picks the French step name, into the
 * journal, while the caller gets one fixed message. Registry methods each do their whole work
 * under the registry's own lock and return values, so nothing refers to the map afterwards.
 */
#include "engine/drafts/drafts_state.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include "util/journal.hpp"

namespace mervok {

Status check_draft_id(std::string_view id) {
  auto allowed = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  };
  // The empty id must be refused: joined to `drafts_dir` it would name the drafts folder itself,
  // which draft_delete would then remove with every draft. An id of 80 characters passes, one of
  // 81 does not.
  bool ok = !id.empty() && id.size() <= kDraftIdMaxLength;
  for (char c : id) ok = ok && allowed(c);
  if (!ok) return error_new(code::invalid_configuration, "Identifiant de brouillon invalide.");
  return {};
}

Result<std::filesystem::path> draft_dir(const std::filesystem::path& drafts_dir, std::string_view id) {
  if (auto checked = check_draft_id(id); !checked) return std::move(checked).error();
  return drafts_dir / std::string(id);
}

std::string draft_attachment_file_name(std::string_view attachment_id) {
  return fmt::format("att-{}.bin", attachment_id);
}

EngineError draft_storage_error(std::string_view step, std::string_view system_text) {
  journal_append("error", "drafts", fmt::format("{} : {}", step, system_text));
  return error_new(code::draft_storage, "Le brouillon n’a pas pu être écrit sur cet ordinateur.");
}

std::string_view draft_step_text(FileStep step) {
  switch (step) {
    case FileStep::create_folder:
      return draft_step::create_folder;
    case FileStep::folder_mode:
      return draft_step::folder_mode;
    case FileStep::open:
    case FileStep::write:
    case FileStep::sync:
      return draft_step::write;
    case FileStep::rename:
      return draft_step::rename;
    case FileStep::read:
      return draft_step::read;
  }
  return draft_step::write;
}

EngineError draft_storage_error(const FileError& error) {
  return draft_storage_error(draft_step_text(error.step), file_error_text(error));
}

// unlink takes no directory, and removes a symbolic link rather than its target.
void remove_file_quiet(const std::filesystem::path& path) noexcept { ::unlink(path.c_str()); }

Status OpenDraftRegistry::claim_draft_for_window(std::string_view draft_id, std::string_view window_label) {
  // Lookup and insertion share one locked call, so two windows cannot both find the draft free.
  // The holder may claim again, as each of its saves does: after "w1" claims a draft, "w1"
  // succeeds again and "w2" gets draft_open.
  const bool claimed = holders_.with([&](auto& holders) {
    auto it = holders.find(draft_id);
    if (it == holders.end()) {
      holders.emplace(std::string(draft_id), std::string(window_label));
      return true;
    }
    return it->second == window_label;
  });
  if (!claimed) return error_new(code::draft_open, "Ce brouillon est déjà ouvert dans une autre fenêtre.");
  return {};
}

bool OpenDraftRegistry::release_window_drafts(std::string_view window_label) {
  return holders_.with([&](auto& holders) {
    return std::erase_if(holders, [&](const auto& entry) { return entry.second == window_label; }) > 0;
  });
}

std::set<std::string> OpenDraftRegistry::open_draft_ids() const {
  return holders_.with([](const auto& holders) {
    std::set<std::string> ids;
    for (const auto& entry : holders) ids.insert(entry.first);
    return ids;
  });
}

Status DraftsState::write_file(const std::filesystem::path& target, std::string_view bytes) const {
  // With no fault set, the ordinary writer runs; both branches use the same file kind and the same
  // error path.
  FileStatus written = write_faults.fail_at
                           ? files_testing::write_file_atomic(target, bytes, AtomicFile::draft, write_faults)
                           : write_file_atomic(target, bytes, AtomicFile::draft);
  if (!written) return draft_storage_error(written.error());
  return {};
}

}  // namespace mervok
