#include "engine/dav_tasks/task_snapshot.hpp"

#include <algorithm>
#include <array>

#include <iterator>

#include <fmt/format.h>

#include "engine/dav/content_lines.hpp"
#include "engine/dav_tasks/vtodo.hpp"
#include "util/json_write.hpp"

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

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json_append_string(out, *text);
  } else {
    out += "null";
  }
}

void append_optional_number(std::string& out, const std::optional<std::int64_t>& number) {
  if (number) {
    fmt::format_to(std::back_inserter(out), "{}", *number);
  } else {
    out += "null";
  }
}

void append_list(std::string& out, const TaskListView& l) {
  out += "{\"id\":";
  json_append_string(out, l.id);
  out += ",\"accountId\":";
  json_append_string(out, l.account_id);
  out += ",\"name\":";
  json_append_string(out, l.name);
  out += ",\"color\":";
  json_append_string(out, l.color);
  out += l.read_only ? ",\"readOnly\":true" : ",\"readOnly\":false";
  fmt::format_to(std::back_inserter(out), ",\"count\":{},\"open\":{},\"lastSync\":", l.count, l.open);
  append_optional_text(out, l.last_sync);
  out += ",\"error\":";
  append_optional_text(out, l.error);
  out += '}';
}

void append_task(std::string& out, const TaskItem& t) {
  out += "{\"id\":";
  json_append_string(out, t.id);
  out += ",\"listId\":";
  json_append_string(out, t.list_id);
  out += ",\"accountId\":";
  json_append_string(out, t.account_id);
  out += ",\"resourceId\":";
  json_append_string(out, t.resource_id);
  out += ",\"etag\":";
  json_append_string(out, t.etag);
  out += ",\"title\":";
  json_append_string(out, t.title);
  out += ",\"notes\":";
  json_append_string(out, t.notes);
  out += ",\"status\":";
  json_append_string(out, t.status);
  out += t.completed ? ",\"completed\":true" : ",\"completed\":false";
  out += t.cancelled ? ",\"cancelled\":true" : ",\"cancelled\":false";
  out += ",\"due\":";
  append_optional_text(out, t.due);
  out += ",\"dueAllDay\":";
  out += !t.due_all_day ? "null" : *t.due_all_day ? "true" : "false";
  out += ",\"completedAt\":";
  append_optional_number(out, t.completed_at);
  out += ",\"priority\":";
  append_optional_number(out, t.priority);
  out += ",\"created\":";
  append_optional_number(out, t.created);
  out += ",\"modified\":";
  append_optional_number(out, t.modified);
  out += t.editable ? ",\"editable\":true" : ",\"editable\":false";
  out += ",\"blockReason\":";
  append_optional_text(out, t.block_reason);
  out += '}';
}

}  // namespace

std::string_view task_palette_colour(std::size_t position) { return kPalette[position % kPalette.size()]; }

TaskSnapshot task_snapshot_build(std::string_view account_id, const TaskCache& cache, std::vector<std::string> errors,
                                 const date::time_zone& local) {
  TaskSnapshot out;
  // At most one task per object: the list of tasks never moves as it grows.
  out.tasks.reserve(cache.resources.size());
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
      auto read = read_vtodo(entry->body, local);
      if (read.empty()) continue;
      VtodoTask& task = read.front();
      TaskItem item;
      item.id = stable_id(std::string(account_id) + "\n" + entry->resource_url);
      item.list_id = list.id;
      item.account_id = std::string(account_id);
      item.resource_id = entry->resource_url;
      item.etag = entry->etag;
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
      // Last: the reason above reads every task of the object.
      item.title = std::move(task.summary);
      item.notes = std::move(task.description);
      item.status = task.status.empty() ? std::string("NEEDS-ACTION") : std::move(task.status);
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

std::string task_snapshot_write_json(const TaskSnapshot& snapshot) {
  std::string out;
  std::size_t estimate = 128 + snapshot.lists.size() * 160;
  for (const auto& t : snapshot.tasks) {
    estimate += 330 + t.resource_id.size() + t.etag.size() + t.title.size() + t.notes.size() * 11 / 10;
  }
  out.reserve(estimate);
  out += "{\"lists\":[";
  for (std::size_t i = 0; i < snapshot.lists.size(); ++i) {
    if (i > 0) out += ',';
    append_list(out, snapshot.lists[i]);
  }
  out += "],\"tasks\":[";
  for (std::size_t i = 0; i < snapshot.tasks.size(); ++i) {
    if (i > 0) out += ',';
    append_task(out, snapshot.tasks[i]);
  }
  out += snapshot.discovered ? "],\"discovered\":true,\"syncedAt\":" : "],\"discovered\":false,\"syncedAt\":";
  append_optional_text(out, snapshot.synced_at);
  out += ",\"errors\":[";
  for (std::size_t i = 0; i < snapshot.errors.size(); ++i) {
    if (i > 0) out += ',';
    json_append_string(out, snapshot.errors[i]);
  }
  out += "]}";
  return out;
}

}  // namespace mervok::dav
