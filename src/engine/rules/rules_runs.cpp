/*
 * Turns the reports of manual rule runs into JSON and back, and keeps a bounded list of them in
 * one file, newest first. rules_runs_append reads the list, puts the new report in front and
 * rewrites the file; rules_runs only reads it. Both go through read_runs_file while holding
 * rules_files_lock. The keys written by manual_report_to_value must match those read by
 * read_report.
 */
#include "engine/rules/rules_runs.hpp"

#include <algorithm>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "engine/rules/inbox_marks.hpp"
#include "engine/rules/rules_json.hpp"
#include "util/files.hpp"
#include "util/journal.hpp"
#include "util/json_write.hpp"

namespace mervok {
namespace {

// Fills the record field by field through f, and finish returns either the record or the failure.
// A key renamed here alone would make reports already saved unreadable.
JsonResult<RuleManualReport> read_report(const boost::json::object& o) {
  RuleManualReport r;
  std::optional<std::vector<std::string>> blocked;
  JsonFields f;
  f.get(json_required<std::string>(o, "runId"), r.run_id);
  f.get(json_required<std::string>(o, "accountId"), r.account_id);
  f.get(json_required<std::string>(o, "folder"), r.folder);
  f.get(json_required<std::string>(o, "startedAt"), r.started_at);
  f.get(json_required<std::string>(o, "finishedAt"), r.finished_at);
  f.get(json_optional<std::string>(o, "ruleId"), r.rule_id);
  f.get(json_optional<std::string>(o, "ruleName"), r.rule_name);
  f.get(json_required<std::uint64_t>(o, "scanned"), r.scanned);
  f.get(json_required<std::uint64_t>(o, "matched"), r.matched);
  f.get(json_required<std::uint64_t>(o, "concerned"), r.concerned);
  f.get(json_required<std::uint64_t>(o, "alreadyDone"), r.already_done);
  f.get(json_required<std::uint64_t>(o, "alreadyHandled"), r.already_handled);
  // A record without this key is accepted and keeps an empty list, unlike the other lists, which
  // are required.
  if (o.contains("blocked")) f.get(json_required<std::vector<std::string>>(o, "blocked"), r.blocked);
  f.get(json_required<std::uint64_t>(o, "rulesApplied"), r.rules_applied);
  f.get(json_required<std::uint64_t>(o, "actionsOk"), r.actions_ok);
  f.get(json_required<std::uint64_t>(o, "actionsFailed"), r.actions_failed);
  f.get(json_required<std::uint64_t>(o, "messagesOk"), r.messages_ok);
  f.get(json_required<std::uint64_t>(o, "messagesFailed"), r.messages_failed);
  f.get(json_required<std::uint64_t>(o, "skipped"), r.skipped);
  f.get(json_required<bool>(o, "cancelled"), r.cancelled);
  f.get(json_required<std::vector<std::string>>(o, "errors"), r.errors);
  f.get(json_required<std::vector<std::string>>(o, "notes"), r.notes);
  return f.finish(std::move(r));
}

// A missing file, a failed read, invalid JSON and a list that does not convert all give an empty
// list, so callers cannot tell them apart. Both callers hold rules_files_lock.
std::vector<RuleManualReport> read_runs_file(const std::filesystem::path& path) {
  auto bytes = read_file_if_exists(path);
  if (!bytes || !*bytes) return {};
  auto document = json_parse(**bytes);
  if (!document) return {};
  auto reports = json_as_list<RuleManualReport>(*document, manual_report_from_value);
  if (!reports) return {};
  return std::move(*reports);
}

}  // namespace

boost::json::value manual_report_to_value(const RuleManualReport& r) {
  boost::json::object o;
  o["runId"] = r.run_id;
  o["accountId"] = r.account_id;
  o["folder"] = r.folder;
  o["startedAt"] = r.started_at;
  o["finishedAt"] = r.finished_at;
  // An absent rule id or name is written as null, so the key is present in every record.
  o["ruleId"] = json_text_or_null(r.rule_id);
  o["ruleName"] = json_text_or_null(r.rule_name);
  o["scanned"] = r.scanned;
  o["matched"] = r.matched;
  o["concerned"] = r.concerned;
  o["alreadyDone"] = r.already_done;
  o["alreadyHandled"] = r.already_handled;
  o["blocked"] = json_texts(r.blocked);
  o["rulesApplied"] = r.rules_applied;
  o["actionsOk"] = r.actions_ok;
  o["actionsFailed"] = r.actions_failed;
  o["messagesOk"] = r.messages_ok;
  o["messagesFailed"] = r.messages_failed;
  o["skipped"] = r.skipped;
  o["cancelled"] = r.cancelled;
  o["errors"] = json_texts(r.errors);
  o["notes"] = json_texts(r.notes);
  return o;
}

// Checks through json_as_record that the value is usable as a record before read_report looks at
// its keys.
JsonResult<RuleManualReport> manual_report_from_value(const boost::json::value& v) {
  return json_as_record(v, read_report);
}

boost::json::value manual_reports_to_value(const std::vector<RuleManualReport>& reports) {
  boost::json::array out;
  out.reserve(reports.size());
  for (const RuleManualReport& r : reports) out.push_back(manual_report_to_value(r));
  return out;
}

// Drops the text silently when the list is full or already holds the same text, so one error
// repeated over 500 messages takes a single place.
void report_error_push(RuleManualReport& report, std::string text) {
  if (report.errors.size() >= kReportErrorsMax) return;
  if (std::find(report.errors.begin(), report.errors.end(), text) != report.errors.end()) return;
  report.errors.push_back(std::move(text));
}

void rules_runs_append(RulesState& rules, const RuleManualReport& report) {
  // Reading, inserting and writing happen under one lock; otherwise two runs ending together could
  // each write a list without the other's report.
  rules.rules_files_lock.with([&] {
    std::vector<RuleManualReport> list = read_runs_file(rules.rules_runs_path);
    list.insert(list.begin(), report);
    // The newest is in front, so cutting the end drops the oldest: a list already holding kRunsMax
    // reports stays at that size.
    if (list.size() > kRunsMax) list.resize(kRunsMax);
    // A failed write is only journaled. The caller gets no error, and the finished run is not
    // affected.
    if (!write_rules_file_atomic(rules.rules_runs_path, json_write_compact(manual_reports_to_value(list)))) {
      journal_append("error", "rules", "le bilan de l’exécution manuelle n’a pas pu être enregistré");
    }
  });
}

std::vector<RuleManualReport> rules_runs(RulesState& rules) {
  // Takes the same lock as the append, so a read does not fall in the middle of an update.
  return rules.rules_files_lock.with([&] { return read_runs_file(rules.rules_runs_path); });
}

}  // namespace mervok
