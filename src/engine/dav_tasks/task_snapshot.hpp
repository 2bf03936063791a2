#pragma once
// The task snapshot: the lists of one account and their readable tasks, ready for display,
// built from the tasks cache alone. Every cached object is read again for each snapshot.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/tz.h>

#include "engine/dav_tasks/task_cache.hpp"
#include "util/error.hpp"

namespace mervok::dav {

inline constexpr std::string_view kReadOnlyListReason = "Liste en lecture seule.";

struct TaskListView {
  std::string id;
  std::string account_id;
  std::string name;
  std::string color;
  bool read_only = false;
  std::uint64_t count = 0;
  std::uint64_t open = 0;
  std::optional<std::string> last_sync;
  std::optional<std::string> error;
  friend bool operator==(const TaskListView&, const TaskListView&) = default;
};

struct TaskItem {
  std::string id;
  std::string list_id;
  std::string account_id;
  std::string resource_id;
  std::string etag;
  std::string title;
  std::string notes;
  std::string status;
  bool completed = false;
  bool cancelled = false;
  std::optional<std::string> due;  // "%Y-%m-%d" or local "%Y-%m-%dT%H:%M"
  std::optional<bool> due_all_day;
  std::optional<std::int64_t> completed_at;
  std::optional<std::int64_t> priority;
  std::optional<std::int64_t> created;
  std::optional<std::int64_t> modified;
  bool editable = false;
  std::optional<std::string> block_reason;
  friend bool operator==(const TaskItem&, const TaskItem&) = default;
};

struct TaskSnapshot {
  std::vector<TaskListView> lists;
  std::vector<TaskItem> tasks;
  bool discovered = false;
  std::optional<std::string> synced_at;
  std::vector<std::string> errors;
  friend bool operator==(const TaskSnapshot&, const TaskSnapshot&) = default;
};

// The colour of a list without its own, by its position among all lists.
std::string_view task_palette_colour(std::size_t position);

// Timed dues are shown as wall-clock times of the local zone.
TaskSnapshot task_snapshot_build(std::string_view account_id, const TaskCache& cache, std::vector<std::string> errors,
                                 const date::time_zone& local);
Result<TaskSnapshot> task_snapshot_from_cache(const std::filesystem::path& dav_dir, std::string_view account_id,
                                              const date::time_zone& local);
// {"lists","tasks","discovered","syncedAt","errors"}, compact.
std::string task_snapshot_write_json(const TaskSnapshot& snapshot);

}  // namespace mervok::dav
