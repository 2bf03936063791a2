#pragma once
// The Engine: every piece of state the back end keeps, built once by the setup hook, handed to
// the shell and never replaced. It holds one member per subsystem, each of a state type that
// subsystem defines, in the order the subsystems depend on one another; members are released
// in reverse order. Each field inside sits behind its own lock (util/guarded.hpp), and a lock
// that cannot be taken ends the program. Nothing here is written to disk as such: the paths
// only name the files the subsystems read and write.
//
// Adding a subsystem: its library defines its state type, the Engine gains one member below
// (with what it depends on), its rows go in src/commands/<area>_commands.cpp, and the account
// mediator (engine_mediator.cpp) gains a line where the subsystem keeps something of an
// account.

#include <filesystem>
#include <memory>

#include "engine/accounts/accounts_state.hpp"
#include "engine/dav/dav_state.hpp"
#include "engine/drafts/drafts_state.hpp"
#include "engine/imap/imap_state.hpp"
#include "engine/mail/mail_cache.hpp"
#include "engine/rules/rules_pass.hpp"
#include "engine/rules/rules_state.hpp"
#include "engine/send/send_registry.hpp"
#include "engine/watch/watch_state.hpp"
#include "runtime/runtime.hpp"
#include "runtime/tls_config.hpp"

namespace mervok {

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
  Engine(const EnginePaths& paths, std::shared_ptr<CredentialStore> credentials,
         std::shared_ptr<runtime::TlsConfig> tls);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  AccountsState accounts;                          // depends on: nothing (accounts.json, the keychain)
  std::shared_ptr<runtime::TlsConfig> tls_config;  // depends on: nothing; every client below shares it
  imap::ImapState imap;                            // depends on: accounts, tls_config
  WatchState watch;                                // depends on: accounts, imap (its connections), tls_config
  mail::MailCache mail_cache;                      // depends on: accounts, imap
  send::SendRegistry sends;                        // depends on: accounts, tls_config, imap (the Sent copy)
  DraftsState drafts;                              // depends on: accounts, sends
  RulesState rules;                                // depends on: accounts, imap, mail_cache
  dav::DavState dav;                               // depends on: accounts, tls_config
};

// What the session-reuse rule borrows of the Engine for one IMAP operation.
imap::SessionContext session_context(Engine& engine);

// The automatic rules pass over the account's new inbox mail, with its status and journal
// lines (with the rules command rows).
runtime::Task<Result<RunOutcome>> rules_run_account(Engine& engine, std::string account_id,
                                                    RulesPassLimits limits = {});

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

}  // namespace mervok
