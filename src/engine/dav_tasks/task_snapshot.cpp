#include "engine/dav_tasks/task_snapshot.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <boost/json/array.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/object.hpp>

#include "engine/dav/content_lines.hpp"
#include "engine/dav_tasks/vtodo.hpp"

namespace mervok::dav {

namespace {

constexpr std::array<std::string_view, 6> kPalette{"#1f7a4d", "#2563a8", "#b4531f", "#7a3fa0", "#a0283c", "#4d6b12"};

// The wall-clock values a due may take (years 0000 to 9999): a DTSTART plus a DURATION
// beyond them gives no due.
constexpr std::int64_t kFirstDueSecond = -62167219200;
constexpr std::int64_t kLastDueSecond = 253402300799;

// DUE, else DTSTART + DURATION in DTSTART's zone kind.
std::optional<IcalDateTime> due_of(const VtodoTask& task) {
  if (task.due) return task.due;
  if (!task.start || !task.duration) return std::nullopt;
  std::int64_t seconds = 0;
  if (__builtin_add_overflow(task.start->wall.time_since_epoch().count(), *task.duration, &seconds) ||
      seconds < kFirstDueSecond || seconds > kLastDueSecond) {
    return std::nullopt;
  }
  IcalDateTime out = *task.start;
  out.wall = date::local_seconds{std::chrono::seconds{seconds}};
  out.all_day = task.start->all_day && *task.duration % 86400 == 0;
  return out;
}

// "%Y-%m-%d" without the stream machinery date::format builds for each call.
std::string day_text(date::local_seconds wall) {
  const date::year_month_day ymd{std::chrono::floor<date::days>(wall)};
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                     static_cast<unsigned>(ymd.day()));
}

void set_due(TaskItem& item, const VtodoTask& task, const date::time_zone& local) {
  auto due = due_of(task);
  if (!due) return;
  if (due->all_day) {
    item.due = day_text(due->wall);
    item.due_all_day = true;
    return;
  }
  date::local_seconds shown = due->wall;
  if (auto instant = ical_to_utc(*due, local)) shown = ical_utc_to_wall(*instant, local);
  const auto day = std::chrono::floor<date::days>(shown);
  const date::hh_mm_ss<std::chrono::seconds> time{shown - day};
  item.due = fmt::format("{}T{:02}:{:02}", day_text(shown), time.hours().count(), time.minutes().count());
  item.due_all_day = false;
}

boost::json::value optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return boost::json::value(*text);
}

template <class T>
boost::json::value optional_number(const std::optional<T>& number) {
  if (!number) return nullptr;
  return boost::json::value(*number);
}

}  // namespace

std::string_view task_palette_colour(std::size_t position) { return kPalette[position % kPalette.size()]; }

TaskSnapshot task_snapshot_build(std::string_view account_id, const TaskCache& cache, std::vector<std::string> errors,
                                 const date::time_zone& local) {
  TaskSnapshot out;
  for (std::size_t i = 0; i < cache.lists.size(); ++i) {
    const TaskListState& list = cache.lists[i];
    TaskListView view;
    view.id = list.id;
    view.account_id = std::string(account_id);
    view.name = list.name;
    view.color = list.color ? *list.color : std::string(task_palette_colour(i));
    view.read_only = list.read_only;
    view.last_sync = list.last_sync;
    view.error = list.error;

    std::vector<const CachedResource*> entries;
    for (const auto& [key, resource] : cache.resources) {
      if (resource.collection_url == list.url) entries.push_back(&resource);
    }
    std::stable_sort(entries.begin(), entries.end(), [](const CachedResource* a, const CachedResource* b) {
      return a->resource_url < b->resource_url;
    });
    for (const CachedResource* entry : entries) {
      const auto read = read_vtodo(entry->body, local);
      if (read.empty()) continue;
      const VtodoTask& task = read.front();
      TaskItem item;
      item.id = stable_id(std::string(account_id) + "\n" + entry->resource_url);
      item.list_id = list.id;
      item.account_id = std::string(account_id);
      item.resource_id = entry->resource_url;
      item.etag = entry->etag;
      item.title = task.summary;
      item.notes = task.description;
      item.status = task.status.empty() ? "NEEDS-ACTION" : task.status;
      item.completed = vtodo_is_completed(task);
      item.cancelled = task.status == "CANCELLED";
      set_due(item, task, local);
      item.completed_at = task.completed_at;
      if (task.priority && *task.priority >= 1) item.priority = task.priority;
      item.created = task.created;
      item.modified = task.modified;
      if (list.read_only) {
        item.block_reason = std::string(kReadOnlyListReason);
      } else if (auto reason = vtodo_block_reason(read)) {
        item.block_reason = std::string(*reason);
      }
      item.editable = !item.block_reason && !entry->etag.empty();
      ++view.count;
      if (!item.completed && !item.cancelled) ++view.open;
      out.tasks.push_back(std::move(item));
    }
    out.lists.push_back(std::move(view));
  }
  out.discovered = cache.discovered;
  out.synced_at = cache.synced_at;
  out.errors = std::move(errors);
  return out;
}

Result<TaskSnapshot> task_snapshot_from_cache(const std::filesystem::path& dav_dir, std::string_view account_id,
                                              const date::time_zone& local) {
  auto cache = task_cache_load(dav_dir, account_id);
  if (!cache) return cache.error();
  return task_snapshot_build(account_id, *cache, {}, local);
}

boost::json::value task_snapshot_write_json(const TaskSnapshot& snapshot) {
  // Thousands of small texts, all released together with the answer: one arena for them.
  const boost::json::storage_ptr arena = boost::json::make_shared_resource<boost::json::monotonic_resource>();
  boost::json::array lists(arena);
  lists.reserve(snapshot.lists.size());
  for (const auto& l : snapshot.lists) {
    boost::json::object o(arena);
    o.reserve(9);
    o.emplace("id", l.id);
    o.emplace("accountId", l.account_id);
    o.emplace("name", l.name);
    o.emplace("color", l.color);
    o.emplace("readOnly", l.read_only);
    o.emplace("count", l.count);
    o.emplace("open", l.open);
    o.emplace("lastSync", optional_text(l.last_sync));
    o.emplace("error", optional_text(l.error));
    lists.emplace_back(std::move(o));
  }
  boost::json::array tasks(arena);
  tasks.reserve(snapshot.tasks.size());
  for (const auto& t : snapshot.tasks) {
    boost::json::object o(arena);
    o.reserve(18);
    o.emplace("id", t.id);
    o.emplace("listId", t.list_id);
    o.emplace("accountId", t.account_id);
    o.emplace("resourceId", t.resource_id);
    o.emplace("etag", t.etag);
    o.emplace("title", t.title);
    o.emplace("notes", t.notes);
    o.emplace("status", t.status);
    o.emplace("completed", t.completed);
    o.emplace("cancelled", t.cancelled);
    o.emplace("due", optional_text(t.due));
    o.emplace("dueAllDay", optional_number(t.due_all_day));
    o.emplace("completedAt", optional_number(t.completed_at));
    o.emplace("priority", optional_number(t.priority));
    o.emplace("created", optional_number(t.created));
    o.emplace("modified", optional_number(t.modified));
    o.emplace("editable", t.editable);
    o.emplace("blockReason", optional_text(t.block_reason));
    tasks.emplace_back(std::move(o));
  }
  boost::json::array errors(arena);
  for (const auto& e : snapshot.errors) errors.emplace_back(e);
  boost::json::object out(arena);
  out.emplace("lists", std::move(lists));
  out.emplace("tasks", std::move(tasks));
  out.emplace("discovered", snapshot.discovered);
  out.emplace("syncedAt", optional_text(snapshot.synced_at));
  out.emplace("errors", std::move(errors));
  return out;
}

}  // namespace mervok::dav
