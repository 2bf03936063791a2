#include "engine/dav_tasks/task_cache.hpp"

#include <array>

#include "engine/dav/cache_reader.hpp"
#include "util/file_key.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/json_write.hpp"

namespace mervok::dav {

namespace {

constexpr std::array<std::string_view, 9> kListKeys{"id",    "url",  "name",     "color", "readOnly",
                                                    "mixed", "ctag", "lastSync", "error"};
constexpr std::array<CacheMember, 4> kTaskCacheMembers{{
    {"discovered", MemberShape::value, {}, true},
    {"lists", MemberShape::records, kListKeys, true},
    {"resources", MemberShape::resources, {}, true},
    {"syncedAt", MemberShape::value},
}};
// The members of the cache, in the order of kTaskCacheMembers (and of the array form).
enum Member : int { discovered, lists, resources, synced_at };

// The tasks file read straight into its records, by the rules of CacheStreamReader.
class TaskCacheReader final : public CacheStreamReader {
 public:
  using Cache = TaskCache;
  TaskCache cache;

  TaskCacheReader() : CacheStreamReader(kTaskCacheMembers) {}

 private:
  bool root_value(int member, Held held) override {
    if (member == discovered && held == Held::boolean) {
      cache.discovered = flag_value();
      return true;
    }
    return member == synced_at && optional_text_value(held, cache.synced_at);
  }

  bool record_read(int) override {
    TaskListState l;
    if (!text(0, l.id) || !text(1, l.url) || !text(2, l.name) || !optional_text(3, l.color) || !flag(4, l.read_only) ||
        !flag(5, l.mixed) || !optional_text(6, l.ctag) || !optional_text(7, l.last_sync) ||
        !optional_text(8, l.error)) {
      return false;
    }
    cache.lists.push_back(std::move(l));
    return true;
  }

  CachedResources& resources(int) override { return cache.resources; }
};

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
  auto cache = read_streamed_cache<TaskCacheReader>(text);
  if (!cache) return error_new(code::dav_cache_corrupt, kTaskCacheCorrupt);
  return std::move(*cache);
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
