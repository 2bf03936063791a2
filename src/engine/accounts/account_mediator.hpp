#pragma once
// The one way the account operations reach the subsystems above them. The accounts library is
// the lowest of the engine, so it cannot call IMAP access, the watchers, the mail cache or the
// rules itself; it tells this interface what happened, and the Engine's implementation fans
// each message out to every subsystem that keeps something of an account, in a fixed order
// (src/commands/engine_mediator.cpp). A new subsystem adds a line there, not a new interface.

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "engine/accounts/account_records.hpp"
#include "util/error.hpp"

namespace mervok {

class AccountMediator {
 public:
  virtual ~AccountMediator() = default;

  // Logs in with these settings and password on a connection of its own (never the kept
  // session), then logs out. The settings are passed as submitted; the connection trims the
  // host and username itself. Failures: auth_failed, network, timeout, tls_certificate, ...
  virtual boost::asio::awaitable<Status> test_imap_login(ImapSettings imap, std::string password) = 0;

  // The account's settings or passwords are about to be used no more: every connection kept
  // for it is closed, once an operation of that account in progress has finished. Never fails.
  virtual boost::asio::awaitable<void> account_disconnect(std::string account_id) = 0;

  // The account was added or saved with new settings or passwords: work that runs for every
  // account (the watchers) starts again from the saved list. Never fails.
  virtual boost::asio::awaitable<void> account_changed(std::string account_id) = 0;

  // The account left read-only mode. Called inside a synchronous command on the main thread,
  // so it does only short work (a small file). Never fails.
  virtual void account_writable(std::string_view account_id) = 0;

  // The account is gone from the saved list: what the subsystems keep of it is dropped, and
  // the work that runs for every account starts again without it. Never fails.
  virtual boost::asio::awaitable<void> account_removed(std::string account_id) = 0;
};

}  // namespace mervok
