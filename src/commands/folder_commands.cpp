// Rows of the commands that change or inspect an account's folder tree: each reads its
// arguments, borrows the IMAP sessions, the mail cache and the rules of the Engine and runs the
// body of the folder commands.

#include "engine/folders/folder_commands.hpp"
#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/folders/folder_details.hpp"
#include "engine/imap/folder_access.hpp"

namespace mervok {
namespace {

// Built anew for each command from the live Engine, so a row keeps no context between calls. The
// cache and the rules go along with the sessions because the folder operations are handed all
// three.
folders::FoldersContext folders_context(Engine& engine) {
  return folders::FoldersContext{session_context(engine), engine.mail_cache, engine.rules};
}

// Gives the create, rename and delete rows one shared converter with the plain function shape that
// answer_from takes.
boost::json::value op_result_value(const folders::FolderOpResult& result) {
  return folders::folder_op_result_to_json(result);
}

// Reads the arguments one at a time and ends at the first that fails, so a bad request returns its
// error before the folder operation starts. The rows below follow the same pattern.
boost::asio::awaitable<CommandAnswer> folder_create_row(CommandContext& call) {
  // The result wraps a pointer to the Engine: the test covers a failed lookup, and the double
  // dereference further down goes through the result and then the pointer.
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto parent = call.args().optional_text("parent");
  // Tests whether reading the argument failed. What a left-out parent means is decided in
  // folder_create, not here.
  if (!parent) co_return std::move(parent).error();
  auto name = call.args().text("name");
  if (!name) co_return std::move(name).error();
  // The strings are moved because the row has no further use for them. The row stays suspended
  // until the operation ends, then turns its result into the answer.
  auto created = co_await folders::folder_create(folders_context(**engine), std::move(*account_id), std::move(*parent),
                                                 std::move(*name));
  co_return answer_from(std::move(created), op_result_value);
}

// Takes the folder's path and the new name as separate arguments and passes both on unjoined; the
// row builds no path itself.
boost::asio::awaitable<CommandAnswer> folder_rename_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto path = call.args().text("path");
  if (!path) co_return std::move(path).error();
  auto name = call.args().text("name");
  if (!name) co_return std::move(name).error();
  auto renamed = co_await folders::folder_rename(folders_context(**engine), std::move(*account_id), std::move(*path),
                                                 std::move(*name));
  co_return answer_from(std::move(renamed), op_result_value);
}

// Needs confirmedMessages as well as the path. The row does not compare the count with anything:
// it hands the number to folder_delete, and a request without a readable count ends before the
// delete is called.
boost::asio::awaitable<CommandAnswer> folder_delete_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto path = call.args().text("path");
  if (!path) co_return std::move(path).error();
  auto confirmed = call.args().u32("confirmedMessages");
  if (!confirmed) co_return std::move(confirmed).error();
  auto deleted =
      co_await folders::folder_delete(folders_context(**engine), std::move(*account_id), std::move(*path), *confirmed);
  co_return answer_from(std::move(deleted), op_result_value);
}

boost::asio::awaitable<CommandAnswer> folder_details_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto path = call.args().text("path");
  if (!path) co_return std::move(path).error();
  auto details = co_await folders::folder_details(folders_context(**engine), std::move(*account_id), std::move(*path));
  // Wraps the converter's output in a boost::json::value explicitly, so the lambda's return type
  // is the one the answer holds.
  co_return answer_from(std::move(details), [](const folders::FolderDetails& d) {
    return boost::json::value(folders::folder_details_to_json(d));
  });
}

// Differs from the rows above in two ways: the folder arrives under the key "folder" instead of
// "path", and the operation gets the session context alone, without the mail cache or the rules.
boost::asio::awaitable<CommandAnswer> mail_folder_access_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto folder = call.args().text("folder");
  if (!folder) co_return std::move(folder).error();
  auto access = co_await imap::folder_access(session_context(**engine), std::move(*account_id), std::move(*folder));
  co_return answer_from(std::move(access),
                        [](const imap::FolderAccess& a) { return boost::json::value(imap::folder_access_to_json(a)); });
}

}  // namespace

// The strings are the names callers use, so changing one breaks its callers even though the code
// still builds. The handlers return awaitables, hence add_async.
void add_folder_command_rows(CommandTable& table) {
  table.add_async("folder_create", folder_create_row);
  table.add_async("folder_rename", folder_rename_row);
  table.add_async("folder_delete", folder_delete_row);
  table.add_async("folder_details", folder_details_row);
  table.add_async("mail_folder_access", mail_folder_access_row);
}

}  // namespace mervok
