#pragma once
// rules-runs.json: the reports of the manual runs, newest first, at most 100; written compact,
// read leniently (unknown keys skipped, a missing "blocked" read as empty, "ruleId" and
// "ruleName" as null), so an older or newer file never stops a run or the command.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "engine/rules/rule_job_types.hpp"
#include "engine/rules/rules_state.hpp"
#include "util/json.hpp"

namespace mervok {

inline constexpr std::size_t kRunsMax = 100;
// Errors a report keeps through report_error_push.
inline constexpr std::size_t kReportErrorsMax = 20;

boost::json::value manual_report_to_value(const RuleManualReport& report);
JsonResult<RuleManualReport> manual_report_from_value(const boost::json::value& v);
boost::json::value manual_reports_to_value(const std::vector<RuleManualReport>& reports);

// Appends the text unless the errors hold 20 texts already or the same text.
void report_error_push(RuleManualReport& report, std::string text);

// The report at the head of the file, under rules_files_lock; a file that cannot be read as a
// list of reports is replaced. Failures go to the journal only.
void rules_runs_append(RulesState& rules, const RuleManualReport& report);

// The stored list, newest first; missing, unreadable or corrupt gives the empty list.
std::vector<RuleManualReport> rules_runs(RulesState& rules);

}  // namespace mervok
