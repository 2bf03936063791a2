#pragma once
// The Engine's side of the account mediator: each message of the account operations goes to
// every subsystem that keeps something of an account. The order is fixed: the subsystems that
// hold the account's data or connections first, lowest first, and the restart of the work that
// runs for every account (the watchers) last, so the fresh watchers see all the rest done.

#include "commands/engine.hpp"
#include "engine/accounts/account_mediator.hpp"
#include "engine/imap/account_imap.hpp"

namespace mervok {

class EngineMediator final : public AccountMediator {
 public:
  explicit EngineMediator(Engine& engine);
  EngineMediator(const EngineMediator&) = delete;
  EngineMediator& operator=(const EngineMediator&) = delete;

  boost::asio::awaitable<Status> test_imap_login(ImapSettings imap, std::string password) override;
  boost::asio::awaitable<void> account_disconnect(std::string account_id) override;
  boost::asio::awaitable<void> account_changed(std::string account_id) override;
  void account_writable(std::string_view account_id) override;
  boost::asio::awaitable<void> account_removed(std::string account_id) override;

 private:
  Engine& engine_;
  imap::ImapAccountHooksImpl imap_;
  // Rebuilt after every change, once the mail-changed notifier is installed.
  EngineWatchers watchers_;
};

}  // namespace mervok
