#include "commands/command_catalogue.hpp"

#include <algorithm>

namespace mervok {

constexpr std::array<CommandSpec, kCommandCount> kCommandCatalogue = {{
#include "commands/command_catalogue.inc"
}};

// A file with fewer entries leaves the last ones empty; one with more does not compile.
static_assert(!kCommandCatalogue.back().name.empty(), "command_catalogue.json lists fewer commands than kCommandCount");

const CommandSpec* command_spec(std::string_view name) {
  auto it = std::find_if(kCommandCatalogue.begin(), kCommandCatalogue.end(),
                         [&](const CommandSpec& spec) { return spec.name == name; });
  return it == kCommandCatalogue.end() ? nullptr : &*it;
}

std::optional<CommandKind> command_kind(std::string_view name) {
  const CommandSpec* spec = command_spec(name);
  if (spec == nullptr) return std::nullopt;
  return spec->kind;
}

}  // namespace mervok
