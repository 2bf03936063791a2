#include "commands/engine.hpp"

namespace mervok {

std::size_t open_drafts_release(OpenDraftRegistry& registry, std::string_view window_label) {
  return registry.with([&](std::map<std::string, std::string>& drafts) {
    return std::erase_if(drafts, [&](const auto& entry) { return entry.second == window_label; });
  });
}

EnginePaths engine_paths(const std::filesystem::path& data_dir) {
  EnginePaths p;
  p.accounts = data_dir / "accounts.json";
  // Everything else lives in the folder of accounts.json.
  std::filesystem::path base = p.accounts.has_parent_path() ? p.accounts.parent_path() : std::filesystem::path(".");
  p.dav_dir = base / "dav-cache";
  p.rules = base / "rules.json";
  p.rules_state = base / "rules-state.json";
  p.rules_history = base / "rules-history.json";
  p.rules_runs = base / "rules-runs.json";
  p.drafts_dir = base / "drafts";
  p.mail_cache_dir = base / "mail-cache";
  return p;
}

Engine::Engine(const EnginePaths& paths, std::shared_ptr<CredentialStore> credentials,
               std::shared_ptr<runtime::TlsConfig> tls)
    : accounts_path(paths.accounts),
      accounts(paths.accounts),
      credential_store(std::move(credentials)),
      tls_config(std::move(tls)),
      dav_dir(paths.dav_dir),
      rules_path(paths.rules),
      rules_state_path(paths.rules_state),
      rules_history_path(paths.rules_history),
      rules_runs_path(paths.rules_runs),
      drafts_dir(paths.drafts_dir) {
  mail_cache.dir = paths.mail_cache_dir;
}

bool rule_job_is_active(Engine& engine) {
  return engine.rule_job.with([](const std::optional<RuleJobPending>& job) {
    return job && (job->phase == RuleJobPhase::scanning || job->phase == RuleJobPhase::applying);
  });
}

void rule_job_request_cancel(Engine& engine) {
  std::vector<std::string> accounts = engine.rule_job.with([](std::optional<RuleJobPending>& job) {
    if (!job || (job->phase != RuleJobPhase::scanning && job->phase != RuleJobPhase::applying)) {
      return std::vector<std::string>{};
    }
    job->cancel->store(true);
    return job->accounts;
  });
  // The busy map has its own lock, taken after the job's is released.
  engine.rules_busy->with([&](std::map<std::string, BusyEntryPending>& busy) {
    for (const std::string& id : accounts) {
      auto it = busy.find(id);
      if (it != busy.end()) it->second.cancel->store(true);
    }
  });
}

}  // namespace mervok
