#pragma once
// The names of every command the front end calls, each with its kind: answered inside the call
// (synchronous, on the main thread) or run as a task on the worker pool (asynchronous); the
// keys of its JSON arguments, in the order they are read; and the windows that may call it.
//
// The one source is command_catalogue.json beside this file, turned into this table by the
// build. A row can only be added to the command table under one of these names and with its
// kind, so a misspelt name or a slow body on the main thread is caught when the table is built;
// the shell's permission check reads the same table, and the front end's tests check every
// call it makes against the file.

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace mervok {

enum class CommandKind { sync, async };

inline constexpr std::size_t kMaxCommandArgs = 5;

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
  bool main = false;     // the main window may call it
  bool compose = false;  // composer windows may call it
  std::size_t arg_count = 0;
  std::array<std::string_view, kMaxCommandArgs> arg_keys{};

  std::span<const std::string_view> args() const { return {arg_keys.data(), arg_count}; }
};

inline constexpr std::size_t kCommandCount = 69;
extern const std::array<CommandSpec, kCommandCount> kCommandCatalogue;

// The entry of a catalogued name (exact, case-sensitive), none for any other name.
const CommandSpec* command_spec(std::string_view name);

// The kind of a catalogued name, none for any other name.
std::optional<CommandKind> command_kind(std::string_view name);

}  // namespace mervok
