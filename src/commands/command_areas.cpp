#include "commands/command_table.hpp"

// One line per file src/commands/<area>_commands.cpp, written by the build.
#define MERVOK_COMMAND_AREA(area) void add_##area##_command_rows(CommandTable& table);
namespace mervok {
#include "commands/command_areas.inc"
}  // namespace mervok
#undef MERVOK_COMMAND_AREA

namespace mervok {

std::unique_ptr<CommandTable> command_table_build() {
  auto table = std::make_unique<CommandTable>();
#define MERVOK_COMMAND_AREA(area) add_##area##_command_rows(*table);
#include "commands/command_areas.inc"
#undef MERVOK_COMMAND_AREA
  return table;
}

}  // namespace mervok
