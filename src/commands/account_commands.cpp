// Rows of the account commands: each reads its arguments, borrows what it needs of the Engine
// and runs the account operation, which reaches the other subsystems through the mediator.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/engine_mediator.hpp"
#include "engine/accounts/account_operations.hpp"

namespace mervok {
namespace {

// What one call of an account command borrows of the Engine; lives in the call's frame. The
// context refers to the mediator beside it, so the pair never moves.
struct AccountCall {
  explicit AccountCall(Engine& engine)
      : mediator(engine),
        ctx{engine.accounts.accounts, *engine.accounts.credential_store, engine.accounts.credentials_cache, mediator} {}
  AccountCall(const AccountCall&) = delete;
  AccountCall& operator=(const AccountCall&) = delete;

  EngineMediator mediator;
  AccountCommandContext ctx;
};

boost::json::value account_value(AccountConfig account) { return account_to_value(account); }

// A null password reads as an empty one, which the command answers with "Mot de passe
// manquant." instead of a bare argument error; an absent one is still the shell's error.
JsonResult<std::string> password_or_empty(const boost::json::value& v) {
  if (v.is_null()) return std::string();
  return json_as_text(v);
}

CommandAnswer accounts_list_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  AccountCall account_call(**engine);
  return answer_from(accounts_list(account_call.ctx), [](AccountList list) { return accounts_to_value(list); });
}

CommandAnswer account_set_read_only_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) return std::move(account_id).error();
  auto read_only = call.args().boolean("readOnly");
  if (!read_only) return std::move(read_only).error();
  AccountCall account_call(**engine);
  return answer_from(account_set_read_only(account_call.ctx, *account_id, *read_only), account_value);
}

boost::asio::awaitable<CommandAnswer> account_add_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account = call.args().record("account", new_account_from_json);
  if (!account) co_return std::move(account).error();
  auto password = call.args().record("password", password_or_empty);
  if (!password) co_return std::move(password).error();
  auto smtp_password = call.args().optional_text("smtpPassword");
  if (!smtp_password) co_return std::move(smtp_password).error();
  AccountCall account_call(**engine);
  co_return answer_from(
      co_await account_add(account_call.ctx, std::move(*account), std::move(*password), std::move(*smtp_password)),
      account_value);
}

boost::asio::awaitable<CommandAnswer> account_update_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto account = call.args().record("account", new_account_from_json);
  if (!account) co_return std::move(account).error();
  auto password = call.args().optional_text("password");
  if (!password) co_return std::move(password).error();
  auto smtp_password = call.args().optional_text("smtpPassword");
  if (!smtp_password) co_return std::move(smtp_password).error();
  AccountCall account_call(**engine);
  co_return answer_from(co_await account_update(account_call.ctx, std::move(*account_id), std::move(*account),
                                                std::move(*password), std::move(*smtp_password)),
                        account_value);
}

boost::asio::awaitable<CommandAnswer> account_remove_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  AccountCall account_call(**engine);
  co_return answer_from(co_await account_remove(account_call.ctx, std::move(*account_id)),
                        [](bool both_deleted) { return boost::json::value(both_deleted); });
}

}  // namespace

void add_account_command_rows(CommandTable& table) {
  table.add_sync("accounts_list", accounts_list_row);
  table.add_sync("account_set_read_only", account_set_read_only_row);
  table.add_async("account_add", account_add_row);
  table.add_async("account_update", account_update_row);
  table.add_async("account_remove", account_remove_row);
}

}  // namespace mervok
