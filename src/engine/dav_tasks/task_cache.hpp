#pragma once
// One account's tasks cache: the task lists of the last synchronisation and their VTODO
// objects, in a file of its own beside the DAV cache ("tasks-" and the account's file key).
// Loaded whole by every task command and written back whole (compact JSON, atomic
// replacement). A corrupt file is never overwritten: loading it fails, so no command saves.
//
// Objects are keyed by their resource URL alone; the DAV cache's "collection LF resource"
// key plays no part here.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dav/dav_cache.hpp"
#include "util/error.hpp"

namespace mervok::dav {

inline constexpr std::string_view kTaskCacheCorrupt =
    "Le cache local des tâches est endommagé. Il a été préservé ; aucune donnée ne sera remplacée.";

struct TaskListState {
  std::string id;
  std::string url;
  std::string name;
  std::optional<std::string> color;  // "#" and six hexadecimal digits, or none
  bool read_only = true;
  bool mixed = false;  // the collection also takes events
  std::optional<std::string> ctag;
  std::optional<std::string> last_sync;
  std::optional<std::string> error;
  friend bool operator==(const TaskListState&, const TaskListState&) = default;
};

struct TaskCache {
  bool discovered = false;
  std::vector<TaskListState> lists;
  CachedResources resources;  // key: the resource URL
  std::optional<std::string> synced_at;
  friend bool operator==(const TaskCache&, const TaskCache&) = default;
};

std::filesystem::path task_cache_path(const std::filesystem::path& dav_dir, std::string_view account_id);

// No file: an empty cache (nothing is created). Unreadable: storage. Corrupt: dav_cache_corrupt.
Result<TaskCache> task_cache_load(const std::filesystem::path& dav_dir, std::string_view account_id);
Status task_cache_save(const std::filesystem::path& dav_dir, std::string_view account_id, const TaskCache& cache);

Result<TaskCache> task_cache_parse(std::string_view text);
std::string task_cache_write(const TaskCache& cache);

}  // namespace mervok::dav
