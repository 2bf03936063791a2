/*
 * Turns a command's outcome into the reply the page receives, and words the failures raised before
 * a body runs. command_reply folds the four answer forms into one resolved or rejected reply,
 * while the argument failures share one sentence frame that names key and command. The lookup at
 * the end feeds the typed readers of ArgReader, which decide for themselves what an absent key
 * means.
 */
#include "commands/command_args.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "util/json_write.hpp"

namespace mervok {

// Boost.System calls this when value() is taken from a failed result. It aborts rather than
// throws, so no handler can carry on with an argument that was never read; the location printed is
// the one passed in by the result.
void throw_exception_from_error(const ShellFailure& failure, const boost::source_location& loc) {
  std::fprintf(stderr, "bug: value of a failed argument read at %s:%u (%s)\n", loc.file_name(),
               static_cast<unsigned>(loc.line()), failure.text.c_str());
  std::abort();
}

CommandReply command_reply(CommandAnswer answer) {
  // The overloads take the parameter's own content by non-const reference, so a large value or
  // text is moved out instead of copied. A new form in CommandAnswer without a matching overload
  // does not compile.
  struct Visit {
    CommandReply operator()(boost::json::value& v) const { return {true, std::move(v)}; }
    CommandReply operator()(EngineError& e) const { return {false, error_to_json(std::move(e))}; }
    CommandReply operator()(ShellFailure& f) const { return {false, boost::json::string(f.text)}; }
    CommandReply operator()(JsonTextAnswer& t) const { return {true, nullptr, std::move(t.text)}; }
  };
  return std::visit(Visit{}, answer);
}

CommandAnswer json_text_answer(std::string text) {
  return CommandAnswer(std::in_place_type<JsonTextAnswer>, JsonTextAnswer{std::move(text)});
}

CommandAnswer answer_from(Status status) {
  if (!status) return CommandAnswer(std::in_place_type<EngineError>, std::move(status).error());
  return CommandAnswer(std::in_place_type<boost::json::value>, nullptr);
}

namespace {
// The key comes before the command in the text, the reverse of the parameters. A missing accountId
// of account_remove reads: invalid args `accountId` for command `account_remove`: command
// account_remove missing required key accountId.
ShellFailure invalid_args(std::string_view command, std::string_view key, std::string_view why) {
  return shell_failure(fmt::format("invalid args `{}` for command `{}`: {}", key, command, why));
}
}  // namespace

ShellFailure arg_missing_failure(std::string_view command, std::string_view key) {
  return invalid_args(command, key, fmt::format("command {} missing required key {}", command, key));
}

ShellFailure arg_mismatch_failure(std::string_view command, std::string_view key, const JsonError& error) {
  // The reader's description names types and paths only, never the value it refused.
  return invalid_args(command, key, json_error_text(error));
}

ShellFailure state_not_managed_failure(std::string_view command, std::string_view field) {
  return shell_failure(fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using this command", field,
      command));
}

ShellFailure not_a_window_failure() { return shell_failure("current webview is not a WebviewWindow"); }

ShellFailure channel_failure(std::string_view command, std::string_view key) {
  // The value the page sent is not repeated: like every argument text, this goes to the journal.
  return invalid_args(command, key, "invalid channel value, expected a string in the `__CHANNEL__:ID` format");
}

ShellFailure command_not_found_failure(std::string_view command) {
  return shell_failure(fmt::format("Command {} not found", command));
}

// An absent key is a successful result holding a null pointer, not a failure. A key present with
// JSON null gives a non-null pointer to that null, which is why required readers report a mismatch
// there and optional ones answer none. The pointer refers into the payload and is valid only as
// long as it.
ArgResult<const boost::json::value*> ArgReader::find(std::string_view key) const {
  const boost::json::object* object = payload_->if_object();
  if (object == nullptr) return static_cast<const boost::json::value*>(nullptr);
  auto it = object->find(key);
  if (it == object->end()) return static_cast<const boost::json::value*>(nullptr);
  return &it->value();
}

}  // namespace mervok
