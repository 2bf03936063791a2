#pragma once
// The readers of a command's JSON arguments.
//
// Each reader looks up one camelCase key and answers its value or the plain-text failure that
// goes back to the front end. Commands read their arguments one after another in a fixed order
// and stop at the first failure. The failure texts name the key and the command but never the
// value: a mistyped password would otherwise travel to the journal.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "commands/command_answer.hpp"
#include "util/json.hpp"

namespace mervok {

// The arguments of one call: a JSON value, normally an object. Bytes travel inside it as
// base64 text; there is no other form.
using CommandPayload = boost::json::value;

// The failure texts of the command road, also used by the dispatcher and its tests.
ShellFailure arg_missing_failure(std::string_view command, std::string_view key);
ShellFailure arg_mismatch_failure(std::string_view command, std::string_view key, const JsonError& error);
ShellFailure state_not_managed_failure(std::string_view command, std::string_view field);
ShellFailure not_a_window_failure();
ShellFailure channel_failure(std::string_view command, std::string_view key);
ShellFailure command_not_found_failure(std::string_view command);

class ArgReader {
 public:
  ArgReader(std::string_view command, const CommandPayload& payload) : command_(command), payload_(&payload) {}

  // Required: absent fails with the missing-key text, null or another type with the mismatch.
  ArgResult<std::string> text(std::string_view key) const { return required<std::string>(key); }
  ArgResult<bool> boolean(std::string_view key) const { return required<bool>(key); }
  ArgResult<std::uint32_t> u32(std::string_view key) const { return required<std::uint32_t>(key); }
  ArgResult<std::uint64_t> u64(std::string_view key) const { return required<std::uint64_t>(key); }
  ArgResult<std::vector<std::string>> text_list(std::string_view key) const {
    return required<std::vector<std::string>>(key);
  }
  ArgResult<std::vector<std::uint32_t>> u32_list(std::string_view key) const {
    return required<std::vector<std::uint32_t>>(key);
  }

  // Optional: absent or null gives none (false for a boolean); another type still fails.
  ArgResult<std::optional<std::string>> optional_text(std::string_view key) const { return optional<std::string>(key); }
  ArgResult<bool> optional_boolean(std::string_view key) const {
    auto r = optional<bool>(key);
    if (!r) return std::move(r).error();
    return r->value_or(false);
  }

  // T is one of the types that util/json.hpp reads (text, bool, the integer types, double,
  // vectors of them).
  template <class T>
  ArgResult<T> required(std::string_view key) const {
    auto found = find(key);
    if (!found) return std::move(found).error();
    if (*found == nullptr) return arg_missing_failure(command_, key);
    return take(json_detail::read_as<T>(**found), key);
  }

  template <class T>
  ArgResult<std::optional<T>> optional(std::string_view key) const {
    auto found = find(key);
    if (!found) return std::move(found).error();
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
    auto r = take(json_detail::read_as<T>(**found), key);
    if (!r) return std::move(r).error();
    return std::optional<T>(std::move(*r));
  }

  // A record argument: `read` takes the value (const boost::json::value&) and answers
  // JsonResult<T> with the record's own rules for required fields and defaults.
  template <class Read>
  auto record(std::string_view key, Read&& read) const
      -> ArgResult<typename decltype(read(std::declval<const boost::json::value&>()))::value_type> {
    auto found = find(key);
    if (!found) return std::move(found).error();
    if (*found == nullptr) return arg_missing_failure(command_, key);
    return take(read(**found), key);
  }

  // Absent or null gives none.
  template <class Read>
  auto optional_record(std::string_view key, Read&& read) const
      -> ArgResult<std::optional<typename decltype(read(std::declval<const boost::json::value&>()))::value_type>> {
    using T = typename decltype(read(std::declval<const boost::json::value&>()))::value_type;
    auto found = find(key);
    if (!found) return std::move(found).error();
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>{};
    auto r = take(read(**found), key);
    if (!r) return std::move(r).error();
    return std::optional<T>(std::move(*r));
  }

  // The raw value under a required key, for readers of shell values (channels).
  ArgResult<const boost::json::value*> required_value(std::string_view key) const {
    auto found = find(key);
    if (!found) return std::move(found).error();
    if (*found == nullptr) return arg_missing_failure(command_, key);
    return *found;
  }

  std::string_view command() const { return command_; }

 private:
  // The value under the key, null when the key is absent (arguments that are not an object
  // have no keys).
  ArgResult<const boost::json::value*> find(std::string_view key) const;

  template <class T>
  ArgResult<T> take(JsonResult<T> r, std::string_view key) const {
    if (!r) return arg_mismatch_failure(command_, key, r.error());
    return std::move(*r);
  }

  std::string_view command_;
  const CommandPayload* payload_;
};

}  // namespace mervok
