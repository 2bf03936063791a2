#pragma once
// One account's mailbox watcher: a task with an IMAP connection of its own (never the
// account's kept session, so IDLE blocks no command), waiting in IDLE on the inbox or asking
// for its status at a fixed interval. It only detects: a change is stamped on the account's
// status and handed to the mail-changed notifier; nothing is fetched, changed or cached.
// Failures are shown on the status and retried after a growing delay, for ever: the task
// ends only when its handle is aborted.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "engine/accounts/account_records.hpp"
#include "engine/imap/session.hpp"
#include "engine/watch/mail_changed_notifier.hpp"
#include "engine/watch/watch_policy.hpp"
#include "engine/watch/watch_status.hpp"
#include "runtime/runtime.hpp"

namespace mervok {

// Everything a watcher task owns; the password, mode and unit never change during its life.
struct WatchTaskSetup {
  AccountConfig account;
  std::string password;
  imap::TlsContextPtr tls;
  std::shared_ptr<MailChangedNotifier> notifier;
  std::shared_ptr<WatchStatusBoard> board;
  WatchTicket ticket;
  WatchMode mode = WatchMode::auto_;
  runtime::Duration unit = kWatchRetryUnit;
  WatchLimits limits = {};
  // The clock of the report pacing and of the gap between two IDLE commands; tests put in
  // their own. The waits themselves run on the runtime's timers.
  std::function<std::chrono::steady_clock::time_point()> steady_now = [] { return std::chrono::steady_clock::now(); };
};

runtime::Task<void> watch_account(WatchTaskSetup setup);

}  // namespace mervok
