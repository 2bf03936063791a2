#include "engine/dav_tasks/task_cache.hpp"

#include <array>

#include "engine/dav/json_record.hpp"
#include "util/file_key.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/json_write.hpp"

namespace mervok::dav {

namespace {

constexpr std::array<std::string_view, 9> kListKeys{"id",    "url",  "name",     "color", "readOnly",
                                                    "mixed", "ctag", "lastSync", "error"};
constexpr std::array<std::string_view, 4> kTaskCacheKeys{"discovered", "lists", "resources", "syncedAt"};

std::optional<TaskListState> read_list_state(const boost::json::value& v) {
  auto r = RecordView::of(v, kListKeys);
  TaskListState l;
  if (!r || !r->text(0, l.id) || !r->text(1, l.url) || !r->text(2, l.name) || !r->optional_text(3, l.color) ||
      !r->flag(4, l.read_only) || !r->flag(5, l.mixed) || !r->optional_text(6, l.ctag) ||
      !r->optional_text(7, l.last_sync) || !r->optional_text(8, l.error)) {
    return std::nullopt;
  }
  return l;
}

void write_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json_append_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

std::filesystem::path task_cache_path(const std::filesystem::path& dav_dir, std::string_view account_id) {
  return dav_dir / ("tasks-" + account_file_key(account_id, "json"));
}

Result<TaskCache> task_cache_parse(std::string_view text) {
  const auto corrupt = [] { return error_new(code::dav_cache_corrupt, kTaskCacheCorrupt); };
  // Records refuse a repeated key; the resources map keeps the later value, as the DAV
  // cache's maps do (in the array form it is an element of the top-level array).
  static const JsonDuplicatePolicy duplicates{DuplicateKeys::refuse, {"resources", "[]"}};
  auto document = json_parse(text, duplicates);
  if (!document) return corrupt();
  auto r = RecordView::of(*document, kTaskCacheKeys);
  if (!r || r->at(1) == nullptr || r->at(2) == nullptr) return corrupt();
  TaskCache cache;
  if (!r->flag(0, cache.discovered) || !r->at(1)->is_array()) return corrupt();
  for (const auto& item : r->at(1)->get_array()) {
    auto list = read_list_state(item);
    if (!list) return corrupt();
    cache.lists.push_back(std::move(*list));
  }
  if (!cached_resources_read(r->at(2), cache.resources) || !r->optional_text(3, cache.synced_at)) return corrupt();
  return cache;
}

std::string task_cache_write(const TaskCache& cache) {
  std::string out;
  std::size_t estimate = 128;
  for (const auto& [key, r] : cache.resources) {
    estimate +=
        key.size() + r.collection_url.size() + r.resource_url.size() + r.etag.size() + r.body.size() * 11 / 10 + 80;
  }
  out.reserve(estimate);
  out += cache.discovered ? "{\"discovered\":true,\"lists\":[" : "{\"discovered\":false,\"lists\":[";
  bool first = true;
  for (const auto& l : cache.lists) {
    if (!first) out += ',';
    first = false;
    out += "{\"id\":";
    json_append_string(out, l.id);
    out += ",\"url\":";
    json_append_string(out, l.url);
    out += ",\"name\":";
    json_append_string(out, l.name);
    out += ",\"color\":";
    write_optional_text(out, l.color);
    out += l.read_only ? ",\"readOnly\":true" : ",\"readOnly\":false";
    out += l.mixed ? ",\"mixed\":true" : ",\"mixed\":false";
    out += ",\"ctag\":";
    write_optional_text(out, l.ctag);
    out += ",\"lastSync\":";
    write_optional_text(out, l.last_sync);
    out += ",\"error\":";
    write_optional_text(out, l.error);
    out += '}';
  }
  out += "],";
  cached_resources_write_json(out, "resources", cache.resources);
  out += ",\"syncedAt\":";
  write_optional_text(out, cache.synced_at);
  out += '}';
  return out;
}

Result<TaskCache> task_cache_load(const std::filesystem::path& dav_dir, std::string_view account_id) {
  auto bytes = read_file_if_exists(task_cache_path(dav_dir, account_id));
  if (!bytes) return error_new(code::storage, kDavCacheStorage);
  if (!*bytes) return TaskCache{};
  return task_cache_parse(**bytes);
}

Status task_cache_save(const std::filesystem::path& dav_dir, std::string_view account_id, const TaskCache& cache) {
  auto written = write_file_atomic(task_cache_path(dav_dir, account_id), task_cache_write(cache), AtomicFile::cache);
  if (!written) return error_new(code::storage, kDavCacheStorage);
  return {};
}

}  // namespace mervok::dav
