#pragma once
// The scan of a manual rules job: for each concerned account, the newest messages of INBOX read
// without changing anything (EXAMINE, headers with BODY.PEEK, bodies only when a condition needs
// them), the job's rules tested on them as if each planned action had been carried out, and one
// plan per account: what would be done to which message by which rule, and what cannot be done
// on this server. The plan goes into the job and into `rule_plans`, where the apply checks it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

#include "engine/imap/folder_access.hpp"
#include "engine/imap/folder_list.hpp"
#include "engine/mail/message_summary.hpp"
#include "engine/rules/inbox_marks.hpp"
#include "engine/rules/rule_job.hpp"
#include "engine/rules/rules_state.hpp"

namespace mervok {

inline constexpr std::uint32_t kScanMessagesMax = 5000;  // per account, the newest
inline constexpr std::uint32_t kScanBatchMax = 200;
inline constexpr std::uint64_t kScanProgressEvery = 25;
inline constexpr std::size_t kPlanErrorsMax = 20;

// One batch of the scan: the newest `batch size` messages at or below `top`, by sequence number.
struct ScanBatch {
  std::uint32_t uid_validity = 0;
  std::uint32_t exists = 0;
  std::uint32_t from = 0;  // the lowest sequence number fetched; 0 when nothing was
  std::vector<mail::MessageSummary> summaries;
};

// EXAMINE (skipped while the session still has the folder open with a known count, since
// re-opening makes the server read the whole folder again), then FETCH of the sequence range
// with the header items, which set no flag; all under one time limit.
runtime::Task<Result<ScanBatch>> inbox_scan_fetch(imap::ImapSession& session, std::string folder,
                                                  std::optional<std::uint32_t> top, std::uint32_t batch_size,
                                                  runtime::Duration limit = imap::kOperationLimit);

// "Déplacer vers « {} »", "Marquer comme lu", ...: what an action would do, with the target's
// label for the moves.
std::string action_plan_label(const RuleAction& action, const std::optional<std::string>& target_label);

boost::json::value job_plan_to_value(const JobPlan& plan);
boost::json::value job_plans_to_value(const std::vector<JobPlan>& plans);

// Whether the rule has handled the message before, by Message-ID: under its signature, or, for
// a rule that moves mail, among the moved or the migrated handled messages.
bool rule_handled_before(const Rule& rule, const std::string& signature, const InboxMark& mark,
                         const std::optional<std::string>& message_id);

// One message as the scan sees it: its marks as the planned actions leave them.
struct ScanMessage {
  bool seen = false;
  bool flagged = false;
  bool important = false;
  bool matched = false;
  bool handled = false;
  bool moved = false;
  std::vector<PlanRule> rules;
};

// Plans one matching rule's actions on the message (or says why they cannot be), against the
// account's folders and what INBOX allows.
void plan_rule_actions(const Rule& rule, const std::string& signature, ScanMessage& message,
                       const std::vector<imap::ImapFolder>& folders, const imap::FolderAccess& access);

// The scan task started by rules_job_start.
runtime::Task<void> rule_job_scan(RuleJobContext ctx, std::string job_id);

}  // namespace mervok
