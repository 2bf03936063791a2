#include "engine/dav/dav_cache.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <span>
#include <unordered_set>

#include <boost/json/basic_parser_impl.hpp>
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

// The cache file read straight into the records: no document is built, every string is
// copied once, from the file to its record. It accepts and refuses exactly what reading a
// checked document then its records would: records (and every other object) refuse a repeated
// key, while the two resource maps, and the objects that are elements of the top-level array
// (the maps of the array form), keep the later value; that value alone must then be a sound
// record. Values of keys that are not read are still checked for repeated keys.
class CacheReader {
 public:
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  DavCache cache;

  // True once the document was read whole and every map's kept values were sound records.
  bool complete() const { return done_ && bad_calendar_keys_.empty() && bad_contact_keys_.empty(); }

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) {
    done_ = true;
    return true;
  }

  bool on_object_begin(boost::json::error_code& ec) {
    if (depth_ == 0) {
      push(Kind::root, true).keys.clear();
      return true;
    }
    const Target target = value_begins();
    Frame& parent = top();
    switch (parent.kind) {
      case Kind::root:
        if (target.slot == Slot::calendar_resources || target.slot == Slot::contact_resources) {
          // In the array form the maps are elements of the top-level array, whose objects keep
          // the later value too.
          push(Kind::map, true).slot = target.slot;
          return true;
        }
        if (target.slot != Slot::none) return refuse(ec);
        return skip(true);
      case Kind::list:
        if (parent.slot == Slot::ignored) return refuse(ec);
        return begin_record(parent.slot == Slot::calendars ? Record::calendar : Record::book, true);
      case Kind::map:
        return begin_record(Record::resource, true);
      case Kind::record:
        if (target.field >= 0) {
          if (!field_fault()) return refuse(ec);
        }
        return skip(true);
      case Kind::skip:
        return skip(true);
    }
    return refuse(ec);
  }

  bool on_object_end(std::size_t, boost::json::error_code& ec) { return end_value(ec); }

  bool on_array_begin(boost::json::error_code& ec) {
    if (depth_ == 0) {
      push(Kind::root, false);
      return true;
    }
    const Target target = value_begins();
    Frame& parent = top();
    switch (parent.kind) {
      case Kind::root:
        if (target.slot == Slot::calendars || target.slot == Slot::books || target.slot == Slot::ignored) {
          push(Kind::list, false).slot = target.slot;
          return true;
        }
        if (target.slot != Slot::none) return refuse(ec);
        return skip(false);
      case Kind::list:
        if (parent.slot == Slot::ignored) return refuse(ec);
        return begin_record(parent.slot == Slot::calendars ? Record::calendar : Record::book, false);
      case Kind::map:
        return begin_record(Record::resource, false);
      case Kind::record:
        if (target.field >= 0) {
          if (!field_fault()) return refuse(ec);
        }
        return skip(false);
      case Kind::skip:
        return skip(false);
    }
    return refuse(ec);
  }

  bool on_array_end(std::size_t, boost::json::error_code& ec) { return end_value(ec); }

  bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    key_.append(s.data(), s.size());
    return true;
  }

  bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
    key_.append(s.data(), s.size());
    Frame& frame = top();
    bool fresh = true;
    switch (frame.kind) {
      case Kind::root: {
        const int index = streamed_key_index(kCacheKeys, key_);
        frame.slot = index < 0 ? Slot::none : static_cast<Slot>(index);
        fresh = frame.keys.add(index, key_);
        break;
      }
      case Kind::record: {
        const int index = streamed_key_index(record_keys(record_), key_);
        frame.field = index;
        fresh = frame.keys.add(index, key_);
        break;
      }
      case Kind::map:
        break;
      case Kind::skip:
        if (frame.refuse) fresh = frame.keys.add(-1, key_);
        break;
      case Kind::list:
        break;
    }
    if (!fresh) return refuse(ec);
    frame.member.swap(key_);
    key_.clear();
    return true;
  }

  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
    if (!in_string_ && !string_begins(ec)) return false;
    in_string_ = true;
    if (string_ != nullptr) string_->append(s.data(), s.size());
    return true;
  }

  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
    if (!in_string_ && !string_begins(ec)) return false;
    in_string_ = false;
    if (string_ != nullptr) string_->append(s.data(), s.size());
    string_ = nullptr;
    return true;
  }

  bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code& ec) {
    if (i < 0) return scalar(Field::bad_number, ec);
    return count(static_cast<std::uint64_t>(i), ec);
  }
  bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code& ec) { return count(u, ec); }
  bool on_double(double, boost::json::string_view, boost::json::error_code& ec) {
    return scalar(Field::bad_number, ec);
  }
  bool on_bool(bool b, boost::json::error_code& ec) {
    flag_ = b;
    return scalar(Field::boolean, ec);
  }
  bool on_null(boost::json::error_code& ec) { return scalar(Field::null, ec); }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

 private:
  enum class Kind : std::uint8_t { root, list, map, record, skip };
  // The members of the cache, in the order of kCacheKeys (and of the array form).
  enum class Slot : std::uint8_t { calendars, books, calendar_resources, contact_resources, synced_at, ignored, none };
  enum class Record : std::uint8_t { calendar, book, resource };

  // What a record's field held.
  struct Field {
    enum Held : std::uint8_t { absent, null, boolean, count, bad_number, text } held = absent;
    bool flag = false;
    std::uint64_t number = 0;
    std::string chars;
  };
  static constexpr std::size_t kMaxFields = kBookKeys.size();

  struct Frame {
    Kind kind = Kind::root;
    bool object = false;
    bool refuse = true;      // of a skipped object: whether it refuses repeated keys
    Slot slot = Slot::none;  // root: the member being read; list, map: what it holds
    int field = -1;          // record: the field being read, -1 for one that is not
    std::size_t values = 0;  // array: the elements begun so far
    StreamedKeys keys;
    std::string member;  // object: the key of the member being read
    std::string path;    // skip: its key path, as the duplicate rules name paths
  };

  // Where a value that begins goes: a member of the cache or a record's field.
  struct Target {
    Slot slot = Slot::none;
    int field = -1;
  };

  static constexpr std::span<const std::string_view> record_keys(Record r) {
    switch (r) {
      case Record::calendar:
        return kCalendarKeys;
      case Record::book:
        return kBookKeys;
      case Record::resource:
        return kResourceKeys;
    }
    return {};
  }

  static bool refuse(boost::json::error_code& ec) {
    ec = boost::json::error::syntax;
    return false;
  }

  Frame& top() { return frames_[depth_ - 1]; }

  // Frames are kept for reuse, so their strings and key lists keep their memory.
  Frame& push(Kind kind, bool object) {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.kind = kind;
    f.object = object;
    f.refuse = true;
    f.slot = Slot::none;
    f.field = -1;
    f.values = 0;
    if (object) f.keys.clear();
    f.member.clear();
    return f;
  }

  // The key path of the frame at `index`, and of the value being read in it, as the
  // duplicate rules name them: members joined by ".", "[]" for an array's elements.
  std::string path_of(std::size_t index) const {
    if (index == 0) return {};
    if (frames_[index].kind == Kind::skip) return frames_[index].path;
    return child_path(index - 1);
  }
  std::string child_path(std::size_t index) const {
    const Frame& f = frames_[index];
    std::string path = path_of(index);
    if (!f.object) return path + "[]";
    return path.empty() ? f.member : path + "." + f.member;
  }

  bool skip(bool object) {
    std::string path = child_path(depth_ - 1);
    Frame& f = push(Kind::skip, object);
    f.refuse = !(object && (path == "calendarResources" || path == "contactResources" || path == "[]"));
    f.path = std::move(path);
    return true;
  }

  // Counts a value beginning in the current frame and tells where it goes.
  Target value_begins() {
    Frame& f = top();
    std::size_t position = 0;
    if (!f.object) position = f.values++;
    switch (f.kind) {
      case Kind::root:
        if (f.object) return {f.slot, -1};
        return {position < kCacheKeys.size() ? static_cast<Slot>(position) : Slot::none, -1};
      case Kind::record:
        if (f.object) return {Slot::none, f.field};
        return {Slot::none, position < record_keys(record_).size() ? static_cast<int>(position) : -1};
      default:
        return {};
    }
  }

  bool begin_record(Record r, bool object) {
    record_ = r;
    record_fault_ = false;
    for (std::size_t i = 0; i < record_keys(r).size(); ++i) {
      fields_[i].held = Field::absent;
      fields_[i].chars.clear();
    }
    push(Kind::record, object);
    return true;
  }

  // A field holds a value of the wrong type. In a map's record this is decided only once the
  // map has kept or dropped the record; elsewhere it refuses the cache at once (false).
  bool field_fault() {
    record_fault_ = true;
    return record_ == Record::resource;
  }

  bool string_begins(boost::json::error_code& ec) {
    string_ = nullptr;
    if (depth_ == 0) return refuse(ec);
    const Target target = value_begins();
    Frame& f = top();
    switch (f.kind) {
      case Kind::root:
        if (target.slot == Slot::synced_at) {
          cache.synced_at.emplace();
          string_ = &*cache.synced_at;
          return true;
        }
        if (target.slot != Slot::none) return refuse(ec);
        return true;
      case Kind::list:
        if (f.slot != Slot::ignored) return refuse(ec);
        string_ = &cache.ignored.emplace_back();
        return true;
      case Kind::map:
        return bad_map_value(ec);
      case Kind::record:
        if (target.field >= 0) {
          Field& field = fields_[static_cast<std::size_t>(target.field)];
          field.held = Field::text;
          field.chars.clear();
          string_ = &field.chars;
        }
        return true;
      case Kind::skip:
        return true;
    }
    return refuse(ec);
  }

  bool count(std::uint64_t n, boost::json::error_code& ec) {
    number_ = n;
    return scalar(Field::count, ec);
  }

  // A number, true, false or null.
  bool scalar(Field::Held held, boost::json::error_code& ec) {
    if (depth_ == 0) return refuse(ec);
    const Target target = value_begins();
    Frame& f = top();
    switch (f.kind) {
      case Kind::root:
        if (target.slot == Slot::synced_at && held == Field::null) {
          cache.synced_at.reset();
          return true;
        }
        if (target.slot != Slot::none) return refuse(ec);
        return true;
      case Kind::list:
        return refuse(ec);
      case Kind::map:
        return bad_map_value(ec);
      case Kind::record:
        if (target.field >= 0) {
          Field& field = fields_[static_cast<std::size_t>(target.field)];
          field.held = held;
          field.flag = flag_;
          field.number = number_;
        }
        return true;
      case Kind::skip:
        return true;
    }
    return refuse(ec);
  }

  // A map member that is no record: refused unless a later value of the same key replaces it.
  bool bad_map_value(boost::json::error_code&) {
    Frame& map = top();
    bad_keys(map.slot).insert(map.member);
    return true;
  }

  std::unordered_set<std::string>& bad_keys(Slot slot) {
    return slot == Slot::calendar_resources ? bad_calendar_keys_ : bad_contact_keys_;
  }
  CachedResources& resources(Slot slot) {
    return slot == Slot::calendar_resources ? cache.calendar_resources : cache.contact_resources;
  }

  bool end_value(boost::json::error_code& ec) {
    const Kind kind = top().kind;
    --depth_;
    if (kind != Kind::record) return true;
    if (depth_ == 0) return refuse(ec);
    Frame& parent = top();
    if (parent.kind == Kind::list) {
      const bool read = parent.slot == Slot::calendars ? read_calendar() : read_book();
      return read || refuse(ec);
    }
    // A map's record: kept, or noted as unsound until a later value of its key replaces it.
    auto& bad = bad_keys(parent.slot);
    CachedResource r;
    if (record_fault_ || !text(0, r.collection_url) || !text(1, r.resource_url) || !text(2, r.etag) ||
        !text(3, r.body)) {
      bad.insert(parent.member);
      return true;
    }
    if (!bad.empty()) bad.erase(parent.member);
    resources(parent.slot).insert_or_assign(std::move(parent.member), std::move(r));
    return true;
  }

  // The field readers, as a record view reads a record's values.
  Field& field(std::size_t i) { return fields_[i]; }
  bool text(std::size_t i, std::string& out) {
    if (field(i).held != Field::text) return false;
    out = std::move(field(i).chars);
    return true;
  }
  bool text_or(std::size_t i, std::string& out, std::string_view fallback) {
    if (field(i).held == Field::absent) {
      out = std::string(fallback);
      return true;
    }
    return text(i, out);
  }
  bool flag(std::size_t i, bool& out) {
    if (field(i).held != Field::boolean) return false;
    out = field(i).flag;
    return true;
  }
  bool optional_text(std::size_t i, std::optional<std::string>& out) {
    if (field(i).held == Field::absent || field(i).held == Field::null) {
      out.reset();
      return true;
    }
    if (field(i).held != Field::text) return false;
    out = std::move(field(i).chars);
    return true;
  }
  bool optional_count(std::size_t i, std::optional<std::uint64_t>& out) {
    if (field(i).held == Field::absent || field(i).held == Field::null) {
      out.reset();
      return true;
    }
    if (field(i).held != Field::count) return false;
    out = field(i).number;
    return true;
  }
  bool count_or_zero(std::size_t i, std::uint64_t& out) {
    if (field(i).held == Field::absent) {
      out = 0;
      return true;
    }
    if (field(i).held != Field::count) return false;
    out = field(i).number;
    return true;
  }

  bool read_calendar() {
    DavCalendar c;
    if (record_fault_ || !text(0, c.id) || !text(1, c.account_id) || !text(2, c.name) || !text(3, c.url) ||
        !text(4, c.color) || !flag(5, c.shared) || !flag(6, c.read_only) || !optional_text(7, c.error)) {
      return false;
    }
    cache.calendars.push_back(std::move(c));
    return true;
  }

  bool read_book() {
    DavAddressBook b;
    if (record_fault_ || !text(0, b.id) || !text(1, b.account_id) || !text(2, b.name) || !text(3, b.url) ||
        !flag(4, b.read_only) || !text_or(5, b.path, "") || !optional_text(6, b.parent_id) ||
        !optional_count(7, b.member_count) || !count_or_zero(8, b.ignored_members) ||
        !count_or_zero(9, b.unreadable_members) || !optional_text(10, b.error)) {
      return false;
    }
    cache.address_books.push_back(std::move(b));
    return true;
  }

  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  std::string key_;
  std::string* string_ = nullptr;  // where the string being read goes, if anywhere
  bool in_string_ = false;         // parts of a string were read, not yet its end
  bool flag_ = false;
  std::uint64_t number_ = 0;
  Record record_ = Record::calendar;
  bool record_fault_ = false;
  std::array<Field, kMaxFields> fields_;
  std::unordered_set<std::string> bad_calendar_keys_;
  std::unordered_set<std::string> bad_contact_keys_;
  bool done_ = false;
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

std::optional<DavCache> read_cache(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = kJsonMaxDepth;
  boost::json::basic_parser<CacheReader> parser(options);
  boost::json::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec || !parser.done() || used < text.size() || !parser.handler().complete()) return std::nullopt;
  return std::move(parser.handler().cache);
}

}  // namespace

Result<DavCache> dav_cache_parse(std::string_view text) {
  // The parser refuses every lone surrogate escape, so a text it reads whole holds none and
  // needs no repair: the text is scanned for them only when the first reading fails.
  auto cache = read_cache(text);
  if (!cache) {
    const std::optional<std::string> repaired = json_replace_lone_surrogates(text);
    if (repaired) cache = read_cache(*repaired);
  }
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
