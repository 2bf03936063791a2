// Rows of the rules commands: the list and its save, the automatic pass run on request, what
// it did (status and history), and the Engine's side of the pass.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/rules/rules_history.hpp"
#include "engine/rules/rules_status.hpp"
#include "engine/rules/rules_store.hpp"

namespace mervok {

// Overload for callers that hold an Engine: it gathers the rules, the accounts, the sessions, the
// mail cache and the limits into a context and hands over to the overload that takes that context.
// The context is a local of this coroutine, so it stays alive until the awaited pass has finished.
runtime::Task<Result<RunOutcome>> rules_run_account(Engine& engine, std::string account_id, RulesPassLimits limits) {
  RulesPassContext ctx{engine.rules, engine.accounts.accounts, session_context(engine), engine.mail_cache, limits};
  auto running = mervok::rules_run_account(ctx, std::move(account_id));
  co_return co_await std::move(running);
}

namespace {

CommandAnswer rules_list_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  return answer_from(rules_load((*engine)->rules),
                     [](const std::vector<Rule>& rules) { return rules_to_value(rules); });
}

// The answer is built from the list rules_save_all returns, not from the submitted one, which has
// been moved into that call.
CommandAnswer rules_save_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  // A "rules" argument that cannot be read ends the row here, before the save is called, so the
  // stored rules stay as they were.
  auto rules = call.args().record("rules", rules_from_value);
  if (!rules) return std::move(rules).error();
  return answer_from(rules_save_all((*engine)->rules, std::move(*rules)),
                     [](const std::vector<Rule>& saved) { return rules_to_value(saved); });
}

boost::asio::awaitable<CommandAnswer> rules_run_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  // Two arguments pick the Engine overload above and leave the limits at their default. The id is
  // not looked up in this row, so an unknown account is left to the pass to answer.
  auto running = rules_run_account(**engine, std::move(*account_id));
  auto outcome = co_await std::move(running);
  co_return answer_from(std::move(outcome), [](const RunOutcome& o) { return run_outcome_to_value(o); });
}

CommandAnswer rules_status_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  // rules_status already yields JSON, so the converter hands it through unchanged.
  return answer_from(rules_status((*engine)->rules, (*engine)->accounts.accounts),
                     [](boost::json::value v) { return v; });
}

CommandAnswer rules_history_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  // The history goes straight to its converter without answer_from: after the engine check this
  // row has no error branch.
  return history_to_value(rules_history((*engine)->rules));
}

CommandAnswer rules_history_clear_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  return answer_from(rules_history_clear((*engine)->rules));
}

}  // namespace

// Only the row that awaits the pass is added as async. The others return a plain CommandAnswer and
// finish within the call.
void add_rules_command_rows(CommandTable& table) {
  table.add_sync("rules_list", rules_list_row);
  table.add_sync("rules_save", rules_save_row);
  table.add_async("rules_run", rules_run_row);
  table.add_sync("rules_status", rules_status_row);
  table.add_sync("rules_history", rules_history_row);
  table.add_sync("rules_history_clear", rules_history_clear_row);
}

}  // namespace mervok
