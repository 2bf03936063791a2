#pragma once
// What one command call answers.
//
// Three forms reach the front end: the command's JSON value, an EngineError sent as the
// object {"code","message"}, or a failure raised before the body ran (argument reading, state
// not managed, calling window), sent as a plain JSON text without a code.

#include <string>
#include <utility>
#include <variant>

#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include "util/error.hpp"

namespace mervok {

// A failure of the command road itself, shown to the user by the front end with a sentence of
// its own; the text goes to the journal, so it never quotes what the caller sent.
// Not constructible from a text, so that a result of a text or a failure is never ambiguous:
// make one with shell_failure().
struct ShellFailure {
  ShellFailure() = default;
  std::string text;

  friend bool operator==(const ShellFailure&, const ShellFailure&) = default;
};

inline ShellFailure shell_failure(std::string text) {
  ShellFailure f;
  f.text = std::move(text);
  return f;
}

// Reading a failed argument is a bug, never an expected failure.
[[noreturn]] void throw_exception_from_error(const ShellFailure& failure, const boost::source_location& loc);

template <class T>
using ArgResult = boost::system::result<T, ShellFailure>;

using CommandAnswer = std::variant<boost::json::value, EngineError, ShellFailure>;

// The reply as the bridge carries it: whether the promise resolves, and with which JSON value.
struct CommandReply {
  bool ok = false;
  boost::json::value value;

  friend bool operator==(const CommandReply&, const CommandReply&) = default;
};

CommandReply command_reply(CommandAnswer answer);

// The answer of a body that returns Result<T>: the value as JSON through `to_json`, or the error.
template <class T, class ToJson>
CommandAnswer answer_from(Result<T> result, ToJson&& to_json) {
  if (!result) return CommandAnswer(std::in_place_type<EngineError>, std::move(result).error());
  return CommandAnswer(std::in_place_type<boost::json::value>, to_json(std::move(*result)));
}

// null on success.
CommandAnswer answer_from(Status status);

}  // namespace mervok
