#include "shell/permissions.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

namespace mervok::shell {
namespace {

constexpr std::string_view kComposerPrefix = "compose-";

// The catalogue's entries sorted by name, so a lookup is a binary search.
const std::array<const CommandSpec*, kCommandCount>& grants_by_name() {
  static const std::array<const CommandSpec*, kCommandCount> sorted = [] {
    std::array<const CommandSpec*, kCommandCount> out{};
    for (std::size_t i = 0; i < kCommandCount; ++i) out[i] = &kCommandCatalogue[i];
    std::sort(out.begin(), out.end(), [](const CommandSpec* a, const CommandSpec* b) { return a->name < b->name; });
    return out;
  }();
  return sorted;
}

}  // namespace

WindowKind window_kind(std::string_view label) {
  if (label == "main") return WindowKind::main;
  if (label.starts_with(kComposerPrefix)) return WindowKind::composer;
  return WindowKind::other;
}

std::span<const CommandGrant> command_grants() { return kCommandCatalogue; }

bool command_allowed(std::string_view command, std::string_view label) {
  const auto& grants = grants_by_name();
  auto it = std::lower_bound(grants.begin(), grants.end(), command,
                             [](const CommandSpec* g, std::string_view name) { return g->name < name; });
  if (it == grants.end() || (*it)->name != command) return false;
  switch (window_kind(label)) {
    case WindowKind::main:
      return (*it)->main;
    case WindowKind::composer:
      return (*it)->compose;
    case WindowKind::other:
      return false;
  }
  return false;
}

std::size_t longest_command_name() {
  std::size_t longest = 0;
  for (const CommandSpec& spec : kCommandCatalogue) longest = std::max(longest, spec.name.size());
  return longest;
}

std::string acl_refusal_text(std::string_view command) {
  // A page may send a name of any length; one longer than every command is never quoted.
  if (command.size() > longest_command_name()) return "Command not allowed by ACL: the name is too long";
  return fmt::format("Command {} not allowed by ACL", command);
}

bool window_op_allowed(WindowOp op, std::string_view label) {
  WindowKind kind = window_kind(label);
  if (kind == WindowKind::other) return false;
  switch (op) {
    case WindowOp::set_colour_scheme:
    case WindowOp::intercept_close:
      return true;
    case WindowOp::create_composer:
    case WindowOp::allow_message_frame:
      return kind == WindowKind::main;
    case WindowOp::close:
    case WindowOp::destroy:
    case WindowOp::focus:
      return kind == WindowKind::composer;
  }
  return false;
}

std::string_view window_op_name(WindowOp op) {
  switch (op) {
    case WindowOp::create_composer:
      return "window:create";
    case WindowOp::close:
      return "window:close";
    case WindowOp::destroy:
      return "window:destroy";
    case WindowOp::focus:
      return "window:focus";
    case WindowOp::set_colour_scheme:
      return "window:set_colour_scheme";
    case WindowOp::intercept_close:
      return "window:intercept_close";
    case WindowOp::allow_message_frame:
      return "window:allow_message_frame";
  }
  return "window:unknown";
}

}  // namespace mervok::shell
