#pragma once
// The manual rules job: one rule, or every active rule, over the newest mail of each concerned
// INBOX, first as a scan that changes nothing (rule_scan.hpp), then, on confirmation, as an
// apply (rule_apply.hpp). The job lives in the Engine's single slot (`rule_job`); each account a
// scan or apply works on has a busy entry (`rules_busy`), so two manual activities never meet
// on one account.
//
// Lock order: `rule_job` first, for short updates, with the busy map or the stored plans taken
// inside it but never both; no lock is held across a network wait or an event.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "engine/accounts/account_store.hpp"
#include "engine/imap/session_slots.hpp"
#include "engine/mail/mail_cache.hpp"
#include "engine/rules/rule_job_types.hpp"
#include "engine/rules/rules_state.hpp"
#include "runtime/runtime.hpp"
#include "util/error.hpp"

namespace mervok {

// What the job's commands and tasks borrow of the Engine and of the shell. The tasks keep a
// copy: everything it names lives as long as the program.
struct RuleJobContext {
  RulesState& rules;
  const AccountStore& accounts;
  imap::SessionContext session;
  mail::MailCache& mail_cache;
  // One event with its payload to every window; failures are the caller's to ignore.
  std::function<void(std::string_view, const boost::json::value&)> emit;
  // Starts a task on the runtime; nothing waits for it.
  std::function<void(runtime::Task<void>)> spawn;
};

std::string_view job_phase_text(JobPhase phase);
boost::json::value job_progress_to_value(const JobProgress& progress);
boost::json::value job_status_to_value(const RuleJobStatus& status);

RuleJobStatus rule_job_snapshot(const RuleJob& job);
std::optional<RuleJobStatus> rule_job_status_current(RulesState& rules);
// The job's progress when the slot still holds that job, and its new status; otherwise none.
std::optional<RuleJobStatus> rule_job_set_progress(RulesState& rules, std::string_view job_id, JobProgress progress);
// "rule-job-changed" with the status, or null.
void emit_rule_job_changed(const RuleJobContext& ctx, const std::optional<RuleJobStatus>& status);

// An account's busy entry while a guard lives; moving the guard moves the entry's ownership.
class BusyGuard {
 public:
  BusyGuard(std::string account_id, std::shared_ptr<BusyMap> map, CancelFlag cancel);
  BusyGuard(BusyGuard&& other) noexcept;
  BusyGuard& operator=(BusyGuard&&) = delete;
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;
  ~BusyGuard();

  const std::string& account_id() const { return account_id_; }
  bool cancelled() const { return cancel_->load(); }
  // Removes the entry now (rule_busy_release); the destructor then does nothing.
  void release();

 private:
  std::string account_id_;
  std::shared_ptr<BusyMap> map_;
  CancelFlag cancel_;
};

// rules_busy "Un traitement manuel des règles est déjà en cours sur ce compte." when the
// account has an entry already.
Result<BusyGuard> rule_busy_acquire(const std::shared_ptr<BusyMap>& map, const std::string& account_id,
                                    std::string phase);
// The entry's counts and phase, when the account has one; its cancel flag stays.
void rule_busy_progress(BusyMap& map, const JobProgress& progress);
// The account's activity for the rules status, or none.
std::optional<JobProgress> rule_busy_activity(BusyMap& map, std::string_view account_id);

// The four commands of the job; `rule_id` none is the job over every active rule. The start
// stores the job, emits it and spawns its scan.
Result<RuleJobStatus> rules_job_start(const RuleJobContext& ctx, std::optional<std::string> rule_id);
void rules_job_cancel(RulesState& rules);
// Empties a slot whose job is not active, then emits what stayed.
void rules_job_dismiss(const RuleJobContext& ctx);

}  // namespace mervok
