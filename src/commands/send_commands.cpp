// Rows of the sending commands: each reads its arguments, borrows what it needs of the Engine
// and runs the body of the sending subsystem.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/send/account_smtp.hpp"
#include "engine/send/send_message.hpp"

namespace mervok {
namespace {

// The account id and the password may be absent, while the SMTP settings and the IMAP username are
// required. The test can thus run on settings typed in a form, with the credential sources there
// for what was not given.
boost::asio::awaitable<CommandAnswer> account_test_smtp_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().optional_text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto settings = call.args().record("smtp", smtp_settings_from_json);
  if (!settings) co_return std::move(settings).error();
  auto imap_user_name = call.args().text("imapUsername");
  if (!imap_user_name) co_return std::move(imap_user_name).error();
  auto password = call.args().optional_text("password");
  if (!password) co_return std::move(password).error();
  Engine& e = **engine;
  // The Engine holds the credential store through a pointer, which is dereferenced here, so a
  // store must be in place before this command runs.
  smtp::CredentialSources sources{e.accounts.accounts, e.accounts.credentials_cache, *e.accounts.credential_store};
  auto tested = co_await send::account_test_smtp(sources, e.tls_config, std::move(*account_id), std::move(*settings),
                                                 std::move(*imap_user_name), std::move(*password));
  // The value on success is already JSON, so both outcomes are put in the answer by naming the
  // alternative, with no converter.
  if (!tested) co_return CommandAnswer(std::in_place_type<EngineError>, std::move(tested).error());
  co_return CommandAnswer(std::in_place_type<boost::json::value>, std::move(*tested));
}

boost::asio::awaitable<CommandAnswer> mail_send_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  // The whole message is read and checked for shape before the sending starts. A malformed one
  // ends the row with nothing sent.
  auto message = call.args().record("message", send::outgoing_message_from_json);
  if (!message) co_return std::move(message).error();
  Engine& e = **engine;
  // The context carries the Engine's own record of sends rather than a fresh one, so successive
  // calls of this command share it. It lives in this frame until the send has finished.
  send::SendContext ctx{session_context(e), e.sends};
  auto sent = co_await send::send_message(ctx, std::move(*account_id), std::move(*message));
  if (!sent) co_return CommandAnswer(std::in_place_type<EngineError>, std::move(sent).error());
  co_return CommandAnswer(std::in_place_type<boost::json::value>, send::send_result_to_json(*sent));
}

}  // namespace

void add_send_command_rows(CommandTable& table) {
  table.add_async("account_test_smtp", account_test_smtp_row);
  table.add_async("mail_send", mail_send_row);
}

}  // namespace mervok
