#pragma once
// The apply of a manual rules job: the plans the user confirmed, carried out account after
// account in chunks of 25 messages under the account's rule-run lock, after checking that
// INBOX was not renumbered since the scan. Each account leaves one report (rules_runs.hpp),
// its history entries and its handled marks; when every account is through, the automatic
// pass runs once for each of them.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/rules/rule_job.hpp"

namespace mervok {

inline constexpr std::size_t kApplyChunk = 25;
// A plan this old (whole seconds since its scan) is no longer applied.
inline constexpr std::chrono::seconds kPlanMaxAge{1800};

// One accepted plan of an apply.
struct RunEntry {
  std::string run_id;
  JobPlan plan;
  BusyGuard guard;  // activity "apply"
};

// Checks the job and its plans under one hold of the job slot and starts the apply; the
// refusals are answered, and the job is then left as it was.
Status rules_job_apply(const RuleJobContext& ctx, const std::string& job_id);

runtime::Task<void> rule_job_apply_task(RuleJobContext ctx, std::string job_id, std::vector<RunEntry> entries);

// One account's run; never fails: every failure ends up in the report, which is stored before
// it is returned. `progress` gets the account's progress after each chunk.
runtime::Task<RuleManualReport> rule_plan_apply_account(const RuleJobContext& ctx, RunEntry& entry,
                                                        const std::function<void(const JobProgress&)>& progress);

}  // namespace mervok
