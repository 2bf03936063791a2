// Rows of the portable rules file commands: the import's preview of a file's rules for one
// account.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/rules/rules_import.hpp"

namespace mervok {
namespace {

boost::asio::awaitable<CommandAnswer> rules_import_preview_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto content = call.args().text("content");
  if (!content) co_return std::move(content).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  ImportPreviewContext ctx{(*engine)->rules, session_context(**engine)};
  auto preview = co_await rules_import_preview(ctx, std::move(*content), std::move(*account_id));
  co_return answer_from(std::move(preview), [](boost::json::object o) { return boost::json::value(std::move(o)); });
}

}  // namespace

void add_rules_exchange_command_rows(CommandTable& table) {
  table.add_async("rules_import_preview", rules_import_preview_row);
}

}  // namespace mervok
