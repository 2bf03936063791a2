#pragma once
// The streaming reader the DAV cache and the tasks cache share. A cache file is read straight
// into its records: no document is built, every string is copied once, from the file to its
// record. It accepts and refuses exactly what reading a checked document then its records
// would:
// - the top level is an object of members by key, or an array of them by position;
// - a record comes in an object form (by key) or an array form (by position; trailing values
//   may be left out); keys and positions that are not listed are skipped;
// - every object refuses a repeated key, except the resource maps and the objects that are
//   elements of the top-level array (the maps of the array form), which keep the later value;
//   that value alone must then be a sound record;
// - values that are not read are still checked for repeated keys.
//
// A cache's reader derives from CacheStreamReader, lists its members (CacheMember) and says
// through four hooks where their values go; read_streamed_cache runs it over a file's text.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <boost/json/basic_parser_impl.hpp>

#include "engine/dav/dav_cache.hpp"
#include "util/json.hpp"

namespace mervok::dav {

// The keys seen in one object that refuses repeats, known keys (their index in the record's key list)
// by bit, the others listed.
struct StreamedKeys {
  std::uint32_t known = 0;
  std::vector<std::string> few;
  std::unordered_set<std::string> many;
  static constexpr std::size_t kFew = 16;

  void clear() {
    known = 0;
    few.clear();
    many.clear();
  }
  // False when the key was already there.
  bool add(int index, const std::string& key) {
    if (index >= 0) {
      const std::uint32_t bit = 1U << static_cast<unsigned>(index);
      if ((known & bit) != 0) return false;
      known |= bit;
      return true;
    }
    if (many.empty() && few.size() < kFew) {
      if (std::find(few.begin(), few.end(), key) != few.end()) return false;
      few.push_back(key);
      return true;
    }
    if (many.empty()) {
      for (auto& k : few) many.insert(std::move(k));
      few.clear();
    }
    return many.insert(key).second;
  }
};

// The index of key in keys, or -1.
inline int streamed_key_index(std::span<const std::string_view> keys, std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) return static_cast<int>(i);
  }
  return -1;
}

// What a top-level member of a cache holds, which decides how its value is read.
enum class MemberShape : std::uint8_t {
  value,      // a string, number, true, false or null, handed to root_value
  records,    // an array of records whose keys are `fields`, each handed to record_read
  texts,      // an array of strings, each written where next_text says
  resources,  // an object of CachedResource records by key, the later of two equal keys kept
};

struct CacheMember {
  std::string_view key;
  MemberShape shape = MemberShape::value;
  std::span<const std::string_view> fields = {};  // records: the record's keys, in the array form's order
  bool required = false;                          // the cache is corrupt without it
};

// The keys of a CachedResource record, in the array form's order.
inline constexpr std::array<std::string_view, 4> kCachedResourceKeys{"collection_url", "resource_url", "etag", "body"};

// What a record's field, or a value at the top level, held.
enum class Held : std::uint8_t { absent, null, boolean, count, bad_number, text };

class CacheStreamReader {
 public:
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();
  // The most fields a record may list (the duplicate check keeps known keys by bit).
  static constexpr std::size_t kMaxFields = 16;

  CacheStreamReader(const CacheStreamReader&) = delete;
  CacheStreamReader& operator=(const CacheStreamReader&) = delete;

  // True once the document was read whole with its required members, every kept resource a
  // sound record.
  bool complete() const;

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
    switch (frame.kind) {
      case Kind::root:
        frame.field = member_index(key_);
        fresh = frame.keys.add(frame.field, key_);
        break;
      case Kind::record:
        frame.field = streamed_key_index(record_fields_, key_);
        fresh = frame.keys.add(frame.field, key_);
        break;
      case Kind::skip:
        if (frame.refuse) fresh = frame.keys.add(-1, key_);
        break;
      case Kind::list:
      case Kind::map:
        break;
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
  bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code& ec) {
    if (i < 0) return scalar_begins(Held::bad_number, ec);
    number_ = static_cast<std::uint64_t>(i);
    return scalar_begins(Held::count, ec);
  }
  bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code& ec) {
    number_ = u;
    return scalar_begins(Held::count, ec);
  }
  bool on_double(double, boost::json::string_view, boost::json::error_code& ec) {
    return scalar_begins(Held::bad_number, ec);
  }
  bool on_bool(bool b, boost::json::error_code& ec) {
    flag_ = b;
    return scalar_begins(Held::boolean, ec);
  }
  bool on_null(boost::json::error_code& ec) { return scalar_begins(Held::null, ec); }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

 protected:
  // members: the cache's top-level members, in the array form's order; it must outlive the reader.
  explicit CacheStreamReader(std::span<const CacheMember> members);
  ~CacheStreamReader() = default;

  // A value member (`member`, its index) holds `held`: false refuses the cache. A string's
  // characters go where read_text_into says, or nowhere.
  virtual bool root_value(int member, Held held) = 0;
  // A record of a records member ended: read its fields through the readers below; false
  // refuses the cache.
  virtual bool record_read(int member) = 0;
  // Where the next string of a texts member goes; nullptr refuses the cache.
  virtual std::string* next_text(int member);
  // The map a resources member fills.
  virtual CachedResources& resources(int member) = 0;

  // For root_value: the value of a boolean, and where a string's characters go.
  bool flag_value() const { return flag_; }
  void read_text_into(std::string& out) { string_ = &out; }
  // A value member that is a text or null.
  bool optional_text_value(Held held, std::optional<std::string>& out) {
    if (held == Held::null) {
      out.reset();
      return true;
    }
    if (held != Held::text) return false;
    read_text_into(out.emplace());
    return true;
  }

  // The field readers, as a record view reads a record's values: false for a value of the
  // wrong type. A text is moved out of its field.
  bool text(std::size_t i, std::string& out) {
    if (fields_[i].held != Held::text) return false;
    out = std::move(fields_[i].chars);
    return true;
  }
  bool text_or(std::size_t i, std::string& out, std::string_view fallback) {
    if (fields_[i].held == Held::absent) {
      out = std::string(fallback);
      return true;
    }
    return text(i, out);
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
  bool optional_count(std::size_t i, std::optional<std::uint64_t>& out) const {
    if (fields_[i].held == Held::absent || fields_[i].held == Held::null) {
      out.reset();
      return true;
    }
    if (fields_[i].held != Held::count) return false;
    out = fields_[i].number;
    return true;
  }
  bool count_or_zero(std::size_t i, std::uint64_t& out) const {
    if (fields_[i].held == Held::absent) {
      out = 0;
      return true;
    }
    if (fields_[i].held != Held::count) return false;
    out = fields_[i].number;
    return true;
  }

 private:
  enum class Kind : std::uint8_t { root, list, map, record, skip };

  // What a record's field held.
  struct Field {
    Held held = Held::absent;
    bool flag = false;
    std::uint64_t number = 0;
    std::string chars;
  };

  struct Frame {
    Kind kind = Kind::root;
    bool object = false;
    bool refuse = true;      // of a skipped object: whether it refuses repeated keys
    int field = -1;          // root, record: the member or field being read, -1 for one not read
    int slot = -1;           // list, map: the member it is
    std::size_t values = 0;  // array: the elements begun so far
    StreamedKeys keys;
    std::string member;  // object: the key of the member being read
    std::string path;    // skip: its key path, as the duplicate rules name paths
  };

  static bool refuse(boost::json::error_code& ec) {
    ec = boost::json::error::syntax;
    return false;
  }

  int member_index(std::string_view key) const {
    for (std::size_t i = 0; i < members_.size(); ++i) {
      if (members_[i].key == key) return static_cast<int>(i);
    }
    return -1;
  }
  MemberShape shape(int member) const { return members_[static_cast<std::size_t>(member)].shape; }

  Frame& top() { return frames_[depth_ - 1]; }

  // Frames are kept for reuse, so their strings and key lists keep their memory.
  Frame& push(Kind kind, bool object) {
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.kind = kind;
    f.object = object;
    f.refuse = true;
    f.field = -1;
    f.slot = -1;
    f.values = 0;
    if (object) f.keys.clear();
    f.member.clear();
    return f;
  }

  // Counts a value beginning in the current frame and answers the member or field it is, -1
  // for one that is not read.
  int value_begins() {
    Frame& f = top();
    if (f.object) return f.field;
    const std::size_t position = f.values++;
    std::size_t count = 0;
    if (f.kind == Kind::root) count = members_.size();
    if (f.kind == Kind::record) count = record_fields_.size();
    return position < count ? static_cast<int>(position) : -1;
  }

  bool begin_record(int member, bool in_map, bool object) {
    record_in_map_ = in_map;
    record_fields_ = in_map ? std::span<const std::string_view>(kCachedResourceKeys)
                            : members_[static_cast<std::size_t>(member)].fields;
    record_fault_ = false;
    for (std::size_t i = 0; i < record_fields_.size(); ++i) {
      fields_[i].held = Held::absent;
      fields_[i].chars.clear();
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
    const Frame& parent = top();
    switch (parent.kind) {
      case Kind::root: {
        if (target < 0) return skip(object);
        const MemberShape s = shape(target);
        if (!object && (s == MemberShape::records || s == MemberShape::texts)) {
          seen_ |= 1U << static_cast<unsigned>(target);
          push(Kind::list, false).slot = target;
          return true;
        }
        if (object && s == MemberShape::resources) {
          // In the array form the maps are elements of the top-level array, whose objects keep
          // the later value too.
          seen_ |= 1U << static_cast<unsigned>(target);
          push(Kind::map, true).slot = target;
          return true;
        }
        return refuse(ec);
      }
      case Kind::list:
        if (shape(parent.slot) != MemberShape::records) return refuse(ec);
        return begin_record(parent.slot, false, object);
      case Kind::map:
        return begin_record(parent.slot, true, object);
      case Kind::record:
        // A field of the wrong type: a list's record is refused at once; a map's only if the
        // map keeps it.
        if (target >= 0) {
          if (!record_in_map_) return refuse(ec);
          record_fault_ = true;
        }
        return skip(object);
      case Kind::skip:
        return skip(object);
    }
    return refuse(ec);
  }

  bool container_ends(boost::json::error_code& ec);

  // A string, number, true, false or null begins.
  bool scalar_begins(Held held, boost::json::error_code& ec) {
    string_ = nullptr;
    if (depth_ == 0) return refuse(ec);
    const int target = value_begins();
    Frame& f = top();
    switch (f.kind) {
      case Kind::root:
        if (target < 0) return true;
        if (shape(target) != MemberShape::value || !root_value(target, held)) return refuse(ec);
        seen_ |= 1U << static_cast<unsigned>(target);
        return true;
      case Kind::list:
        if (held != Held::text || shape(f.slot) != MemberShape::texts) return refuse(ec);
        string_ = next_text(f.slot);
        return string_ != nullptr || refuse(ec);
      case Kind::map:
        // A map member that is no record: refused unless a later value of the same key replaces it.
        bad_keys_[static_cast<std::size_t>(f.slot)].insert(f.member);
        return true;
      case Kind::record:
        if (target >= 0) {
          Field& field = fields_[static_cast<std::size_t>(target)];
          field.held = held;
          field.flag = flag_;
          field.number = number_;
          if (held == Held::text) {
            field.chars.clear();
            string_ = &field.chars;
          }
        }
        return true;
      case Kind::skip:
        return true;
    }
    return refuse(ec);
  }

  // Cold paths, out of line.
  bool skip(bool object);
  std::string path_of(std::size_t index) const;
  std::string child_path(std::size_t index) const;

  std::span<const CacheMember> members_;
  std::vector<Frame> frames_;
  std::size_t depth_ = 0;
  std::string key_;
  std::string* string_ = nullptr;  // where the string being read goes, if anywhere
  bool in_string_ = false;         // parts of a string were read, not yet its end
  bool flag_ = false;
  std::uint64_t number_ = 0;
  bool record_in_map_ = false;  // the record being read: a resource map's, else a list's
  std::span<const std::string_view> record_fields_;
  bool record_fault_ = false;
  std::array<Field, kMaxFields> fields_;
  std::vector<std::unordered_set<std::string>> bad_keys_;  // by member: resources not yet sound
  std::uint32_t seen_ = 0;                                 // by member, bit by bit
  std::uint32_t required_ = 0;
  bool done_ = false;
};

// Reads text with Reader (a CacheStreamReader holding its result in `cache`, of type
// Reader::Cache): nothing when the text is no sound cache. The parser refuses every lone
// surrogate escape, so a text it reads whole holds none and needs no repair: the text is
// scanned for them only when the first reading fails.
template <class Reader>
std::optional<typename Reader::Cache> read_streamed_cache(std::string_view text) {
  const auto once = [](std::string_view t) -> std::optional<typename Reader::Cache> {
    boost::json::parse_options options;
    options.max_depth = kJsonMaxDepth;
    boost::json::basic_parser<Reader> parser(options);
    boost::json::error_code ec;
    const std::size_t used = parser.write_some(false, t.data(), t.size(), ec);
    if (ec || !parser.done() || used < t.size() || !parser.handler().complete()) return std::nullopt;
    return std::move(parser.handler().cache);
  };
  auto cache = once(text);
  if (!cache) {
    const std::optional<std::string> repaired = json_replace_lone_surrogates(text);
    if (repaired) cache = once(*repaired);
  }
  return cache;
}

}  // namespace mervok::dav
