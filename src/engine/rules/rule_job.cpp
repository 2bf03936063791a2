#include "engine/rules/rule_job.hpp"

#include <fmt/format.h>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "engine/rules/rule_scan.hpp"
#include "engine/rules/rules_json.hpp"
#include "engine/rules/rules_runs.hpp"
#include "engine/rules/rules_store.hpp"
#include "util/uuid.hpp"

namespace mervok {
namespace {

bool is_active(JobPhase phase) { return phase == JobPhase::scanning || phase == JobPhase::applying; }

}  // namespace

bool plan_item_actionable(const PlanItem& item) {
  for (const PlanRule& rule : item.rules) {
    if (!rule.actions.empty()) return true;
  }
  return false;
}

std::string_view job_phase_text(JobPhase phase) {
  switch (phase) {
    case JobPhase::scanning:
      return "scanning";
    case JobPhase::ready:
      return "ready";
    case JobPhase::applying:
      return "applying";
    case JobPhase::done:
      return "done";
    case JobPhase::cancelled:
      return "cancelled";
  }
  return "scanning";
}

boost::json::value job_progress_to_value(const JobProgress& p) {
  boost::json::object o;
  o["accountId"] = p.account_id;
  o["phase"] = p.phase;
  o["done"] = p.done;
  o["total"] = p.total;
  return o;
}

boost::json::value job_status_to_value(const RuleJobStatus& s) {
  boost::json::object o;
  o["jobId"] = s.job_id;
  o["ruleId"] = json_text_or_null(s.rule_id);
  o["ruleName"] = json_text_or_null(s.rule_name);
  o["phase"] = job_phase_text(s.phase);
  if (s.progress) {
    o["progress"] = job_progress_to_value(*s.progress);
  } else {
    o["progress"] = nullptr;
  }
  o["executable"] = s.executable;
  o["readOnly"] = json_texts(s.read_only);
  o["errors"] = json_texts(s.errors);
  o["reports"] = manual_reports_to_value(s.reports);
  return o;
}

RuleJobStatus rule_job_snapshot(const RuleJob& job) { return static_cast<const RuleJobStatus&>(job); }

std::optional<RuleJobStatus> rule_job_status_current(RulesState& rules) {
  return rules.rule_job.with([](const std::optional<RuleJob>& job) -> std::optional<RuleJobStatus> {
    if (!job) return std::nullopt;
    return rule_job_snapshot(*job);
  });
}

std::optional<RuleJobStatus> rule_job_set_progress(RulesState& rules, std::string_view job_id, JobProgress progress) {
  return rules.rule_job.with([&](std::optional<RuleJob>& job) -> std::optional<RuleJobStatus> {
    if (!job || job->job_id != job_id) return std::nullopt;
    job->progress = std::move(progress);
    return rule_job_snapshot(*job);
  });
}

void emit_rule_job_changed(const RuleJobContext& ctx, const std::optional<RuleJobStatus>& status) {
  if (!ctx.emit) return;
  ctx.emit("rule-job-changed", status ? job_status_to_value(*status) : boost::json::value(nullptr));
}

BusyGuard::BusyGuard(std::string account_id, std::shared_ptr<BusyMap> map, CancelFlag cancel)
    : account_id_(std::move(account_id)), map_(std::move(map)), cancel_(std::move(cancel)) {}

BusyGuard::BusyGuard(BusyGuard&& other) noexcept
    : account_id_(std::move(other.account_id_)), map_(std::move(other.map_)), cancel_(std::move(other.cancel_)) {}

BusyGuard::~BusyGuard() { release(); }

void BusyGuard::release() {
  if (!map_) return;
  map_->with([&](std::map<std::string, BusyEntry>& busy) { busy.erase(account_id_); });
  map_.reset();
}

Result<BusyGuard> rule_busy_acquire(const std::shared_ptr<BusyMap>& map, const std::string& account_id,
                                    std::string phase) {
  auto cancel = map->with([&](std::map<std::string, BusyEntry>& busy) -> std::optional<CancelFlag> {
    if (busy.contains(account_id)) return std::nullopt;
    BusyEntry entry{account_id, std::move(phase), 0, 0, cancel_flag_new()};
    CancelFlag flag = entry.cancel;
    busy.emplace(account_id, std::move(entry));
    return flag;
  });
  if (!cancel) return error_new(code::rules_busy, "Un traitement manuel des règles est déjà en cours sur ce compte.");
  return BusyGuard(account_id, map, std::move(*cancel));
}

void rule_busy_progress(BusyMap& map, const JobProgress& progress) {
  map.with([&](std::map<std::string, BusyEntry>& busy) {
    auto it = busy.find(progress.account_id);
    if (it == busy.end()) return;
    it->second.account_id = progress.account_id;
    it->second.phase = progress.phase;
    it->second.done = progress.done;
    it->second.total = progress.total;
  });
}

std::optional<JobProgress> rule_busy_activity(BusyMap& map, std::string_view account_id) {
  return map.with([&](std::map<std::string, BusyEntry>& busy) -> std::optional<JobProgress> {
    auto it = busy.find(std::string(account_id));
    if (it == busy.end()) return std::nullopt;
    return JobProgress{it->second.account_id, it->second.phase, it->second.done, it->second.total};
  });
}

Result<RuleJobStatus> rules_job_start(const RuleJobContext& ctx, std::optional<std::string> rule_id) {
  std::optional<Rule> rule;
  if (rule_id) {
    auto loaded = rules_load(ctx.rules);
    if (!loaded) return loaded.error();
    for (Rule& r : *loaded) {
      if (r.id == *rule_id) {
        rule = std::move(r);
        break;
      }
    }
    if (!rule) return error_new(code::not_found, "Règle introuvable.");
  }
  auto list = accounts_snapshot(ctx.accounts);
  if (!list) return list.error();
  std::vector<std::pair<std::string, std::string>> accounts;
  for (const AccountConfig& account : *list) {
    if (!rule || rule_concerns_account(*rule, account.id)) accounts.emplace_back(account.id, account.display_name);
  }
  if (accounts.empty())
    return error_new(code::rules_not_applicable, "Aucun compte n’est concerné par cette opération.");

  auto started = ctx.rules.rule_job.with([&](std::optional<RuleJob>& slot) -> Result<RuleJobStatus> {
    if (slot && is_active(slot->phase)) {
      const std::string running = slot->rule_name ? fmt::format("« {} »", *slot->rule_name) : "les règles actives";
      return error_new(code::rules_busy,
                       fmt::format("Un traitement est déjà en cours sur {} : attendez sa fin ou arrêtez-le.", running));
    }
    RuleJob job;
    job.job_id = uuid_v4();
    job.rule_id = rule_id;
    if (rule) job.rule_name = rule->name;
    job.accounts = std::move(accounts);
    RuleJobStatus status = rule_job_snapshot(job);
    slot = std::move(job);
    return status;
  });
  if (!started) return started;
  emit_rule_job_changed(ctx, *started);
  ctx.spawn(rule_job_scan(ctx, started->job_id));
  return started;
}

void rules_job_cancel(RulesState& rules) { rule_job_request_cancel(rules); }

void rules_job_dismiss(const RuleJobContext& ctx) {
  auto stayed = ctx.rules.rule_job.with([](std::optional<RuleJob>& slot) -> std::optional<RuleJobStatus> {
    if (slot && is_active(slot->phase)) return rule_job_snapshot(*slot);
    slot.reset();
    return std::nullopt;
  });
  emit_rule_job_changed(ctx, stayed);
}

}  // namespace mervok
