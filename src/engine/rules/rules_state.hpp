#pragma once
// What the Engine keeps for the message rules: where their files live, the locks that
// serialise them, and the records of the automatic passes and of the single manual job.
//

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "engine/rules/rule_job_types.hpp"
#include "runtime/account_locks.hpp"
#include "util/guarded.hpp"

namespace mervok {

// What the last automatic pass of an account did; in memory only.
struct AutoRunStatus {
  std::optional<std::string> checked_at;        // end of the last pass
  std::optional<std::string> last_activity_at;  // end of the last pass that scanned a message
  std::uint64_t scanned = 0;                    // the counts of that pass
  std::uint64_t applied = 0;
  std::uint64_t failed = 0;
  std::optional<std::string> last_error;
  friend bool operator==(const AutoRunStatus&, const AutoRunStatus&) = default;
};

// The message whose fetch the server refused in an account's last pass, which ended there; the
// next pass that meets the same refusal counts it as the rule's failure and goes on, so one
// damaged message cannot stop an account's sorting for good.
struct RefusedMessage {
  std::uint32_t uid_validity = 0;
  std::uint32_t uid = 0;
  friend bool operator==(const RefusedMessage&, const RefusedMessage&) = default;
};

// Account id to the manual activity on it.
using BusyMap = Guarded<std::map<std::string, BusyEntry>>;

struct RulesPaths {
  std::filesystem::path rules;          // rules.json
  std::filesystem::path rules_state;    // rules-state.json
  std::filesystem::path rules_history;  // rules-history.json
  std::filesystem::path rules_runs;     // rules-runs.json
};

struct RulesState {
  explicit RulesState(const RulesPaths& paths)
      : rules_path(paths.rules),
        rules_state_path(paths.rules_state),
        rules_history_path(paths.rules_history),
        rules_runs_path(paths.rules_runs) {}
  RulesState(const RulesState&) = delete;
  RulesState& operator=(const RulesState&) = delete;

  std::filesystem::path rules_path;
  std::filesystem::path rules_state_path;
  std::filesystem::path rules_history_path;
  std::filesystem::path rules_runs_path;
  FileLock rules_files_lock;         // every read-modify-write of the four files
  AccountLocks rules_account_locks;  // one rule run per account at a time
  Guarded<std::map<std::string, AutoRunStatus>> rules_status;
  Guarded<std::map<std::string, RefusedMessage>> rules_refused;  // by account
  Guarded<std::optional<RuleJob>> rule_job;                      // the single manual job; taken before the two below
  std::shared_ptr<BusyMap> rules_busy = std::make_shared<BusyMap>();  // shared with every BusyGuard
  Guarded<std::map<std::string, StoredPlan>> rule_plans;              // by account id
  // The clock of the plans' age; tests put in their own.
  std::function<std::chrono::steady_clock::time_point()> steady_now = [] { return std::chrono::steady_clock::now(); };
};

// True while the single manual rules job scans or applies.
bool rule_job_is_active(RulesState& rules);
// Asks a scanning or applying manual job to stop at its next step: the job's flag, then each of
// its accounts' busy flags, one lock after the other. Otherwise does nothing; emits nothing.
void rule_job_request_cancel(RulesState& rules);

// Re-seeds the account's automatic pass (see rules_threshold.hpp), under the files lock.
void rules_threshold_reset(RulesState& rules, std::string_view account_id);

}  // namespace mervok
