// Rows of the IMAP commands that read the folder list and test a login: each reads its
// arguments, borrows what it needs of the Engine and runs the body of IMAP access.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/imap/account_imap.hpp"

namespace mervok {
namespace {

// Needs just the account id, and the folder list comes back as a JSON array.
boost::asio::awaitable<CommandAnswer> mail_folders_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto folders = co_await imap::mail_folders(session_context(**engine), std::move(*account_id));
  // Takes the array by value and moves it into the answer, so a long folder list is not copied
  // again.
  co_return answer_from(std::move(folders),
                        [](boost::json::array list) { return boost::json::value(std::move(list)); });
}

// Tests the settings sent with the request. The account id and the password are optional, and the
// row leaves their absence to account_test_imap.
boost::asio::awaitable<CommandAnswer> account_test_imap_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().optional_text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto settings = call.args().record("imap", imap_settings_from_json);
  if (!settings) co_return std::move(settings).error();
  auto password = call.args().optional_text("password");
  if (!password) co_return std::move(password).error();
  // A reference, since the Engine cannot be copied.
  Engine& e = **engine;
  // Passes the accounts, credentials and TLS settings one by one instead of a session context, so
  // the kept sessions are not handed to the test.
  auto tested = co_await imap::account_test_imap(e.accounts.accounts, e.accounts.credentials_cache,
                                                 *e.accounts.credential_store, e.tls_config, std::move(*account_id),
                                                 std::move(*settings), std::move(*password));
  // The alternative of the answer is named outright: an error on failure, JSON null on success.
  if (!tested) co_return CommandAnswer(std::in_place_type<EngineError>, std::move(tested).error());
  co_return CommandAnswer(std::in_place_type<boost::json::value>, nullptr);
}

}  // namespace

// Both handlers are coroutines, so both go through add_async.
void add_imap_command_rows(CommandTable& table) {
  table.add_async("mail_folders", mail_folders_row);
  table.add_async("account_test_imap", account_test_imap_row);
}

}  // namespace mervok
