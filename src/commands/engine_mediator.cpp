#include "commands/engine_mediator.hpp"

#include "engine/dav/contacts_snapshot.hpp"

namespace mervok {

EngineMediator::EngineMediator(Engine& engine)
    : engine_(engine), imap_(engine.imap.sessions, engine.tls_config), watchers_(engine) {}

boost::asio::awaitable<Status> EngineMediator::test_imap_login(ImapSettings imap, std::string password) {
  co_return co_await imap_.test_login(std::move(imap), std::move(password));
}

boost::asio::awaitable<void> EngineMediator::account_disconnect(std::string account_id) {
  // 1. IMAP access: the kept session.
  co_await imap_.close_session(std::move(account_id));
}

boost::asio::awaitable<void> EngineMediator::account_changed(std::string) {
  // 1. The watchers: a fresh set from the saved list and passwords.
  co_await watchers_.restart_watchers();
}

void EngineMediator::account_writable(std::string_view account_id) {
  // 1. The rules: the automatic pass re-seeds, so mail that came while read-only is not new.
  rules_threshold_reset(engine_.rules, account_id);
}

boost::asio::awaitable<void> EngineMediator::account_removed(std::string account_id) {
  // 1. The mail cache: the folders in memory and the account's cache files.
  mail::mail_cache_forget_account(engine_.mail_cache, account_id);
  // 2. The contacts answer kept for the composer.
  dav::contacts_answer_forget(engine_.dav, account_id);
  // 3. The watchers: a fresh set without the account.
  co_await watchers_.restart_watchers();
}

}  // namespace mervok
