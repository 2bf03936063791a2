// Rows of the manual rules job: its start, status, cancel and dismissal, the plans of its scan,
// the apply of those plans, and the stored reports of the manual runs.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/rules/rule_apply.hpp"
#include "engine/rules/rule_job.hpp"
#include "engine/rules/rule_scan.hpp"
#include "engine/rules/rules_runs.hpp"

namespace mervok {
namespace {

// Gives the job what it needs without tying it to the command host's type: one function to emit
// events and one to spawn tasks. Both keep a raw pointer to the host, which must therefore outlive
// the context and whatever still holds these functions.
RuleJobContext job_context(CommandHost& host, Engine& engine) {
  return RuleJobContext{
      engine.rules,
      engine.accounts.accounts,
      session_context(engine),
      engine.mail_cache,
      // A failed emission is ignored: the next change emits the whole status again.
      [h = &host](std::string_view event, const boost::json::value& payload) { (void)h->emit(event, payload); },
      [h = &host](runtime::Task<void> task) { h->spawn(std::move(task)); },
  };
}

// JSON null, for commands with nothing to return and for a status request when there is no job.
CommandAnswer null_answer() { return CommandAnswer(std::in_place_type<boost::json::value>, nullptr); }

// Answers at once with the status that rules_job_start returns and awaits nothing; the context's
// spawn function is there for work that goes on afterwards.
CommandAnswer rules_job_start_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  auto rule_id = call.args().optional_text("ruleId");
  if (!rule_id) return std::move(rule_id).error();
  return answer_from(rules_job_start(job_context(call.host(), **engine), std::move(*rule_id)),
                     [](const RuleJobStatus& s) { return job_status_to_value(s); });
}

CommandAnswer rules_job_status_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  auto status = rule_job_status_current((*engine)->rules);
  // No job is not an error: the caller gets null and can tell it from a job's status.
  if (!status) return null_answer();
  return job_status_to_value(*status);
}

CommandAnswer rules_job_cancel_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  rules_job_cancel((*engine)->rules);
  return null_answer();
}

// Takes the whole context where cancel takes just the rules state, so dismissing has the emit
// function at hand.
CommandAnswer rules_job_dismiss_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  rules_job_dismiss(job_context(call.host(), **engine));
  return null_answer();
}

boost::asio::awaitable<CommandAnswer> rules_job_plans_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  // Copies the plans while the job's lock is held and converts them to JSON after it is released,
  // which keeps the lock short. Without a job the list is empty, the same answer as for a job with
  // no plans.
  auto plans = (*engine)->rules.rule_job.with(
      [](const std::optional<RuleJob>& job) { return job ? job->plans : std::vector<JobPlan>{}; });
  co_return job_plans_to_value(plans);
}

// The caller must name the job, and the id goes to rules_job_apply together with the context.
CommandAnswer rules_job_apply_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  auto job_id = call.args().text("jobId");
  if (!job_id) return std::move(job_id).error();
  return answer_from(rules_job_apply(job_context(call.host(), **engine), *job_id));
}

// Needs no arguments: it converts the stored reports as they are, whether or not a job exists.
CommandAnswer rules_runs_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  return manual_reports_to_value(rules_runs((*engine)->rules));
}

}  // namespace

// The plans row is the one coroutine here, so it alone uses add_async.
void add_rule_job_command_rows(CommandTable& table) {
  table.add_sync("rules_job_start", rules_job_start_row);
  table.add_sync("rules_job_status", rules_job_status_row);
  table.add_sync("rules_job_cancel", rules_job_cancel_row);
  table.add_sync("rules_job_dismiss", rules_job_dismiss_row);
  table.add_async("rules_job_plans", rules_job_plans_row);
  table.add_sync("rules_job_apply", rules_job_apply_row);
  table.add_sync("rules_runs", rules_runs_row);
}

}  // namespace mervok
