#include "engine/dav/dav_cache.hpp"

#include <array>
#include <atomic>

#include "engine/dav/cache_reader.hpp"
#include "engine/dav/written_resources.hpp"
#include "util/file_key.hpp"
#include "util/files.hpp"
#include "util/json.hpp"
#include "util/json_write.hpp"

namespace mervok::dav {

namespace {

constexpr std::array<std::string_view, 8> kCalendarKeys{"id",    "accountId", "name",     "url",
                                                        "color", "shared",    "readOnly", "error"};
constexpr std::array<std::string_view, 11> kBookKeys{"id",
                                                     "accountId",
                                                     "name",
                                                     "url",
                                                     "readOnly",
                                                     "path",
                                                     "parentId",
                                                     "memberCount",
                                                     "ignoredMembers",
                                                     "unreadableMembers",
                                                     "error"};
constexpr std::array<CacheMember, 6> kCacheMembers{{
    {"calendars", MemberShape::records, kCalendarKeys},
    {"addressBooks", MemberShape::records, kBookKeys},
    {"calendarResources", MemberShape::resources},
    {"contactResources", MemberShape::resources},
    {"syncedAt", MemberShape::value},
    {"ignored", MemberShape::texts},
}};
// The members of the cache, in the order of kCacheMembers (and of the array form).
enum Member : int { calendars, books, calendar_resources, contact_resources, synced_at, ignored };

// The cache file read straight into the records, by the rules of CacheStreamReader.
class CacheReader : public CacheStreamReader {
 public:
  using Cache = DavCache;
  DavCache cache;

  CacheReader() : CacheStreamReader(kCacheMembers) {}

 private:
  bool root_value(int member, Held held) override {
    return member == synced_at && optional_text_value(held, cache.synced_at);
  }

  bool record_read(int member) override { return member == calendars ? read_calendar() : read_book(); }

  std::string* next_text(int) override { return &cache.ignored.emplace_back(); }

  CachedResources& resources(int member) override {
    return member == calendar_resources ? cache.calendar_resources : cache.contact_resources;
  }

  bool read_calendar() {
    DavCalendar c;
    if (!text(0, c.id) || !text(1, c.account_id) || !text(2, c.name) || !text(3, c.url) || !text(4, c.color) ||
        !flag(5, c.shared) || !flag(6, c.read_only) || !optional_text(7, c.error)) {
      return false;
    }
    cache.calendars.push_back(std::move(c));
    return true;
  }

  bool read_book() {
    DavAddressBook b;
    if (!text(0, b.id) || !text(1, b.account_id) || !text(2, b.name) || !text(3, b.url) || !flag(4, b.read_only) ||
        !text_or(5, b.path, "") || !optional_text(6, b.parent_id) || !optional_count(7, b.member_count) ||
        !count_or_zero(8, b.ignored_members) || !count_or_zero(9, b.unreadable_members) ||
        !optional_text(10, b.error)) {
      return false;
    }
    cache.address_books.push_back(std::move(b));
    return true;
  }
};

void write_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json_append_string(out, *text);
  } else {
    out += "null";
  }
}

void write_member_name(std::string& out, std::string_view name) {
  json_append_string(out, name);
  out += ':';
}

}  // namespace

std::string dav_resource_key(std::string_view collection_url, std::string_view resource_url) {
  std::string key;
  key.reserve(collection_url.size() + 1 + resource_url.size());
  key.append(collection_url);
  key.push_back('\n');
  key.append(resource_url);
  return key;
}

std::filesystem::path dav_cache_path(const std::filesystem::path& dav_dir, std::string_view account_id) {
  return dav_dir / account_file_key(account_id, "json");
}

namespace {

// The contact resources, most of a contacts cache's bytes, read the quick way when they are as
// written, and the rest of the file, with an empty map in their place, by the general reader.
std::optional<DavCache> read_with_written_contacts(std::string_view text) {
  const std::size_t at = cache_member_value_at(text, "contactResources");
  if (at == std::string_view::npos) return std::nullopt;
  auto contacts = written_resources_read(text, at);
  if (!contacts) return std::nullopt;
  std::string rest;
  rest.reserve(text.size() - (contacts->end - at) + 2);
  rest.append(text.substr(0, at)).append("{}").append(text.substr(contacts->end));
  auto cache = read_streamed_cache<CacheReader>(rest);
  if (!cache) return std::nullopt;
  cache->contact_resources = std::move(contacts->resources);
  return cache;
}

}  // namespace

Result<DavCache> dav_cache_parse(std::string_view text) {
  if (auto cache = read_with_written_contacts(text)) return std::move(*cache);
  return dav_cache_parse_general(text);
}

Result<DavCache> dav_cache_parse_general(std::string_view text) {
  auto cache = read_streamed_cache<CacheReader>(text);
  if (!cache) return error_new(code::dav_cache_corrupt, kDavCacheCorrupt);
  return std::move(*cache);
}

void calendars_write_json(std::string& out, const std::vector<DavCalendar>& calendars) {
  write_member_name(out, "calendars");
  out += '[';
  bool first = true;
  for (const auto& c : calendars) {
    if (!first) out += ',';
    first = false;
    out += "{\"id\":";
    json_append_string(out, c.id);
    out += ",\"accountId\":";
    json_append_string(out, c.account_id);
    out += ",\"name\":";
    json_append_string(out, c.name);
    out += ",\"url\":";
    json_append_string(out, c.url);
    out += ",\"color\":";
    json_append_string(out, c.color);
    out += c.shared ? ",\"shared\":true" : ",\"shared\":false";
    out += c.read_only ? ",\"readOnly\":true" : ",\"readOnly\":false";
    out += ",\"error\":";
    write_optional_text(out, c.error);
    out += '}';
  }
  out += ']';
}

void address_books_write_json(std::string& out, const std::vector<DavAddressBook>& books) {
  write_member_name(out, "addressBooks");
  out += '[';
  bool first = true;
  for (const auto& b : books) {
    if (!first) out += ',';
    first = false;
    out += "{\"id\":";
    json_append_string(out, b.id);
    out += ",\"accountId\":";
    json_append_string(out, b.account_id);
    out += ",\"name\":";
    json_append_string(out, b.name);
    out += ",\"url\":";
    json_append_string(out, b.url);
    out += b.read_only ? ",\"readOnly\":true" : ",\"readOnly\":false";
    out += ",\"path\":";
    json_append_string(out, b.path);
    out += ",\"parentId\":";
    write_optional_text(out, b.parent_id);
    out += ",\"memberCount\":";
    out += b.member_count ? std::to_string(*b.member_count) : "null";
    out += ",\"ignoredMembers\":" + std::to_string(b.ignored_members);
    out += ",\"unreadableMembers\":" + std::to_string(b.unreadable_members);
    out += ",\"error\":";
    write_optional_text(out, b.error);
    out += '}';
  }
  out += ']';
}

void cached_resources_write_json(std::string& out, std::string_view member, const CachedResources& resources) {
  write_member_name(out, member);
  out += '{';
  bool first = true;
  for (const auto& [key, r] : resources) {
    if (!first) out += ',';
    first = false;
    json_append_string(out, key);
    out += ":{\"collection_url\":";
    json_append_string(out, r.collection_url);
    out += ",\"resource_url\":";
    json_append_string(out, r.resource_url);
    out += ",\"etag\":";
    json_append_string(out, r.etag);
    out += ",\"body\":";
    json_append_string(out, r.body);
    out += '}';
  }
  out += '}';
}

std::string dav_cache_write(const DavCache& cache) {
  std::string out;
  std::size_t estimate = 256;
  for (const auto* map : {&cache.calendar_resources, &cache.contact_resources}) {
    for (const auto& [key, r] : *map)
      estimate +=
          key.size() + r.collection_url.size() + r.resource_url.size() + r.etag.size() + r.body.size() * 11 / 10 + 80;
  }
  out.reserve(estimate);
  out += '{';
  calendars_write_json(out, cache.calendars);
  out += ',';
  address_books_write_json(out, cache.address_books);
  out += ',';
  cached_resources_write_json(out, "calendarResources", cache.calendar_resources);
  out += ',';
  cached_resources_write_json(out, "contactResources", cache.contact_resources);
  out += ",\"syncedAt\":";
  write_optional_text(out, cache.synced_at);
  out += ",\"ignored\":[";
  for (std::size_t i = 0; i < cache.ignored.size(); ++i) {
    if (i > 0) out += ',';
    json_append_string(out, cache.ignored[i]);
  }
  out += "]}";
  return out;
}

Result<DavCache> dav_cache_load(const std::filesystem::path& dav_dir, std::string_view account_id) {
  auto bytes = read_file_if_exists(dav_cache_path(dav_dir, account_id));
  if (!bytes) return error_new(code::storage, kDavCacheStorage);
  if (!*bytes) return DavCache{};
  return dav_cache_parse(**bytes);
}

namespace {
std::atomic<std::uint64_t> saves_done{0};
}  // namespace

std::uint64_t dav_cache_generation() { return saves_done.load(); }

Status dav_cache_save(const std::filesystem::path& dav_dir, std::string_view account_id, const DavCache& cache) {
  auto written = write_file_atomic(dav_cache_path(dav_dir, account_id), dav_cache_write(cache), AtomicFile::cache);
  // Counted once the file is in place (or the write gave up), never before: a reader that saw
  // the old count may have read either text, and its result is dropped.
  saves_done.fetch_add(1);
  if (!written) return error_new(code::storage, kDavCacheStorage);
  return {};
}

}  // namespace mervok::dav
