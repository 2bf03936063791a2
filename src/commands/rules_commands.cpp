// Rows of the rules commands: the list, its save, and what the automatic pass did.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/rules/rules_store.hpp"

namespace mervok {
namespace {

CommandAnswer rules_list_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  return answer_from(rules_load((*engine)->rules),
                     [](const std::vector<Rule>& rules) { return rules_to_value(rules); });
}

CommandAnswer rules_save_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  auto rules = call.args().record("rules", rules_from_value);
  if (!rules) return std::move(rules).error();
  return answer_from(rules_save_all((*engine)->rules, std::move(*rules)),
                     [](const std::vector<Rule>& saved) { return rules_to_value(saved); });
}

}  // namespace

void add_rules_command_rows(CommandTable& table) {
  table.add_sync("rules_list", rules_list_row);
  table.add_sync("rules_save", rules_save_row);
}

}  // namespace mervok
