#include "engine/dav_tasks/task_cache.hpp"

#include <array>
#include <span>
#include <unordered_set>

#include <boost/json/basic_parser_impl.hpp>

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
constexpr std::array<std::string_view, 4> kResourceKeys{"collection_url", "resource_url", "etag", "body"};

// The tasks file read straight into its records: no document is built, every string is
// copied once, from the file to its record. It accepts and refuses exactly what reading a
// checked document then its records would: every object refuses a repeated key except the
// resources map and the objects that are elements of the top-level array (the array form),
// which keep the later value; that value alone must then be a sound record. Values that are
// not read are still checked for repeated keys.
class TaskCacheReader {
 public:
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  TaskCache cache;

  // True once the document was read whole with its required members, every kept map value a
  // sound record.
  bool complete() const { return done_ && discovered_ && lists_ && resources_ && bad_keys_.empty(); }

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) {
    done_ = true;
    return true;
  }

  bool on_object_begin(boost::json::error_code& ec) { return container_begins(true, ec); }
  bool on_object_end(std::size_t, boost::json::error_code& ec) { return container_ends(ec); }
  bool on_array_begin(boost::json::error_code& ec) { return container_begins(false, ec); }
  bool on_array_end(std::size_t, boost::json::error_code& ec) { return container_ends(ec); }

  bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    key_.append(s.data(), s.size());
    return true;
  }

  bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
    key_.append(s.data(), s.size());
    Frame& frame = top();
    bool fresh = true;
    if (frame.kind == Kind::root) {
      frame.field = streamed_key_index(kTaskCacheKeys, key_);
      fresh = frame.keys.add(frame.field, key_);
    } else if (frame.kind == Kind::record) {
      frame.field = streamed_key_index(record_keys(), key_);
      fresh = frame.keys.add(frame.field, key_);
    } else if (frame.kind == Kind::skip && frame.refuse) {
      fresh = frame.keys.add(-1, key_);
    }
    if (!fresh) return refuse(ec);
    frame.member.swap(key_);
    key_.clear();
    return true;
  }

  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
    if (!in_string_ && !scalar_begins(Held::text, ec)) return false;
    in_string_ = true;
    if (string_ != nullptr) string_->append(s.data(), s.size());
    return true;
  }

  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
    if (!in_string_ && !scalar_begins(Held::text, ec)) return false;
    in_string_ = false;
    if (string_ != nullptr) string_->append(s.data(), s.size());
    string_ = nullptr;
    return true;
  }

  bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_int64(std::int64_t, boost::json::string_view, boost::json::error_code& ec) {
    return scalar_begins(Held::number, ec);
  }
  bool on_uint64(std::uint64_t, boost::json::string_view, boost::json::error_code& ec) {
    return scalar_begins(Held::number, ec);
  }
  bool on_double(double, boost::json::string_view, boost::json::error_code& ec) {
    return scalar_begins(Held::number, ec);
  }
  bool on_bool(bool b, boost::json::error_code& ec) {
    flag_ = b;
    return scalar_begins(Held::boolean, ec);
  }
  bool on_null(boost::json::error_code& ec) { return scalar_begins(Held::null, ec); }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

 private:
  enum class Kind : std::uint8_t { root, lists, map, record, skip };
  // The members of the cache, in the order of kTaskCacheKeys (and of the array form).
  enum Member : int { discovered = 0, lists = 1, resources = 2, synced_at = 3 };
  enum class Held : std::uint8_t { absent, null, boolean, number, text };

  struct Field {
    Held held = Held::absent;
    bool flag = false;
    std::string chars;
  };

  struct Frame {
    Kind kind = Kind::root;
    bool object = false;
    bool refuse = true;      // of a skipped object: whether it refuses repeated keys
    int field = -1;          // root, record: the member or field being read, -1 for one not read
    std::size_t values = 0;  // array: the elements begun so far
    StreamedKeys keys;
    std::string member;  // object: the key of the member being read
    std::string path;    // skip: its key path, as the duplicate rules name paths
  };

  static bool refuse(boost::json::error_code& ec) {
    ec = boost::json::error::syntax;
    return false;
  }

  std::span<const std::string_view> record_keys() const {
    if (list_record_) return kListKeys;
    return kResourceKeys;
  }

  Frame& top() { return frames_[depth_ - 1]; }

  // Frames are kept for reuse, so their strings and key lists keep their memory.
  Frame& push(Kind kind, bool object) {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.kind = kind;
    f.object = object;
    f.refuse = true;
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
    f.refuse = !(object && (path == "resources" || path == "[]"));
    f.path = std::move(path);
    return true;
  }

  // Counts a value beginning in the current frame and answers the member or field it is, -1
  // for one that is not read.
  int value_begins() {
    Frame& f = top();
    if (f.object) return f.field;
    const std::size_t position = f.values++;
    std::size_t count = 0;
    if (f.kind == Kind::root) count = kTaskCacheKeys.size();
    if (f.kind == Kind::record) count = record_keys().size();
    return position < count ? static_cast<int>(position) : -1;
  }

  bool begin_record(bool list, bool object) {
    list_record_ = list;
    record_fault_ = false;
    for (Field& f : fields_) {
      f.held = Held::absent;
      f.chars.clear();
    }
    push(Kind::record, object);
    return true;
  }

  bool container_begins(bool object, boost::json::error_code& ec) {
    if (depth_ == 0) {
      push(Kind::root, object);
      return true;
    }
    const int target = value_begins();
    switch (top().kind) {
      case Kind::root:
        if (target == lists && !object) {
          lists_ = true;
          push(Kind::lists, false);
          return true;
        }
        if (target == resources && object) {
          resources_ = true;
          push(Kind::map, true);
          return true;
        }
        if (target >= 0) return refuse(ec);
        return skip(object);
      case Kind::lists:
        return begin_record(true, object);
      case Kind::map:
        return begin_record(false, object);
      case Kind::record:
        // A field of the wrong type: a list is refused at once; a map's record only if the
        // map keeps it.
        if (target >= 0) {
          if (list_record_) return refuse(ec);
          record_fault_ = true;
        }
        return skip(object);
      case Kind::skip:
        return skip(object);
    }
    return refuse(ec);
  }

  bool container_ends(boost::json::error_code& ec) {
    const Kind kind = top().kind;
    --depth_;
    if (kind != Kind::record) return true;
    Frame& parent = top();
    if (parent.kind == Kind::lists) return read_list() || refuse(ec);
    // A map's record: kept, or noted as unsound until a later value of its key replaces it.
    CachedResource r;
    if (record_fault_ || !text(0, r.collection_url) || !text(1, r.resource_url) || !text(2, r.etag) ||
        !text(3, r.body)) {
      bad_keys_.insert(parent.member);
      return true;
    }
    if (!bad_keys_.empty()) bad_keys_.erase(parent.member);
    cache.resources.insert_or_assign(std::move(parent.member), std::move(r));
    return true;
  }

  // A string, number, true, false or null begins.
  bool scalar_begins(Held held, boost::json::error_code& ec) {
    string_ = nullptr;
    if (depth_ == 0) return refuse(ec);
    const int target = value_begins();
    Frame& f = top();
    switch (f.kind) {
      case Kind::root:
        if (target == discovered && held == Held::boolean) {
          discovered_ = true;
          cache.discovered = flag_;
          return true;
        }
        if (target == synced_at && held == Held::text) {
          string_ = &cache.synced_at.emplace();
          return true;
        }
        if (target == synced_at && held == Held::null) {
          cache.synced_at.reset();
          return true;
        }
        return target < 0 || refuse(ec);
      case Kind::lists:
        return refuse(ec);
      case Kind::map:
        bad_keys_.insert(f.member);
        return true;
      case Kind::record:
        if (target >= 0) {
          Field& field = fields_[static_cast<std::size_t>(target)];
          field.held = held;
          field.flag = flag_;
          field.chars.clear();
          if (held == Held::text) string_ = &field.chars;
        }
        return true;
      case Kind::skip:
        return true;
    }
    return refuse(ec);
  }

  // The field readers, as a record view reads a record's values.
  bool text(std::size_t i, std::string& out) {
    if (fields_[i].held != Held::text) return false;
    out = std::move(fields_[i].chars);
    return true;
  }
  bool flag(std::size_t i, bool& out) const {
    if (fields_[i].held != Held::boolean) return false;
    out = fields_[i].flag;
    return true;
  }
  bool optional_text(std::size_t i, std::optional<std::string>& out) {
    if (fields_[i].held == Held::absent || fields_[i].held == Held::null) {
      out.reset();
      return true;
    }
    if (fields_[i].held != Held::text) return false;
    out = std::move(fields_[i].chars);
    return true;
  }

  bool read_list() {
    TaskListState l;
    if (!text(0, l.id) || !text(1, l.url) || !text(2, l.name) || !optional_text(3, l.color) || !flag(4, l.read_only) ||
        !flag(5, l.mixed) || !optional_text(6, l.ctag) || !optional_text(7, l.last_sync) ||
        !optional_text(8, l.error)) {
      return false;
    }
    cache.lists.push_back(std::move(l));
    return true;
  }

  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  std::string key_;
  std::string* string_ = nullptr;  // where the string being read goes, if anywhere
  bool in_string_ = false;         // parts of a string were read, not yet its end
  bool flag_ = false;
  bool list_record_ = false;  // the record being read: a list's, else a resource's
  bool record_fault_ = false;
  std::array<Field, kListKeys.size()> fields_;
  std::unordered_set<std::string> bad_keys_;
  bool discovered_ = false;
  bool lists_ = false;
  bool resources_ = false;
  bool done_ = false;
};

std::optional<TaskCache> read_cache(std::string_view text) {
  boost::json::parse_options options;
  options.max_depth = kJsonMaxDepth;
  boost::json::basic_parser<TaskCacheReader> parser(options);
  boost::json::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec || !parser.done() || used < text.size() || !parser.handler().complete()) return std::nullopt;
  return std::move(parser.handler().cache);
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
  // The parser refuses every lone surrogate escape, so a text it reads whole holds none and
  // needs no repair: the text is scanned for them only when the first reading fails.
  auto cache = read_cache(text);
  if (!cache) {
    const std::optional<std::string> repaired = json_replace_lone_surrogates(text);
    if (repaired) cache = read_cache(*repaired);
  }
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
