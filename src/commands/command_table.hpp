#pragma once
// The command table and the dispatcher: the road of one call from the shell to a body and back.
//
// Each area adds its rows from its own file: src/commands/<area>_commands.cpp defines
//
//   void add_<area>_command_rows(CommandTable& table);
//
// and the build finds the file by its name, so adding an area edits no shared file. A row
// names a catalogued command (command_catalogue.hpp) and gives a synchronous or an
// asynchronous body of the catalogued kind. A body reads its arguments through the context in
// this order: shell arguments (calling window, application handle), then the Engine (or the
// QuitState), then the JSON arguments in the order of the table, returning at the first failure.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/awaitable.hpp>

#include "commands/command_answer.hpp"
#include "commands/command_args.hpp"
#include "commands/command_catalogue.hpp"
#include "commands/command_host.hpp"

namespace mervok {

// Delivers messages to the calling page's progress channel, in order; any thread.
using ProgressSink = std::function<void(boost::json::value)>;

// One call as the shell hands it over.
struct CommandCall {
  std::string name;
  CommandPayload args;
  // Label of the calling window; none when the caller is not a window.
  std::optional<std::string> window_label;
  // Sends the one answer of the call; callable once, from any thread.
  std::function<void(CommandReply)> respond;
  // The calling page's channel named by an argument value, none when the value names none.
  std::function<std::optional<ProgressSink>(const boost::json::value&)> channel_of = nullptr;
};

// What a body sees of its call.
class CommandContext {
 public:
  CommandContext(CommandHost& host, CommandCall call)
      : host_(&host), call_(std::move(call)), args_(call_.name, call_.args) {}
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

  const std::string& command() const { return call_.name; }
  const ArgReader& args() const { return args_; }

  // The application handle.
  CommandHost& host() const { return *host_; }
  // The label of the calling window, or the shell's failure for a caller that is not a window.
  ArgResult<std::string> calling_window() const;
  // The managed state, or the "state not managed" failure naming "engine" or "quit".
  ArgResult<Engine*> engine() const;
  ArgResult<QuitState*> quit_state() const;
  // A progress channel argument ("onProgress"): required; a value that names no channel of the
  // calling page fails with the channel text.
  ArgResult<ProgressSink> channel(std::string_view key) const;

  void respond(CommandAnswer answer);

 private:
  CommandHost* host_;
  CommandCall call_;
  ArgReader args_;
};

using SyncBody = std::function<CommandAnswer(CommandContext&)>;
using AsyncBody = std::function<boost::asio::awaitable<CommandAnswer>(CommandContext&)>;

struct CommandRow {
  CommandKind kind;
  SyncBody sync;
  AsyncBody async;
};

class CommandTable {
 public:
  // A name outside the catalogue, a kind other than the catalogued one or a name added twice
  // is a bug of the build: the program stops with a line naming the command.
  void add_sync(std::string_view name, SyncBody body);
  void add_async(std::string_view name, AsyncBody body);

  // Exact, case-sensitive match.
  const CommandRow* find(std::string_view name) const;
  std::size_t size() const { return rows_.size(); }

  // The shell's command handler. Answers false, without touching the call, when no row has
  // the name; the shell then rejects it with "Command {} not found". A synchronous body answers
  // before this returns; an asynchronous one is moved into a task on the worker pool, which
  // reads the arguments and answers later. The table must outlive every task it starts.
  bool dispatch(CommandHost& host, CommandCall& call) const;

 private:
  void add(std::string_view name, CommandRow row);

  std::unordered_map<std::string, CommandRow> rows_;
};

// The table with the rows of every area.
std::unique_ptr<CommandTable> command_table_build();

}  // namespace mervok
