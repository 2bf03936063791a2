// Rows of the portable rules file commands: what an export of the chosen rules would hold, its
// save through the native dialog, the
// import's preview of a file's rules for one
// account, and its commit adding the chosen ones as disabled rules of that account.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/rules/rules_export.hpp"
#include "engine/rules/rules_import.hpp"

namespace mervok {
namespace {

// The front end sends the text of the file, not a path, so this row reads nothing from disk
// itself. Arguments are read one by one and the first that fails is the answer.
boost::asio::awaitable<CommandAnswer> rules_import_preview_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto content = call.args().text("content");
  if (!content) co_return std::move(content).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  // The context is a local passed by name, so it has to outlive the awaited call. It does, because
  // it lives in this coroutine's frame.
  ImportPreviewContext ctx{(*engine)->rules, session_context(**engine)};
  auto preview = co_await rules_import_preview(ctx, std::move(*content), std::move(*account_id));
  co_return answer_from(std::move(preview), [](boost::json::object o) { return boost::json::value(std::move(o)); });
}

// The commit takes the whole content again beside the selections, because the preview row keeps
// nothing between the two commands. The selections are therefore applied to the content sent here,
// and it should be the same text the user previewed.
boost::asio::awaitable<CommandAnswer> rules_import_commit_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto content = call.args().text("content");
  if (!content) co_return std::move(content).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto selections = call.args().record("selections", import_selections_from_value);
  if (!selections) co_return std::move(selections).error();
  ImportCommitContext ctx{(*engine)->rules, session_context(**engine)};
  auto result = co_await rules_import_commit(ctx, std::move(*content), std::move(*account_id), std::move(*selections));
  co_return answer_from(std::move(result), [](boost::json::object o) { return boost::json::value(std::move(o)); });
}

boost::asio::awaitable<CommandAnswer> rules_export_prepare_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  // The rule ids may be left out. The error branch below is for a value that cannot be read, while
  // an absent one travels on as an empty optional.
  auto ids = call.args().optional<std::vector<std::string>>("ruleIds");
  if (!ids) co_return std::move(ids).error();
  ExportServices services{(*engine)->rules, session_context(**engine)};
  auto prepared = co_await rules_export_prepare(services, std::move(*ids));
  co_return answer_from(std::move(prepared), [](boost::json::object o) { return boost::json::value(std::move(o)); });
}

// The order is build, ask, write. An export that cannot be built fails before a dialog opens, and
// nothing is written until the user has picked a path.
boost::asio::awaitable<CommandAnswer> rules_export_save_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto ids = call.args().optional<std::vector<std::string>>("ruleIds");
  if (!ids) co_return std::move(ids).error();
  auto exclude_personal = call.args().boolean("excludePersonal");
  if (!exclude_personal) co_return std::move(exclude_personal).error();
  ExportServices services{(*engine)->rules, session_context(**engine)};
  auto file = co_await rules_export_build(services, std::move(*ids), *exclude_personal);
  if (!file) co_return std::move(file).error();
  // The built file supplies the suggested name here and its text after the dialog, so it must stay
  // alive across the await.
  CommandHost::SaveFileRequest request{file->default_name, "Règles Mervok", "*.json"};
  auto chosen = co_await call.host().save_file_dialog(std::move(request));
  // No chosen path is a success with JSON null, not an error. The front end can tell the outcomes
  // apart: null for no file, a string for the path written, an error for a failed build or write.
  // Naming the variant's alternative makes the nullptr a JSON value.
  if (!chosen) co_return CommandAnswer(std::in_place_type<boost::json::value>, nullptr);
  if (auto written = rules_export_write(*chosen, file->text); !written) co_return std::move(written).error();
  co_return CommandAnswer(std::in_place_type<boost::json::value>, chosen->string());
}

}  // namespace

// This body shows nothing and returns no path at once. With it the export row takes its no-path
// branch: it answers null and writes no file.
boost::asio::awaitable<std::optional<std::filesystem::path>> CommandHost::save_file_dialog(SaveFileRequest) {
  co_return std::nullopt;
}

// Each of these rows awaits engine work or the dialog, so all are added as async.
void add_rules_exchange_command_rows(CommandTable& table) {
  table.add_async("rules_export_prepare", rules_export_prepare_row);
  table.add_async("rules_export_save", rules_export_save_row);
  table.add_async("rules_import_preview", rules_import_preview_row);
  table.add_async("rules_import_commit", rules_import_commit_row);
}

}  // namespace mervok
