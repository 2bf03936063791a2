#pragma once
// The Engine: every piece of state the back end keeps, built once by the setup hook, handed to
// the shell and never replaced. Each field sits behind its own lock; fields are released in
// reverse order of declaration. Nothing here is written to disk as such: the paths only name
// the files the subsystems read and write.
//
// Fields of subsystems still to come hold the least that works (their paths and empty maps);
// their types live in engine_pending.hpp until each subsystem brings its own.

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "commands/engine_pending.hpp"
#include "commands/guarded.hpp"
#include "engine/core/account_store.hpp"
#include "engine/core/account_hooks.hpp"
#include "engine/core/credential_store.hpp"
#include "engine/imap/session_slots.hpp"
#include "engine/watch/rebuild_watchers.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"
#include "runtime/tls_config.hpp"

namespace mervok {

// Send ids in flight and the stored results of finished sends.
struct SendRegistryState {
  std::set<std::string> in_flight;
  std::map<std::string, SendResultRecord> finished;
};
using SendRegistry = Guarded<SendRegistryState>;

// Draft id → label of the composer window holding it.
using OpenDraftRegistry = Guarded<std::map<std::string, std::string>>;

// Removes every draft held by the window; answers how many were removed.
std::size_t open_drafts_release(OpenDraftRegistry& registry, std::string_view window_label);

using AccountLocks = Guarded<std::map<std::string, std::shared_ptr<runtime::AsyncMutex>>>;

struct MailCache {
  std::filesystem::path dir;
  Guarded<std::map<std::pair<std::string, std::string>, FolderCacheEntry>> folders;  // (account id, folder path)
  FileLock io_lock;
  Guarded<std::map<std::string, std::shared_ptr<std::atomic<bool>>>> history_jobs;  // job id → cancel flag
};

// Where the Engine's files live, all derived from the data folder.
struct EnginePaths {
  std::filesystem::path accounts;
  std::filesystem::path dav_dir;
  std::filesystem::path rules;
  std::filesystem::path rules_state;
  std::filesystem::path rules_history;
  std::filesystem::path rules_runs;
  std::filesystem::path drafts_dir;
  std::filesystem::path mail_cache_dir;
};

// accounts.json in the data folder, everything else beside it. Creates nothing.
EnginePaths engine_paths(const std::filesystem::path& data_dir);

struct Engine {
  // Loads accounts.json now; a load error is kept in `accounts` and never ends the build.
  Engine(const EnginePaths& paths, std::shared_ptr<CredentialStore> credentials, std::shared_ptr<runtime::TlsConfig> tls);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  std::filesystem::path accounts_path;
  AccountStore accounts;
  std::shared_ptr<CredentialStore> credential_store;
  std::shared_ptr<runtime::TlsConfig> tls_config;
  imap::SessionSlots sessions;
  SendRegistry sends;

  // Calendars, contacts and tasks.
  std::filesystem::path dav_dir;
  AccountLocks dav_locks;

  CredentialsCache credentials_cache;
  WatchTasks watch_tasks;
  std::shared_ptr<WatchStatusBoard> watch_status = std::make_shared<WatchStatusBoard>();  // shared with the tasks
  Guarded<std::chrono::milliseconds> watch_retry_unit{std::chrono::milliseconds(kWatchRetryUnit)};
  Guarded<WatchMode> watch_mode{WatchMode::auto_};
  Guarded<std::shared_ptr<MailChangedNotifier>> notifier;  // null until the setup hook sets it

  // Rules.
  std::filesystem::path rules_path;
  std::filesystem::path rules_state_path;
  std::filesystem::path rules_history_path;
  std::filesystem::path rules_runs_path;
  FileLock rules_files_lock;
  AccountLocks rules_account_locks;
  Guarded<std::map<std::string, AutoRunStatusPending>> rules_status;
  std::shared_ptr<Guarded<std::map<std::string, BusyEntryPending>>> rules_busy =
      std::make_shared<Guarded<std::map<std::string, BusyEntryPending>>>();
  Guarded<std::map<std::string, JobPlanPending>> rule_plans;
  Guarded<std::optional<RuleJobPending>> rule_job;

  // Drafts.
  std::filesystem::path drafts_dir;
  OpenDraftRegistry open_drafts;
  FileLock drafts_lock;

  Guarded<std::map<std::string, std::chrono::steady_clock::time_point>> contacts_refresh_started;

  MailCache mail_cache;
};

// Stops every mailbox watcher and starts a fresh set from the Engine's accounts and mode
// (with the watcher command rows). Fails only with the load error of the account list.
runtime::Task<Status> rebuild_watchers(Engine& engine, WatchLimits limits = {});

// The restart after an account change or a wake-up: a rebuild once the notifier is installed,
// its result ignored.
class EngineWatchers final : public WatcherHooks {
 public:
  explicit EngineWatchers(Engine& engine) : engine_(&engine) {}
  runtime::Task<void> restart_watchers() override;

 private:
  Engine* engine_;
};

// True while the single manual rules job scans or applies.
bool rule_job_is_active(Engine& engine);
// Asks a scanning or applying manual job to stop at its next step; otherwise does nothing.
void rule_job_request_cancel(Engine& engine);

}  // namespace mervok
