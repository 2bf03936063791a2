#pragma once
// What the account commands need from the subsystems above them: the IMAP login test and the
// kept session (IMAP access), the mailbox watchers, and the in-memory mail cache. The commands
// only see these interfaces, so that they can be built and tested below those subsystems.

#include <functional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "engine/core/account_records.hpp"
#include "util/error.hpp"

namespace mervok {

class ImapAccountHooks {
 public:
  virtual ~ImapAccountHooks() = default;

  // Logs in with these settings and password on a connection of its own (never the kept
  // session), then logs out. The settings are passed as submitted; the connection trims the
  // host and username itself. Failures: auth_failed, network, timeout, tls_certificate, ...
  virtual boost::asio::awaitable<Status> test_login(ImapSettings imap, std::string password) = 0;

  // Takes the account's kept session out of its slot, waiting for an IMAP operation of that
  // account in progress to finish, and logs it out (at most 5 s). Never fails.
  virtual boost::asio::awaitable<void> close_session(std::string account_id) = 0;
};

class WatcherHooks {
 public:
  virtual ~WatcherHooks() = default;

  // Stops every mailbox watcher and starts them again from the current account list, when the
  // mail-changed notifier is installed. Its result is not the command's business.
  virtual boost::asio::awaitable<void> restart_watchers() = 0;
};

class MailCacheHooks {
 public:
  virtual ~MailCacheHooks() = default;

  // Drops every cached folder of the account from memory, then runs `delete_files` while no
  // cache file is being written.
  virtual void forget_account(std::string_view account_id, const std::function<void()>& delete_files) = 0;
};

// Until the watchers exist there is nothing to restart.
class NoWatchers final : public WatcherHooks {
 public:
  boost::asio::awaitable<void> restart_watchers() override { co_return; }
};

// Until the mail cache keeps folders in memory, forgetting an account only deletes its files.
class NoMailCacheMemory final : public MailCacheHooks {
 public:
  void forget_account(std::string_view, const std::function<void()>& delete_files) override { delete_files(); }
};

}  // namespace mervok
