#pragma once
// JSON on Boost.JSON: a strict parser and typed readers for the records of the program.
//
// Readers tell an absent key from a null one, integers from floating-point numbers, and
// check unsigned ranges. Their errors carry a kind, the key path and a short English
// description of the mismatch; the description never quotes the offending value, since a
// password or a message body may be what was mistyped and errors end up in the journal.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include "util/json_write.hpp"

namespace mervok {

enum class JsonErrorKind {
  syntax,         // not JSON, cut short, nested too deep, or trailing text
  duplicate_key,  // the same key twice in one object
  missing_field,  // a required key is absent
  invalid_type,   // a value of the wrong JSON type, null included
  invalid_value,  // the right type but out of range or not one of the allowed texts
};

struct JsonError {
  JsonErrorKind kind;
  std::string key;          // path of the faulty value: "imap.port", "uids[2]"; empty for the document
  std::string description;  // e.g. "invalid type: string, expected u32"

  friend bool operator==(const JsonError&, const JsonError&) = default;
};

template <class T>
using JsonResult = boost::system::result<T, JsonError>;

// Reading the value of a failed JsonResult is a bug, never an expected failure.
[[noreturn]] void throw_exception_from_error(const JsonError& error, const boost::source_location& loc);

// "description" alone, or "description at `key`" when the path is known and not already named.
std::string json_error_text(const JsonError& error);

// The error of a nested value seen from its container: key "port" within "imap" is "imap.port",
// within "[3]" it is "[3].port".
JsonError json_error_within(JsonError error, std::string_view outer);

// ---- Parsing --------------------------------------------------------------------------------

enum class DuplicateKeys {
  refuse,     // a repeated key in one object is a duplicate_key error
  keep_last,  // the later value replaces the earlier one
};

// Nesting allowed by json_parse; our deepest documents (rules, DAV caches) stay far below.
inline constexpr std::size_t kJsonMaxDepth = 64;

// Repeated keys per object: `otherwise` for every object except those whose key path is listed
// in `keep_last_at`, which keep the later value. A path names the members from the root joined
// by "." with "[]" for an array's elements: "calendarResources", "rules[].match".
struct JsonRepeatedKey {
  std::string object;  // the object's path with array indices: "[3].actions[1]"; "" for the root
  std::string key;
  friend bool operator==(const JsonRepeatedKey&, const JsonRepeatedKey&) = default;
};

struct JsonDuplicatePolicy {
  DuplicateKeys otherwise = DuplicateKeys::refuse;
  std::vector<std::string> keep_last_at = {};
  // When set, every repeated key of an object that keeps the later value is noted here, for
  // readers that refuse only the repeats of their own keys and skip the rest.
  std::vector<JsonRepeatedKey>* repeated = nullptr;
};

// Parses one JSON document; white space may surround it, anything else after it is refused.
// The text must be valid UTF-8; comments and trailing commas are refused. A lone surrogate
// escape reads as U+FFFD.
JsonResult<boost::json::value> json_parse(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::refuse);
JsonResult<boost::json::value> json_parse(std::string_view text, const JsonDuplicatePolicy& duplicates);
// The value's memory from `storage` (a monotonic resource for a document read once and dropped).
JsonResult<boost::json::value> json_parse(std::string_view text, const JsonDuplicatePolicy& duplicates,
                                          boost::json::storage_ptr storage);

// The text as json_parse reads it: every lone surrogate escape replaced by the escape of U+FFFD. None
// when the text holds none (then nothing is copied). For readers that drive the parser themselves.
std::optional<std::string> json_replace_lone_surrogates(std::string_view text);

// ---- Reading one value ----------------------------------------------------------------------

JsonResult<std::string> json_as_text(const boost::json::value& v);
JsonResult<bool> json_as_bool(const boost::json::value& v);
JsonResult<std::uint16_t> json_as_u16(const boost::json::value& v);
JsonResult<std::uint32_t> json_as_u32(const boost::json::value& v);
JsonResult<std::uint64_t> json_as_u64(const boost::json::value& v);
JsonResult<std::int64_t> json_as_i64(const boost::json::value& v);
// A floating-point number; an integer is accepted too and converted.
JsonResult<double> json_as_f64(const boost::json::value& v);
JsonResult<const boost::json::object*> json_as_object(const boost::json::value& v);
JsonResult<const boost::json::array*> json_as_array(const boost::json::value& v);

// A text that must be one of `names` (exact, case-sensitive); answers its index in `names`.
JsonResult<std::size_t> json_as_choice(const boost::json::value& v, std::span<const std::string_view> names);

// Errors for checks made by the caller, in the same wording as the readers'.
JsonError json_invalid_type(const boost::json::value& found, std::string_view expected);
JsonError json_invalid_value(const boost::json::value& found, std::string_view expected);
JsonError json_missing_field(std::string_view key);

// Reads each element of an array with `read` (const value& -> JsonResult<T>); an error names
// the element's index.
template <class T, class Read>
JsonResult<std::vector<T>> json_as_list(const boost::json::value& v, Read&& read) {
  auto array = json_as_array(v);
  if (!array) return array.error();
  std::vector<T> out;
  out.reserve((*array)->size());
  for (std::size_t i = 0; i < (*array)->size(); ++i) {
    JsonResult<T> item = read((**array)[i]);
    if (!item) return json_error_within(std::move(item).error(), "[" + std::to_string(i) + "]");
    out.push_back(std::move(*item));
  }
  return out;
}

// Reads an object with `read` (const object& -> JsonResult<T>).
template <class Read>
auto json_as_record(const boost::json::value& v, Read&& read)
    -> decltype(read(std::declval<const boost::json::object&>())) {
  auto object = json_as_object(v);
  if (!object) return object.error();
  return read(**object);
}

namespace json_detail {
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
JsonResult<T> read_as(const boost::json::value& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    return json_as_text(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    return json_as_bool(v);
  } else if constexpr (std::is_same_v<T, std::uint16_t>) {
    return json_as_u16(v);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return json_as_u32(v);
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return json_as_u64(v);
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return json_as_i64(v);
  } else if constexpr (std::is_same_v<T, double>) {
    return json_as_f64(v);
  } else {
    static_assert(is_vector<T>::value, "json readers take text, bool, u16, u32, u64, i64, double or vectors of them");
    return json_as_list<typename T::value_type>(
        v, [](const boost::json::value& e) { return read_as<typename T::value_type>(e); });
  }
}
}  // namespace json_detail

// ---- Reading the members of a record --------------------------------------------------------
// T is std::string, bool, std::uint16_t, std::uint32_t, std::uint64_t, std::int64_t, double
// or a std::vector of one of them.

// The key must be present and not null.
template <class T>
JsonResult<T> json_required(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end()) return json_missing_field(key);
  JsonResult<T> r = json_detail::read_as<T>(it->value());
  if (!r) return json_error_within(std::move(r).error(), key);
  return r;
}

// Absent or null gives none.
template <class T>
JsonResult<std::optional<T>> json_optional(const boost::json::object& o, std::string_view key) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return std::optional<T>{};
  JsonResult<T> r = json_detail::read_as<T>(it->value());
  if (!r) return json_error_within(std::move(r).error(), key);
  return std::optional<T>(std::move(*r));
}

// Absent gives the fallback; null is refused like any other wrong type.
template <class T>
JsonResult<T> json_or(const boost::json::object& o, std::string_view key, T fallback) {
  auto it = o.find(key);
  if (it == o.end()) return fallback;
  JsonResult<T> r = json_detail::read_as<T>(it->value());
  if (!r) return json_error_within(std::move(r).error(), key);
  return r;
}

// Nested records: `read` takes a const object& and returns JsonResult<T>.
template <class Read>
auto json_required_record(const boost::json::object& o, std::string_view key, Read&& read)
    -> decltype(read(std::declval<const boost::json::object&>())) {
  auto it = o.find(key);
  if (it == o.end()) return json_missing_field(key);
  auto r = json_as_record(it->value(), read);
  if (!r) return json_error_within(std::move(r).error(), key);
  return r;
}

// Absent or null gives none.
template <class Read>
auto json_optional_record(const boost::json::object& o, std::string_view key, Read&& read)
    -> JsonResult<std::optional<typename decltype(read(std::declval<const boost::json::object&>()))::value_type>> {
  using T = typename decltype(read(std::declval<const boost::json::object&>()))::value_type;
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return std::optional<T>{};
  auto r = json_as_record(it->value(), read);
  if (!r) return json_error_within(std::move(r).error(), key);
  return std::optional<T>(std::move(*r));
}

// Absent gives the fallback; null is refused.
template <class Read, class T>
JsonResult<T> json_record_or(const boost::json::object& o, std::string_view key, Read&& read, T fallback) {
  auto it = o.find(key);
  if (it == o.end()) return fallback;
  JsonResult<T> r = json_as_record(it->value(), read);
  if (!r) return json_error_within(std::move(r).error(), key);
  return r;
}

// A required array of records.
template <class Read>
auto json_required_record_list(const boost::json::object& o, std::string_view key, Read&& read)
    -> JsonResult<std::vector<typename decltype(read(std::declval<const boost::json::object&>()))::value_type>> {
  using T = typename decltype(read(std::declval<const boost::json::object&>()))::value_type;
  auto it = o.find(key);
  if (it == o.end()) return json_missing_field(key);
  auto r = json_as_list<T>(it->value(), [&](const boost::json::value& e) { return json_as_record(e, read); });
  if (!r) return json_error_within(std::move(r).error(), key);
  return r;
}

// An array of records that may be absent (giving an empty list); null is refused.
template <class Read>
auto json_record_list_or_empty(const boost::json::object& o, std::string_view key, Read&& read)
    -> JsonResult<std::vector<typename decltype(read(std::declval<const boost::json::object&>()))::value_type>> {
  using T = typename decltype(read(std::declval<const boost::json::object&>()))::value_type;
  if (!o.contains(key)) return std::vector<T>{};
  return json_required_record_list(o, key, read);
}

// A member that must be one of `names`; answers its index.
JsonResult<std::size_t> json_required_choice(const boost::json::object& o, std::string_view key,
                                             std::span<const std::string_view> names);
// Absent gives the fallback index; null is refused.
JsonResult<std::size_t> json_choice_or(const boost::json::object& o, std::string_view key,
                                       std::span<const std::string_view> names, std::size_t fallback);

// Reads the members of a record one after another and keeps the first failure, so that a
// record reader is one line per member:
//   JsonFields f;
//   f.get(json_required<std::string>(o, "host"), imap.host);
//   f.get(json_required<std::uint16_t>(o, "port"), imap.port);
//   return f.finish(std::move(imap));
class JsonFields {
 public:
  template <class T, class U>
  bool get(JsonResult<T>&& read, U& out) {
    if (error_) return false;
    if (!read) {
      error_ = std::move(read).error();
      return false;
    }
    out = std::move(*read);
    return true;
  }
  bool ok() const { return !error_; }
  const std::optional<JsonError>& error() const { return error_; }
  template <class T>
  JsonResult<T> finish(T value) {
    if (error_) return std::move(*error_);
    return value;
  }

 private:
  std::optional<JsonError> error_;
};

}  // namespace mervok
