#include "util/json.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

namespace mervok {
namespace {

// Builds the value like Boost.JSON's own parser does, and also sees every key, which the
// object it builds does not: there a repeated key silently replaces the earlier one.
struct CheckingHandler {
  static constexpr std::size_t max_object_size = boost::json::object::max_size();
  static constexpr std::size_t max_array_size = boost::json::array::max_size();
  static constexpr std::size_t max_key_size = boost::json::string::max_size();
  static constexpr std::size_t max_string_size = boost::json::string::max_size();

  boost::json::value_stack st;
  const JsonDuplicatePolicy* policy = nullptr;

  // One open object or array: its key path from the root, and for an object whether repeated
  // keys are refused, the keys seen so far and the key of the member being read.
  struct Frame {
    bool object = false;
    bool refuse = false;
    std::string path;
    std::string where;                          // the path with array indices, kept only when repeats are noted
    std::size_t values = 0;                     // of an array: the elements begun so far
    std::vector<std::string> few_keys;          // linear search while small
    std::unordered_set<std::string> many_keys;  // past kFewKeys
    std::string member;
  };
  static constexpr std::size_t kFewKeys = 16;
  std::vector<Frame> frames;
  std::string key_parts;
  std::optional<std::string> duplicate;

  std::string child_path() const {
    if (frames.empty()) return {};
    const Frame& parent = frames.back();
    if (!parent.object) return parent.path + "[]";
    return parent.path.empty() ? parent.member : parent.path + "." + parent.member;
  }

  std::string child_where() {
    if (policy->repeated == nullptr || frames.empty()) return {};
    Frame& parent = frames.back();
    if (!parent.object) return parent.where + "[" + std::to_string(parent.values - 1) + "]";
    return parent.where.empty() ? parent.member : parent.where + "." + parent.member;
  }

  // Counts a value that begins inside an array.
  void value_begins() {
    if (!frames.empty() && !frames.back().object) ++frames.back().values;
  }

  bool refuses_at(const std::string& path) const {
    for (const auto& kept : policy->keep_last_at) {
      if (kept == path) return false;
    }
    return policy->otherwise == DuplicateKeys::refuse;
  }

  // False when the key was already in the frame.
  static bool remember(Frame& frame, std::string key) {
    if (frame.many_keys.empty() && frame.few_keys.size() < kFewKeys) {
      if (std::find(frame.few_keys.begin(), frame.few_keys.end(), key) != frame.few_keys.end()) return false;
      frame.few_keys.push_back(std::move(key));
      return true;
    }
    if (frame.many_keys.empty()) {
      for (auto& k : frame.few_keys) frame.many_keys.insert(std::move(k));
      frame.few_keys.clear();
    }
    return frame.many_keys.insert(std::move(key)).second;
  }

  bool on_document_begin(boost::json::error_code&) { return true; }
  bool on_document_end(boost::json::error_code&) { return true; }
  bool on_object_begin(boost::json::error_code&) {
    value_begins();
    Frame frame;
    frame.object = true;
    frame.path = child_path();
    frame.where = child_where();
    frame.refuse = refuses_at(frame.path);
    frames.push_back(std::move(frame));
    return true;
  }
  bool on_object_end(std::size_t n, boost::json::error_code&) {
    frames.pop_back();
    st.push_object(n);
    return true;
  }
  bool on_array_begin(boost::json::error_code&) {
    value_begins();
    Frame frame;
    frame.path = child_path();
    frame.where = child_where();
    frames.push_back(std::move(frame));
    return true;
  }
  bool on_array_end(std::size_t n, boost::json::error_code&) {
    frames.pop_back();
    st.push_array(n);
    return true;
  }
  bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    key_parts.append(s.data(), s.size());
    st.push_chars(s);
    return true;
  }
  bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
    key_parts.append(s.data(), s.size());
    Frame& frame = frames.back();
    frame.member = key_parts;
    if (frame.refuse && !remember(frame, key_parts)) {
      duplicate = child_path();
      key_parts.clear();
      ec = boost::json::error::exception;
      return false;
    }
    if (!frame.refuse && policy->repeated != nullptr && !remember(frame, key_parts)) {
      policy->repeated->push_back(JsonRepeatedKey{frame.where, key_parts});
    }
    key_parts.clear();
    st.push_key(s);
    return true;
  }
  bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    st.push_chars(s);
    return true;
  }
  bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
    value_begins();
    st.push_string(s);
    return true;
  }
  bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code&) {
    value_begins();
    st.push_int64(i);
    return true;
  }
  bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code&) {
    value_begins();
    st.push_uint64(u);
    return true;
  }
  bool on_double(double d, boost::json::string_view, boost::json::error_code&) {
    value_begins();
    st.push_double(d);
    return true;
  }
  bool on_bool(bool b, boost::json::error_code&) {
    value_begins();
    st.push_bool(b);
    return true;
  }
  bool on_null(boost::json::error_code&) {
    value_begins();
    st.push_null();
    return true;
  }
  bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
  bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }
};

std::string_view kind_name(const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      return "null";
    case boost::json::kind::bool_:
      return "boolean";
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
      return "integer";
    case boost::json::kind::double_:
      return "floating point";
    case boost::json::kind::string:
      return "string";
    case boost::json::kind::array:
      return "array";
    case boost::json::kind::object:
      return "object";
  }
  return "value";
}

JsonError make_error(JsonErrorKind kind, std::string description) {
  return JsonError{kind, std::string(), std::move(description)};
}

// Whole numbers only, within [0, max].
JsonResult<std::uint64_t> unsigned_within(const boost::json::value& v, std::uint64_t max, std::string_view expected) {
  if (v.is_uint64()) {
    if (v.get_uint64() <= max) return v.get_uint64();
    return json_invalid_value(v, expected);
  }
  if (v.is_int64()) {
    std::int64_t i = v.get_int64();
    if (i >= 0 && static_cast<std::uint64_t>(i) <= max) return static_cast<std::uint64_t>(i);
    return json_invalid_value(v, expected);
  }
  return json_invalid_type(v, expected);
}

bool hex4(std::string_view text, std::size_t at, unsigned& out) {
  if (at + 4 > text.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = text[i];
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    out = out * 16 + digit;
  }
  return true;
}

// A text cut inside a surrogate pair (a page's string sliced in the middle of an emoji) holds a
// lone surrogate escape ("ud800" after the backslash), which the parser refuses, failing the
// whole text. It reads as U+FFFD
// instead, as the writers do for bytes that are not UTF-8. Escapes exist only inside strings
// and a backslash always starts one, so walking them in order is exact. Nothing is copied
// unless a lone surrogate is found.
std::optional<std::string> replace_lone_surrogates(std::string_view text) {
  std::optional<std::string> out;
  std::size_t copied = 0;
  // From backslash to backslash: texts with few escapes are passed over at memchr speed.
  std::size_t i = 0;
  while ((i = text.find('\\', i)) != std::string_view::npos && i + 1 < text.size()) {
    if (text[i + 1] != 'u') {
      i += 2;  // the escaped character
      continue;
    }
    unsigned unit = 0;
    if (!hex4(text, i + 2, unit)) {  // the parser reports it
      ++i;
      continue;
    }
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      unsigned next = 0;
      if (i + 7 < text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' && hex4(text, i + 8, next) &&
          next >= 0xDC00 && next <= 0xDFFF) {
        i += 12;  // a whole pair
        continue;
      }
    }
    if (high || low) {
      if (!out) out.emplace();
      out->append(text.substr(copied, i - copied));
      out->append("\\ufffd");
      copied = i + 6;
    }
    i += 6;
  }
  if (out) out->append(text.substr(copied));
  return out;
}

}  // namespace

std::optional<std::string> json_replace_lone_surrogates(std::string_view text) { return replace_lone_surrogates(text); }

void throw_exception_from_error(const JsonError& error, const boost::source_location& loc) {
  std::fprintf(stderr, "bug: value of a failed JSON read used at %s:%u (%s)\n", loc.file_name(),
               static_cast<unsigned>(loc.line()), error.description.c_str());
  std::abort();
}

std::string json_error_text(const JsonError& error) {
  if (error.key.empty() || error.kind == JsonErrorKind::missing_field || error.kind == JsonErrorKind::duplicate_key) {
    return error.description;
  }
  return error.description + " at `" + error.key + "`";
}

JsonError json_error_within(JsonError error, std::string_view outer) {
  if (error.key.empty()) {
    error.key = std::string(outer);
  } else if (error.key.front() == '[') {
    error.key = std::string(outer) + error.key;
  } else if (!outer.empty()) {
    error.key = std::string(outer) + "." + error.key;
  }
  return error;
}

JsonError json_invalid_type(const boost::json::value& found, std::string_view expected) {
  std::string d = "invalid type: ";
  d += kind_name(found);
  d += ", expected ";
  d += expected;
  return make_error(JsonErrorKind::invalid_type, std::move(d));
}

JsonError json_invalid_value(const boost::json::value& found, std::string_view expected) {
  std::string d = "invalid value: ";
  d += kind_name(found);
  d += ", expected ";
  d += expected;
  return make_error(JsonErrorKind::invalid_value, std::move(d));
}

JsonError json_missing_field(std::string_view key) {
  JsonError e = make_error(JsonErrorKind::missing_field, "missing field `" + std::string(key) + "`");
  e.key = std::string(key);
  return e;
}

JsonResult<boost::json::value> json_parse(std::string_view text, DuplicateKeys duplicates) {
  const JsonDuplicatePolicy policy{duplicates, {}};
  return json_parse(text, policy);
}

JsonResult<boost::json::value> json_parse(std::string_view original, const JsonDuplicatePolicy& policy) {
  return json_parse(original, policy, {});
}

JsonResult<boost::json::value> json_parse(std::string_view original, const JsonDuplicatePolicy& policy,
                                          boost::json::storage_ptr storage) {
  const std::optional<std::string> repaired = replace_lone_surrogates(original);
  const std::string_view text = repaired ? std::string_view(*repaired) : original;
  boost::json::parse_options options;
  options.max_depth = kJsonMaxDepth;
  boost::json::basic_parser<CheckingHandler> parser(options);
  parser.handler().policy = &policy;
  parser.handler().st.reset(std::move(storage));

  boost::json::error_code ec;
  std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (parser.handler().duplicate) {
    JsonError e = make_error(JsonErrorKind::duplicate_key, "duplicate field `" + *parser.handler().duplicate + "`");
    e.key = std::move(*parser.handler().duplicate);
    return e;
  }
  if (ec) return make_error(JsonErrorKind::syntax, ec.message());
  if (!parser.done()) return make_error(JsonErrorKind::syntax, "incomplete JSON");
  if (used < text.size()) return make_error(JsonErrorKind::syntax, "trailing characters");
  return parser.handler().st.release();
}

JsonResult<std::string> json_as_text(const boost::json::value& v) {
  if (!v.is_string()) return json_invalid_type(v, "a string");
  return std::string(v.get_string());
}

JsonResult<bool> json_as_bool(const boost::json::value& v) {
  if (!v.is_bool()) return json_invalid_type(v, "a boolean");
  return v.get_bool();
}

JsonResult<std::uint16_t> json_as_u16(const boost::json::value& v) {
  auto r = unsigned_within(v, std::numeric_limits<std::uint16_t>::max(), "u16");
  if (!r) return r.error();
  return static_cast<std::uint16_t>(*r);
}

JsonResult<std::uint32_t> json_as_u32(const boost::json::value& v) {
  auto r = unsigned_within(v, std::numeric_limits<std::uint32_t>::max(), "u32");
  if (!r) return r.error();
  return static_cast<std::uint32_t>(*r);
}

JsonResult<std::uint64_t> json_as_u64(const boost::json::value& v) {
  return unsigned_within(v, std::numeric_limits<std::uint64_t>::max(), "u64");
}

JsonResult<std::int64_t> json_as_i64(const boost::json::value& v) {
  if (v.is_int64()) return v.get_int64();
  if (v.is_uint64()) return json_invalid_value(v, "i64");
  return json_invalid_type(v, "i64");
}

JsonResult<double> json_as_f64(const boost::json::value& v) {
  // Boost.JSON reads a number beyond the double range (1e400) as an infinity.
  if (v.is_double()) {
    if (!std::isfinite(v.get_double())) return json_invalid_value(v, "f64");
    return v.get_double();
  }
  if (v.is_int64()) return static_cast<double>(v.get_int64());
  if (v.is_uint64()) return static_cast<double>(v.get_uint64());
  return json_invalid_type(v, "f64");
}

JsonResult<const boost::json::object*> json_as_object(const boost::json::value& v) {
  if (!v.is_object()) return json_invalid_type(v, "an object");
  return &v.get_object();
}

JsonResult<const boost::json::array*> json_as_array(const boost::json::value& v) {
  if (!v.is_array()) return json_invalid_type(v, "an array");
  return &v.get_array();
}

JsonResult<std::size_t> json_as_choice(const boost::json::value& v, std::span<const std::string_view> names) {
  std::string expected = "one of";
  for (std::size_t i = 0; i < names.size(); ++i) {
    expected += i == 0 ? " `" : ", `";
    expected += names[i];
    expected += '`';
  }
  if (!v.is_string()) return json_invalid_type(v, expected);
  std::string_view text(v.get_string());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return i;
  }
  JsonError e = make_error(JsonErrorKind::invalid_value, "unknown variant, expected " + expected);
  return e;
}

JsonResult<std::size_t> json_required_choice(const boost::json::object& o, std::string_view key,
                                             std::span<const std::string_view> names) {
  auto it = o.find(key);
  if (it == o.end()) return json_missing_field(key);
  auto r = json_as_choice(it->value(), names);
  if (!r) return json_error_within(std::move(r).error(), key);
  return r;
}

JsonResult<std::size_t> json_choice_or(const boost::json::object& o, std::string_view key,
                                       std::span<const std::string_view> names, std::size_t fallback) {
  if (!o.contains(key)) return fallback;
  return json_required_choice(o, key, names);
}

}  // namespace mervok
