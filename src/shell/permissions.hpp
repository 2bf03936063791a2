#pragma once
// Which window may call which command. The shell checks every call from a page here before the
// command handler sees it; a refused call never reaches the back end.

#include <span>
#include <string>
#include <string_view>

#include "commands/command_catalogue.hpp"

namespace mervok::shell {

enum class WindowKind { main, composer, other };

// "main" is the main window; a label beginning "compose-" is a composer; anything else is
// neither and may call nothing.
WindowKind window_kind(std::string_view label);

// The grants are the `main` and `compose` columns of the command catalogue.
using CommandGrant = CommandSpec;

// Every application command, each with the windows allowed to call it.
std::span<const CommandGrant> command_grants();

// True when the window with this label may call the command; a name outside the table is
// refused like any other.
bool command_allowed(std::string_view command, std::string_view label);

// "Command {} not allowed by ACL"; a name longer than every command's is not quoted.
std::string acl_refusal_text(std::string_view command);
std::size_t longest_command_name();

// The window operations a page may ask of the shell, each granted by window kind.
enum class WindowOp { create_composer, close, destroy, focus, set_colour_scheme, intercept_close, allow_message_frame };

bool window_op_allowed(WindowOp op, std::string_view label);
// The name used in refusals: "window:create", "window:close", ...
std::string_view window_op_name(WindowOp op);

}  // namespace mervok::shell
