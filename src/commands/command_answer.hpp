#pragma once
// What one command call answers.
//
// Three forms reach the front end: the command's JSON value (or that value already written as
// JSON text), an EngineError sent as the object {"code","message"}, or a failure raised before
// the body ran (argument reading, state not managed, calling window), sent as a plain JSON text
// without a code.

#include <optional>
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

// A command's value written by the command itself as compact JSON text, exactly as
// json_write_compact would write it (util/json_write.hpp): carried to the page as it stands.
// For answers of many megabytes, which would otherwise be built as a document and then written.
struct JsonTextAnswer {
  std::string text;

  friend bool operator==(const JsonTextAnswer&, const JsonTextAnswer&) = default;
};

using CommandAnswer = std::variant<boost::json::value, EngineError, ShellFailure, JsonTextAnswer>;

// The reply as the bridge carries it: whether the promise resolves, and with which JSON value;
// a value written as text arrives in `text` (value then null).
struct CommandReply {
  bool ok = false;
  boost::json::value value;
  std::optional<std::string> text = std::nullopt;

  friend bool operator==(const CommandReply&, const CommandReply&) = default;
};

CommandReply command_reply(CommandAnswer answer);

// The answer of a body that returns Result<T>: the value as JSON through `to_json`, or the error.
template <class T, class ToJson>
CommandAnswer answer_from(Result<T> result, ToJson&& to_json) {
  if (!result) return CommandAnswer(std::in_place_type<EngineError>, std::move(result).error());
  return CommandAnswer(std::in_place_type<boost::json::value>, to_json(std::move(*result)));
}

// The text as a resolved answer.
CommandAnswer json_text_answer(std::string text);

// The text of a body's Result<T> through `to_text`, or the error.
template <class T, class ToText>
CommandAnswer text_answer_from(Result<T> result, ToText&& to_text) {
  if (!result) return CommandAnswer(std::in_place_type<EngineError>, std::move(result).error());
  return json_text_answer(to_text(std::move(*result)));
}

// null on success.
CommandAnswer answer_from(Status status);

}  // namespace mervok
