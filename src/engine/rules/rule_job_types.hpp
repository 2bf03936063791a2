#pragma once
// The records of a manual rules job: the job in the Engine's single slot, its public copy, the
// per-account plans its scan builds and the reports its apply leaves. Plain data; the job's
// operations live in rule_job.hpp, the scan's in rule_scan.hpp, the apply's in rule_apply.hpp.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/rules/rule_model.hpp"

namespace mervok {

enum class JobPhase { scanning, ready, applying, done, cancelled };

// One account's scan or apply, as far as it went.
struct JobProgress {
  std::string account_id;
  std::string phase;  // "scan" or "apply"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  friend bool operator==(const JobProgress&, const JobProgress&) = default;
};

// What one account run of a manual job set out to do, did, and failed to do.
struct RuleManualReport {
  std::string run_id;
  std::string account_id;
  std::string folder;
  std::string started_at;
  std::string finished_at;
  std::optional<std::string> rule_id;
  std::optional<std::string> rule_name;
  std::uint64_t scanned = 0;
  std::uint64_t matched = 0;
  std::uint64_t concerned = 0;
  std::uint64_t already_done = 0;
  std::uint64_t already_handled = 0;
  std::vector<std::string> blocked;
  std::uint64_t rules_applied = 0;
  std::uint64_t actions_ok = 0;
  std::uint64_t actions_failed = 0;
  std::uint64_t messages_ok = 0;
  std::uint64_t messages_failed = 0;
  std::uint64_t skipped = 0;
  bool cancelled = false;
  std::vector<std::string> errors;
  std::vector<std::string> notes;
  friend bool operator==(const RuleManualReport&, const RuleManualReport&) = default;
};

// One planned action: a copy of the rule's, its label, and for a move the target's path.
struct PlanAction {
  RuleAction action;
  std::string label;
  std::optional<std::string> target_path;
  friend bool operator==(const PlanAction&, const PlanAction&) = default;
};

// What one matching rule would do to one message, and what it cannot do here.
struct PlanRule {
  std::string rule_id;
  std::string rule_name;
  std::vector<PlanAction> actions;
  std::vector<std::string> blocked;
  std::string signature;  // not shown: the handled marks of the apply
  friend bool operator==(const PlanRule&, const PlanRule&) = default;
};

struct PlanItem {
  std::uint32_t uid = 0;
  std::string subject;
  std::string sender;
  std::string date;
  std::vector<PlanRule> rules;
  std::optional<std::string> message_id;  // not shown: the handled marks of the apply
  friend bool operator==(const PlanItem&, const PlanItem&) = default;
};

// One account's preview.
struct JobPlan {
  std::string plan_id;
  std::string account_id;
  std::string folder;
  std::optional<std::string> rule_id;
  std::optional<std::string> rule_name;
  std::uint64_t scanned = 0;
  std::uint32_t total = 0;
  std::uint64_t matched = 0;
  std::vector<PlanItem> items;
  std::uint64_t already_done = 0;
  std::uint64_t already_handled = 0;
  std::vector<std::string> errors;
  std::vector<std::string> notes;
  std::optional<std::uint32_t> uid_validity;  // not shown: checked again before the apply changes anything
  friend bool operator==(const JobPlan&, const JobPlan&) = default;
};

// An item with at least one action to carry out.
bool plan_item_actionable(const PlanItem& item);

// The last plan of an account's scan, kept for the apply to check it is recent and unchanged.
struct StoredPlan {
  std::chrono::steady_clock::time_point stored_at;
  JobPlan plan;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

inline CancelFlag cancel_flag_new() { return std::make_shared<std::atomic<bool>>(false); }

// An account a manual scan or apply works on.
struct BusyEntry {
  std::string account_id;
  std::string phase;  // "scan" or "apply"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  CancelFlag cancel = cancel_flag_new();
};

// What the front end sees of a job: everything but its accounts, plans and cancel flag.
struct RuleJobStatus {
  std::string job_id;
  std::optional<std::string> rule_id;
  std::optional<std::string> rule_name;
  JobPhase phase = JobPhase::scanning;
  std::optional<JobProgress> progress;
  std::uint64_t executable = 0;
  std::vector<std::string> read_only;
  std::vector<std::string> errors;
  std::vector<RuleManualReport> reports;
  friend bool operator==(const RuleJobStatus&, const RuleJobStatus&) = default;
};

// The single manual job: its public record, and what stays inside the back end.
struct RuleJob : RuleJobStatus {
  std::vector<std::pair<std::string, std::string>> accounts;  // (id, label), fixed at creation
  std::vector<JobPlan> plans;
  CancelFlag cancel = cancel_flag_new();
};

}  // namespace mervok
