#pragma once
// Writing tasks: the object of a new task, and the rewrite of a stored one for an edit that
// keeps every line the program does not manage (alarms, categories, custom properties,
// other components) with its folding as stored.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <date/date.h>

#include "engine/dav_tasks/vtodo.hpp"
#include "util/error.hpp"

namespace mervok::dav {

inline constexpr std::string_view kTaskProductId = "-//Mervok//Mervok Desktop//FR";

// What the task view sends to save a task.
struct DavTaskWrite {
  std::string list_id;
  std::optional<std::string> resource_id;  // none for a new task
  std::optional<std::string> etag;
  std::string title;
  std::string notes;
  std::optional<std::string> due;  // "%Y-%m-%d" or "%Y-%m-%dT%H:%M"
  bool due_all_day = true;
  bool completed = false;
  friend bool operator==(const DavTaskWrite&, const DavTaskWrite&) = default;
};

// A due date alone, or a local date and time to the minute (times are local to the
// computer: `local` below).
using TaskDue = std::variant<date::sys_days, date::local_seconds>;

// Exactly 10 characters "%Y-%m-%d" when all-day, exactly 16 "%Y-%m-%dT%H:%M" otherwise.
std::optional<TaskDue> vtodo_due_parse(std::string_view text, bool all_day);

// The managed lines of a task, unfolded: stamps, sequence, title, notes, due, completion.
std::vector<std::string> vtodo_properties(const DavTaskWrite& write, const VtodoTask* stored,
                                          const date::time_zone* due_zone, std::optional<std::int64_t> sequence,
                                          std::chrono::system_clock::time_point now, const date::time_zone& local);

// The whole object of a new task, folded, CR LF throughout.
std::string write_vtodo(std::string_view uid, const DavTaskWrite& write, std::chrono::system_clock::time_point now,
                        const date::time_zone& local);

// The stored object with the managed lines of its task replaced; task_not_editable for an
// object without exactly one task without recurrence, or whose task is not closed.
Result<std::string> patch_vtodo(std::string_view stored, const DavTaskWrite& write,
                                std::chrono::system_clock::time_point now, const date::time_zone& local);

}  // namespace mervok::dav
