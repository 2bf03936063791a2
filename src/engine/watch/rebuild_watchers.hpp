#pragma once
// Starting and stopping the mailbox watchers. They are never patched: any change of mode,
// account or clock stops every watcher task and starts a fresh set from the current
// accounts, passwords and mode.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/accounts/account_store.hpp"
#include "engine/accounts/credential_store.hpp"
#include "engine/watch/mail_changed_notifier.hpp"
#include "engine/watch/watch_policy.hpp"
#include "engine/watch/watch_status.hpp"
#include "engine/watch/watcher.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"
#include "util/error.hpp"

namespace mervok {

// Starts a task on the worker pool and answers its handle.
using WatchSpawner = std::function<runtime::TaskHandle(runtime::Task<void>)>;

// The running watcher of each account, and how to start one.
class WatchTasks {
 public:
  // Set once by the setup hook, before anything rebuilds; until then nothing can be started.
  void set_spawner(WatchSpawner spawner);
  bool can_spawn() const;
  runtime::TaskHandle spawn(runtime::Task<void> task) const;

  // Takes every handle out and aborts each task.
  void abort_all();
  // Keeps the handle of the account's task; one already kept is replaced and its task aborted.
  void store(std::string account_id, runtime::TaskHandle handle);
  std::size_t size() const;
  bool contains(const std::string& account_id) const;

  // Held for a whole rebuild, so that two rebuilds one after the other leave one round of
  // tasks and statuses, never a mix of both.
  runtime::AsyncMutex& rebuild_lock() { return rebuild_lock_; }

 private:
  mutable std::mutex mutex_;
  WatchSpawner spawner_;                              // under mutex_
  std::map<std::string, runtime::TaskHandle> tasks_;  // under mutex_
  runtime::AsyncMutex rebuild_lock_;
};

// What a rebuild borrows; each function reads one field of the Engine under that field's lock.
struct WatchersContext {
  const AccountStore& accounts;
  CredentialStore* credentials;  // none: no password can be read, so no account is watched
  CredentialsCache& credentials_cache;
  imap::TlsContextPtr tls;
  WatchTasks& tasks;
  std::shared_ptr<WatchStatusBoard> status;
  std::function<std::shared_ptr<MailChangedNotifier>()> notifier;
  std::function<WatchMode()> mode;
  std::function<runtime::Duration()> unit;
  WatchLimits limits = {};
};

// Stops every watcher, clears every status, then (when the notifier is installed) gives each
// account whose password can be read a status and, unless the mode is manual, a task. Fails
// only with the load error of the account list; the old watchers stay stopped then.
runtime::Task<Status> rebuild_watchers(WatchersContext ctx);

}  // namespace mervok
