#pragma once
// The names of every command the front end calls, and whether each is answered inside the call
// (synchronous, on the main thread) or runs as a task on the worker pool (asynchronous).
//
// A row can only be added to the command table under one of these names and with its kind, so
// a misspelt name or a slow body on the main thread is caught when the table is built.

#include <array>
#include <optional>
#include <string_view>

namespace mervok {

enum class CommandKind { sync, async };

struct CommandSpec {
  std::string_view name;
  CommandKind kind;
};

inline constexpr std::size_t kCommandCount = 69;
extern const std::array<CommandSpec, kCommandCount> kCommandCatalogue;

// The kind of a catalogued name (exact, case-sensitive), none for any other name.
std::optional<CommandKind> command_kind(std::string_view name);

}  // namespace mervok
