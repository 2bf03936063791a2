#include "engine/dav/dav_cache.hpp"

#include <boost/json/monotonic_resource.hpp>

#include <array>

#include <boost/json/value.hpp>

#include "engine/dav/json_record.hpp"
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
constexpr std::array<std::string_view, 4> kResourceKeys{"collection_url", "resource_url", "etag", "body"};
constexpr std::array<std::string_view, 6> kCacheKeys{"calendars",        "addressBooks", "calendarResources",
                                                     "contactResources", "syncedAt",     "ignored"};

std::optional<DavCalendar> read_calendar(const boost::json::value& v) {
  auto r = RecordView::of(v, kCalendarKeys);
  DavCalendar c;
  if (!r || !r->text(0, c.id) || !r->text(1, c.account_id) || !r->text(2, c.name) || !r->text(3, c.url) ||
      !r->text(4, c.color) || !r->flag(5, c.shared) || !r->flag(6, c.read_only) || !r->optional_text(7, c.error)) {
    return std::nullopt;
  }
  return c;
}

std::optional<DavAddressBook> read_book(const boost::json::value& v) {
  auto r = RecordView::of(v, kBookKeys);
  DavAddressBook b;
  if (!r || !r->text(0, b.id) || !r->text(1, b.account_id) || !r->text(2, b.name) || !r->text(3, b.url) ||
      !r->flag(4, b.read_only) || !r->text_or(5, b.path, "") || !r->optional_text(6, b.parent_id) ||
      !r->optional_count(7, b.member_count) || !r->count_or_zero(8, b.ignored_members) ||
      !r->count_or_zero(9, b.unreadable_members) || !r->optional_text(10, b.error)) {
    return std::nullopt;
  }
  return b;
}

std::optional<CachedResource> read_resource(const boost::json::value& v) {
  auto r = RecordView::of(v, kResourceKeys);
  CachedResource c;
  if (!r || !r->text(0, c.collection_url) || !r->text(1, c.resource_url) || !r->text(2, c.etag) ||
      !r->text(3, c.body)) {
    return std::nullopt;
  }
  return c;
}

template <class T, class Read>
bool read_list(const boost::json::value* v, std::vector<T>& out, Read read) {
  if (v == nullptr) return true;
  if (!v->is_array()) return false;
  for (const auto& item : v->get_array()) {
    auto record = read(item);
    if (!record) return false;
    out.push_back(std::move(*record));
  }
  return true;
}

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

bool cached_resources_read(const boost::json::value* v, CachedResources& out) {
  if (v == nullptr) return true;
  if (!v->is_object()) return false;
  out.reserve(v->get_object().size());
  for (const auto& member : v->get_object()) {
    auto record = read_resource(member.value());
    if (!record) return false;
    out.insert_or_assign(std::string(member.key()), std::move(*record));
  }
  return true;
}

std::filesystem::path dav_cache_path(const std::filesystem::path& dav_dir, std::string_view account_id) {
  return dav_dir / account_file_key(account_id, "json");
}

Result<DavCache> dav_cache_parse(std::string_view text) {
  const auto corrupt = [] { return error_new(code::dav_cache_corrupt, kDavCacheCorrupt); };
  // Records refuse a repeated key; the two resource maps keep the later value (in the array
  // form of the cache they are elements of the top-level array).
  static const JsonDuplicatePolicy duplicates{DuplicateKeys::refuse, {"calendarResources", "contactResources", "[]"}};
  // Read once into the records and dropped: one growing buffer instead of an allocation per
  // string and object.
  auto document = json_parse(text, duplicates, boost::json::make_shared_resource<boost::json::monotonic_resource>());
  if (!document) return corrupt();
  auto r = RecordView::of(*document, kCacheKeys);
  if (!r) return corrupt();
  DavCache cache;
  const bool ok = read_list(r->at(0), cache.calendars, read_calendar) &&
                  read_list(r->at(1), cache.address_books, read_book) &&
                  cached_resources_read(r->at(2), cache.calendar_resources) &&
                  cached_resources_read(r->at(3), cache.contact_resources) && r->optional_text(4, cache.synced_at) &&
                  read_list(r->at(5), cache.ignored, [](const boost::json::value& v) -> std::optional<std::string> {
                    if (!v.is_string()) return std::nullopt;
                    return std::string(v.get_string());
                  });
  if (!ok) return corrupt();
  return cache;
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

Status dav_cache_save(const std::filesystem::path& dav_dir, std::string_view account_id, const DavCache& cache) {
  auto written = write_file_atomic(dav_cache_path(dav_dir, account_id), dav_cache_write(cache), AtomicFile::cache);
  if (!written) return error_new(code::storage, kDavCacheStorage);
  return {};
}

}  // namespace mervok::dav
