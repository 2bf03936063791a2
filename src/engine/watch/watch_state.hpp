#pragma once
// What the Engine keeps for the mailbox watchers: the running tasks, their statuses, the
// chosen mode and time unit, and the notifier they report new mail to.

#include <chrono>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "engine/accounts/accounts_state.hpp"
#include "engine/watch/mail_changed_notifier.hpp"
#include "engine/watch/rebuild_watchers.hpp"
#include "engine/watch/watch_policy.hpp"
#include "engine/watch/watch_status.hpp"
#include "util/guarded.hpp"

namespace mervok {

struct WatchState {
  WatchTasks watch_tasks;
  std::shared_ptr<WatchStatusBoard> watch_status = std::make_shared<WatchStatusBoard>();  // shared with the tasks
  Guarded<std::chrono::milliseconds> watch_retry_unit{std::chrono::milliseconds(kWatchRetryUnit)};
  Guarded<WatchMode> watch_mode{WatchMode::auto_};
  Guarded<std::shared_ptr<MailChangedNotifier>> notifier;  // null until the setup hook sets it
};

// What a rebuild borrows of the watchers' own state and of the accounts; each function reads
// one field under that field's lock when the rebuild asks.
inline WatchersContext watchers_context(WatchState& watch, AccountsState& accounts, imap::TlsContextPtr tls,
                                        WatchLimits limits = {}) {
  return WatchersContext{accounts.accounts,
                         accounts.credential_store.get(),
                         accounts.credentials_cache,
                         std::move(tls),
                         watch.watch_tasks,
                         watch.watch_status,
                         [w = &watch] { return w->notifier.copy(); },
                         [w = &watch] { return w->watch_mode.copy(); },
                         [w = &watch] { return runtime::Duration(w->watch_retry_unit.copy()); },
                         limits};
}

// The restart after an account change or a wake-up.
class WatcherHooks {
 public:
  virtual ~WatcherHooks() = default;

  // Stops every mailbox watcher and starts them again from the current account list, when the
  // mail-changed notifier is installed. Its result is not the caller's business.
  virtual boost::asio::awaitable<void> restart_watchers() = 0;
};

}  // namespace mervok
