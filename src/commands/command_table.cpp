/*
 * Holds the command rows and carries each call from its name to its reply. Rows are checked
 * against the catalogue as they are added, so dispatch can trust a row's kind to pick the body: a
 * synchronous one runs and answers inside the call, an asynchronous one becomes a task of the
 * host. Both reach the host, the arguments and the reply through a CommandContext that owns the
 * call.
 */
#include "commands/command_table.hpp"

#include <cstdio>
#include <cstdlib>

namespace mervok {

ArgResult<std::string> CommandContext::calling_window() const {
  if (!call_.window_label) return not_a_window_failure();
  return *call_.window_label;
}

ArgResult<Engine*> CommandContext::engine() const {
  Engine* engine = host_->engine();
  if (engine == nullptr) return state_not_managed_failure(call_.name, "engine");
  return engine;
}

ArgResult<QuitState*> CommandContext::quit_state() const {
  QuitState* quit = host_->quit_state();
  if (quit == nullptr) return state_not_managed_failure(call_.name, "quit");
  return quit;
}

// A missing key fails with the missing-key text; a value that channel_of refuses, or a call
// without channel_of, gives the channel failure.
ArgResult<ProgressSink> CommandContext::channel(std::string_view key) const {
  auto value = args_.required_value(key);
  if (!value) return std::move(value).error();
  std::optional<ProgressSink> sink;
  if (call_.channel_of) sink = call_.channel_of(**value);
  if (!sink) return channel_failure(call_.name, key);
  return std::move(*sink);
}

void CommandContext::respond(CommandAnswer answer) {
  if (!call_.respond) return;
  // The callback is taken out and cleared before it runs, so a second respond does nothing. Moving
  // alone does not guarantee an empty callable.
  auto respond = std::move(call_.respond);
  call_.respond = nullptr;
  respond(command_reply(std::move(answer)));
}

namespace {
[[noreturn]] void table_bug(std::string_view what, std::string_view name) {
  std::fprintf(stderr, "bug: command table: %.*s `%.*s`\n", static_cast<int>(what.size()), what.data(),
               static_cast<int>(name.size()), name.data());
  std::abort();
}

// The call is taken by value so that the coroutine frame owns it after dispatch has returned. Row
// and host are plain pointers: the table and the host must outlive the task.
boost::asio::awaitable<void> run_async(const CommandRow* row, CommandHost* host, CommandCall call) {
  CommandContext context(*host, std::move(call));
  CommandAnswer answer = co_await row->async(context);
  context.respond(std::move(answer));
}
}  // namespace

void CommandTable::add(std::string_view name, CommandRow row) {
  std::optional<CommandKind> kind = command_kind(name);
  if (!kind) table_bug("name outside the catalogue", name);
  if (*kind != row.kind) table_bug("body of the wrong kind for", name);
  // emplace keeps the first row and reports false for a repeated name, which ends the program like
  // the other two mismatches.
  if (!rows_.emplace(std::string(name), std::move(row)).second) table_bug("second row for", name);
}

void CommandTable::add_sync(std::string_view name, SyncBody body) {
  add(name, CommandRow{CommandKind::sync, std::move(body), nullptr});
}

void CommandTable::add_async(std::string_view name, AsyncBody body) {
  add(name, CommandRow{CommandKind::async, nullptr, std::move(body)});
}

const CommandRow* CommandTable::find(std::string_view name) const {
  auto it = rows_.find(std::string(name));
  return it == rows_.end() ? nullptr : &it->second;
}

bool CommandTable::dispatch(CommandHost& host, CommandCall& call) const {
  const CommandRow* row = find(call.name);
  // The call has not been moved from yet, so on false the caller still holds its callback and can
  // answer it.
  if (row == nullptr) return false;
  if (row->kind == CommandKind::sync) {
    CommandContext context(host, std::move(call));
    context.respond(row->sync(context));
  } else {
    host.spawn(run_async(row, &host, std::move(call)));
  }
  return true;
}

}  // namespace mervok
