/*
 * Derives the Engine's file locations from one data folder, builds the Engine from them, and
 * gathers the accounts, credentials, sessions and TLS settings an IMAP operation borrows. The
 * paths must be ready before the constructor runs.
 */
#include "commands/engine.hpp"

#include <system_error>

#include "util/file_key.hpp"

namespace mervok {

EnginePaths engine_paths(const std::filesystem::path& data_dir) {
  EnginePaths p;
  p.accounts = data_dir / "accounts.json";
  // Everything else lives in the folder of accounts.json.
  std::filesystem::path base = p.accounts.has_parent_path() ? p.accounts.parent_path() : std::filesystem::path(".");
  // With an empty data_dir, accounts is the bare name "accounts.json", which has no parent, so
  // base is "." and this becomes "./dav-cache".
  p.dav_dir = base / "dav-cache";
  p.rules = base / "rules.json";
  p.rules_state = base / "rules-state.json";
  p.rules_history = base / "rules-history.json";
  p.rules_runs = base / "rules-runs.json";
  p.drafts_dir = base / "drafts";
  p.mail_cache_dir = base / "mail-cache";
  return p;
}

// Members are initialized in their declaration order in the struct, whatever the order here; imap,
// watch and sends are default-initialized.
Engine::Engine(const EnginePaths& paths, std::shared_ptr<CredentialStore> credentials,
               std::shared_ptr<runtime::TlsConfig> tls)
    : accounts(paths.accounts, std::move(credentials)),
      tls_config(std::move(tls)),
      mail_cache(paths.mail_cache_dir),
      drafts(paths.drafts_dir),
      rules(RulesPaths{paths.rules, paths.rules_state, paths.rules_history, paths.rules_runs}),
      dav(paths.dav_dir) {}

// Dereferences the credential store, so the Engine must hold one before the first call.
imap::SessionContext session_context(Engine& engine) {
  return imap::SessionContext{engine.accounts.accounts, engine.accounts.credentials_cache,
                              *engine.accounts.credential_store, engine.imap.sessions, engine.tls_config};
}

}  // namespace mervok
