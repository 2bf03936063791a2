/*
 * Answers whether the single manual job is running, asks it to stop, and hands an account's
 * re-seeding to the threshold code. Cancelling copies the account ids out under the job's lock and
 * raises their busy flags afterwards, so no thread here holds both locks at once.
 */
#include "engine/rules/rules_state.hpp"

#include "engine/rules/rules_threshold.hpp"

namespace mervok {

bool rule_job_is_active(RulesState& rules) {
  return rules.rule_job.with([](const std::optional<RuleJob>& job) {
    return job && (job->phase == JobPhase::scanning || job->phase == JobPhase::applying);
  });
}

void rule_job_request_cancel(RulesState& rules) {
  auto accounts = rules.rule_job.with([](std::optional<RuleJob>& job) {
    if (!job || (job->phase != JobPhase::scanning && job->phase != JobPhase::applying)) {
      return std::vector<std::pair<std::string, std::string>>{};
    }
    // Raised while the job's lock is held, so the job just found active is the one that gets the
    // flag.
    job->cancel->store(true);
    return job->accounts;
  });
  // The busy map has its own lock, taken after the job's is released, once per account.
  for (const auto& account : accounts) {
    rules.rules_busy->with([&](std::map<std::string, BusyEntry>& busy) {
      auto it = busy.find(account.first);
      if (it != busy.end()) it->second.cancel->store(true);
    });
  }
}

void rules_threshold_reset(RulesState& rules, std::string_view account_id) {
  rules_threshold_reset(RulesStateFile{rules.rules_state_path,
                                       [r = &rules](const std::function<void()>& f) { r->rules_files_lock.with(f); }},
                        account_id);
}

}  // namespace mervok
