#pragma once
// The draft store: one private folder per draft under the "drafts" folder of the data folder,
// holding the explicit save "manual.json", the autosave "auto.json" and the raw bytes of each
// attachment "att-<id>.bin".
//
// `DraftsState` is the Engine's state of the drafts: the folder's path, the open-draft registry
// (which composer window holds which draft) and the drafts lock that serialises every change of
// the folder. The two locks are never held together and never across a suspension: the file
// work of a command runs, with the drafts lock around it, in one call on the blocking pool.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "util/error.hpp"
#include "util/files.hpp"
#include "util/files_testing.hpp"
#include "util/guarded.hpp"

namespace mervok {

// Draft ids and attachment ids: 1 to 80 characters among A-Z, a-z, 0-9 and "-", so an id can
// never name a parent folder or hold a separator.
inline constexpr std::size_t kDraftIdMaxLength = 80;

inline constexpr std::string_view kDraftsChangedEvent = "drafts-changed";
inline constexpr std::string_view kManualDraftFile = "manual.json";
inline constexpr std::string_view kAutoDraftFile = "auto.json";

// The journal's texts for the failing step of a storage failure.
namespace draft_step {
inline constexpr std::string_view create_folder = "création du dossier";
inline constexpr std::string_view folder_mode = "droits du dossier";
inline constexpr std::string_view write = "écriture";
inline constexpr std::string_view rename = "renommage";
inline constexpr std::string_view read = "lecture";
inline constexpr std::string_view list = "lecture de la liste";
inline constexpr std::string_view remove = "effacement";
inline constexpr std::string_view remove_autosave = "effacement de la sauvegarde";
inline constexpr std::string_view read_attachment = "lecture de la pièce jointe";
}  // namespace draft_step

// Nothing, or invalid_configuration "Identifiant de brouillon invalide.".
Status check_draft_id(std::string_view id);

// The draft's folder inside `drafts_dir`, after check_draft_id. Touches nothing on disk.
Result<std::filesystem::path> draft_dir(const std::filesystem::path& drafts_dir, std::string_view id);

// "att-<id>.bin"; the id must have passed check_draft_id.
std::string draft_attachment_file_name(std::string_view attachment_id);

// Journals "{step} : {system text}" (level "error", scope "drafts") and answers draft_storage
// "Le brouillon n’a pas pu être écrit sur cet ordinateur.", for reading steps too.
EngineError draft_storage_error(std::string_view step, std::string_view system_text);
// The same for a failure of the kit's file helpers, its step named in French.
EngineError draft_storage_error(const FileError& error);
std::string_view draft_step_text(FileStep step);

// Removes one file and ignores any failure, its absence included.
void remove_file_quiet(const std::filesystem::path& path) noexcept;

// Draft id → label of the window holding it. Entries come only from claims and go only when
// their window is released; deleting a draft leaves its entry.
class OpenDraftRegistry {
 public:
  OpenDraftRegistry() = default;
  OpenDraftRegistry(const OpenDraftRegistry&) = delete;
  OpenDraftRegistry& operator=(const OpenDraftRegistry&) = delete;

  // Records that the window holds the draft, or draft_open "Ce brouillon est déjà ouvert dans
  // une autre fenêtre." when another window does. The id is not checked here.
  Status claim_draft_for_window(std::string_view draft_id, std::string_view window_label);
  // Drops every draft the window holds; true when there was at least one.
  bool release_window_drafts(std::string_view window_label);
  // The ids held by any window, copied under the lock.
  std::set<std::string> open_draft_ids() const;

 private:
  Guarded<std::map<std::string, std::string, std::less<>>> holders_;
};

struct DraftsState {
  explicit DraftsState(std::filesystem::path dir) : drafts_dir(std::move(dir)) {}
  DraftsState(const DraftsState&) = delete;
  DraftsState& operator=(const DraftsState&) = delete;

  // The save time; tests fix it.
  std::chrono::system_clock::time_point now() const { return clock ? clock() : std::chrono::system_clock::now(); }
  // Every draft file and attachment is written through here: atomically, mode 0600, synced.
  Status write_file(const std::filesystem::path& target, std::string_view bytes) const;

  // Runs fn (blocking file work) on the blocking pool and resumes the caller on its own
  // executor; without a pool (tests of the operations alone) it runs in place.
  template <class F>
  runtime::Task<std::invoke_result_t<F&>> run(F fn) {
    if (blocking == nullptr) co_return fn();
    co_return co_await blocking->run(std::move(fn));
  }

  const std::filesystem::path drafts_dir;  // created by the first save or attachment, never at start
  OpenDraftRegistry open_drafts;
  FileLock drafts_lock;  // every change of the drafts folder

  // Set by the setup hook before the Engine is managed.
  runtime::BlockingPool* blocking = nullptr;
  std::function<std::chrono::system_clock::time_point()> clock;
  // Tests fail one step of every atomic write.
  files_testing::Faults write_faults;
};

}  // namespace mervok
