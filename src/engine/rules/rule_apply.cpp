#include "engine/rules/rule_apply.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>
#include <boost/json/value.hpp>

#include "engine/imap/message_fetch.hpp"
#include "engine/imap/message_store.hpp"
#include "engine/mail/message_marks.hpp"
#include "engine/mail/message_moves.hpp"
#include "engine/rules/inbox_marks.hpp"
#include "engine/rules/rules_history.hpp"
#include "engine/rules/rules_pass.hpp"
#include "engine/rules/rules_runs.hpp"
#include "util/journal.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace mervok {
namespace {

// One planned action of one message, for a server operation over several messages.
struct Member {
  std::uint32_t uid = 0;
  std::size_t rule = 0;  // the PlanRule's index in its item
  const PlanAction* action = nullptr;
};

template <class Key>
struct Groups {
  std::vector<std::pair<Key, std::vector<Member>>> list;
  void add(const Key& key, Member member) {
    auto it = std::find_if(list.begin(), list.end(), [&](const auto& g) { return g.first == key; });
    if (it == list.end()) {
      list.emplace_back(key, std::vector<Member>{member});
    } else {
      it->second.push_back(member);
    }
  }
};

std::vector<std::uint32_t> uids_of(const std::vector<Member>& members) {
  std::vector<std::uint32_t> uids;
  uids.reserve(members.size());
  for (const Member& m : members) {
    if (std::find(uids.begin(), uids.end(), m.uid) == uids.end()) uids.push_back(m.uid);
  }
  return uids;
}

struct MarkUpdate {
  std::string signature;
  std::string message_id;
  bool moved = false;
};

const std::string kRenumbered =
    "Le serveur a renuméroté ce dossier depuis la prévisualisation : rien n’a été modifié. Relancez la "
    "prévisualisation.";
const std::string kPurgeNote = "Le serveur retirera certains messages du dossier d’origine lors de sa prochaine purge.";

// One chunk's work: what was done and what failed, by message.
class ChunkRun {
 public:
  ChunkRun(const RuleJobContext& ctx, const JobPlan& plan, RuleManualReport& report)
      : ctx_(ctx), plan_(plan), report_(report) {}

  bool stopped() const { return stop_; }

  runtime::Task<void> flag_passes(const std::vector<const PlanItem*>& chunk) {
    for (std::size_t pass = 0;; ++pass) {
      Groups<std::pair<imap::MessageFlag, bool>> groups;
      for (const PlanItem* item : chunk) {
        if (failed_.contains(item->uid)) continue;
        std::size_t seen = 0;
        bool added = false;
        for (std::size_t r = 0; r < item->rules.size() && !added; ++r) {
          for (const PlanAction& a : item->rules[r].actions) {
            auto change = rule_flag_change(a.action);
            if (!change) continue;
            if (seen++ == pass) {
              groups.add(*change, Member{item->uid, r, &a});
              added = true;
              break;
            }
          }
        }
      }
      if (groups.list.empty()) co_return;
      for (const auto& [change, members] : groups.list) {
        auto stored = co_await mail::messages_set_flags(mail_context(), plan_.account_id, plan_.folder,
                                                        uids_of(members), change.first, change.second);
        if (stored) {
          for (const Member& m : members) done_[{m.uid, m.rule}].push_back(action_done_label(m.action->action));
          continue;
        }
        if (is_connection_error(stored.error().code)) stop_ = true;
        report_error_push(report_, stored.error().message);
        for (const Member& m : members) failed_[m.uid] = stored.error().message;
      }
      if (stop_) co_return;
    }
  }

  runtime::Task<void> moves(const std::vector<const PlanItem*>& chunk) {
    if (stop_) co_return;
    Groups<std::string> groups;
    for (const PlanItem* item : chunk) {
      if (failed_.contains(item->uid)) continue;
      for (std::size_t r = 0; r < item->rules.size(); ++r) {
        for (const PlanAction& a : item->rules[r].actions) {
          if (a.target_path) groups.add(*a.target_path, Member{item->uid, r, &a});
        }
      }
    }
    for (const auto& [path, members] : groups.list) {
      imap::MoveTarget target{imap::MoveTarget::By::path, path};
      auto moved =
          co_await mail::move_messages(mail_context(), plan_.account_id, plan_.folder, uids_of(members), target);
      if (!moved) {
        std::string message = moved.error().message;
        if (is_connection_error(moved.error().code)) {
          stop_ = true;
          message = fmt::format("{} Le déplacement a pu aboutir : vérifiez le dossier de destination.", message);
        }
        report_error_push(report_, message);
        for (const Member& m : members) failed_[m.uid] = message;
        continue;
      }
      const imap::MoveReport& r = *moved;
      if (r.pending_expunge && std::none_of(report_.notes.begin(), report_.notes.end(), [](const std::string& n) {
            return n.find("purge") != std::string::npos;
          })) {
        report_.notes.push_back(kPurgeNote);
      }
      if (r.error) report_error_push(report_, *r.error);
      auto holds = [](const std::vector<std::uint32_t>& list, std::uint32_t uid) {
        return std::find(list.begin(), list.end(), uid) != list.end();
      };
      for (const Member& m : members) {
        if (holds(r.moved, m.uid)) {
          done_[{m.uid, m.rule}].push_back(action_done_label(m.action->action));
        } else if (holds(r.missing, m.uid)) {
          failed_[m.uid] = "Message déjà absent du dossier : aucune action.";
        } else {
          failed_[m.uid] = r.error.value_or("Le serveur n’a pas déplacé le message.");
        }
      }
    }
  }

  // The counts, history and marks of the chunk.
  void close(const std::vector<const PlanItem*>& chunk, const std::string& run_id, std::set<std::string>& applied) {
    const std::string at = rfc3339_utc_now();
    std::vector<HistoryEntry> entries;
    std::vector<MarkUpdate> marks;
    for (const PlanItem* item : chunk) {
      auto f = failed_.find(item->uid);
      const std::optional<std::string> failure =
          f == failed_.end() ? std::nullopt : std::optional<std::string>(f->second);
      bool any_labels = false;
      for (std::size_t r = 0; r < item->rules.size(); ++r) {
        const PlanRule& rule = item->rules[r];
        if (rule.actions.empty()) continue;
        std::vector<std::string> labels;
        if (auto it = done_.find({item->uid, r}); it != done_.end()) {
          labels = std::move(it->second);
          done_.erase(it);
        }
        if (labels.empty() && !failure) continue;
        report_.actions_ok += labels.size();
        if (!labels.empty()) {
          any_labels = true;
          applied.insert(rule.rule_id);
          // Handled means every action of the rule was carried out: a rule that failed in part
          // is planned again by the next scan.
          if (item->message_id && labels.size() == rule.actions.size()) {
            const bool moves = std::any_of(rule.actions.begin(), rule.actions.end(),
                                           [](const PlanAction& a) { return a.target_path.has_value(); });
            marks.push_back(MarkUpdate{rule.signature, *item->message_id, !failure && moves});
          }
        }
        if (failure) report_.actions_failed += rule.actions.size() - labels.size();
        HistoryEntry e;
        e.at = at;
        e.rule_id = rule.rule_id;
        e.rule_name = rule.rule_name;
        e.account_id = plan_.account_id;
        e.folder = plan_.folder;
        e.uid = item->uid;
        e.subject = item->subject;
        e.sender = item->sender;
        e.actions = std::move(labels);
        e.status = failure ? "error" : "ok";
        e.detail = failure;
        e.trigger = "manual";
        e.run_id = run_id;
        entries.push_back(std::move(e));
      }
      if (failure) {
        ++report_.messages_failed;
      } else if (any_labels) {
        ++report_.messages_ok;
      } else {
        ++report_.skipped;
      }
    }
    rules_history_append(ctx_.rules, entries);
    if (marks.empty()) return;
    auto saved = inbox_mark_update(ctx_.rules, plan_.account_id, [&](InboxMark& mark) {
      for (const MarkUpdate& u : marks) {
        rule_marks_add(mark, u.signature, u.message_id, u.moved);
        mark_list_add(mark.handled, u.message_id);
      }
    });
    if (!saved) {
      journal_append("warn", "rules",
                     fmt::format("suivi des messages traités non enregistré : {}", saved.error().message));
    }
  }

 private:
  mail::MailContext mail_context() const { return mail::MailContext{ctx_.mail_cache, ctx_.session}; }

  const RuleJobContext& ctx_;
  const JobPlan& plan_;
  RuleManualReport& report_;
  std::map<std::pair<std::uint32_t, std::size_t>, std::vector<std::string>> done_;
  std::map<std::uint32_t, std::string> failed_;
  bool stop_ = false;
};

RuleManualReport report_start(const RunEntry& entry, std::uint64_t concerned) {
  const JobPlan& plan = entry.plan;
  RuleManualReport report;
  report.run_id = entry.run_id;
  report.account_id = plan.account_id;
  report.folder = plan.folder;
  report.started_at = rfc3339_utc_now();
  report.rule_id = plan.rule_id;
  report.rule_name = plan.rule_name;
  report.scanned = plan.scanned;
  report.matched = plan.matched;
  report.concerned = concerned;
  report.already_done = plan.already_done;
  report.already_handled = plan.already_handled;
  for (const PlanItem& item : plan.items) {
    for (const PlanRule& rule : item.rules) {
      for (const std::string& text : rule.blocked) {
        if (std::find(report.blocked.begin(), report.blocked.end(), text) == report.blocked.end()) {
          report.blocked.push_back(text);
        }
      }
    }
  }
  report.errors = plan.errors;
  report.notes = plan.notes;
  return report;
}

}  // namespace

runtime::Task<RuleManualReport> rule_plan_apply_account(const RuleJobContext& ctx, RunEntry& entry,
                                                        const std::function<void(const JobProgress&)>& progress) {
  const JobPlan& plan = entry.plan;
  std::vector<const PlanItem*> actionable;
  for (const PlanItem& item : plan.items) {
    if (plan_item_actionable(item)) actionable.push_back(&item);
  }
  const std::uint64_t total = actionable.size();
  RuleManualReport report = report_start(entry, total);
  std::set<std::string> applied;
  std::uint64_t done = 0;

  auto body = [&]() -> runtime::Task<void> {
    if (auto account = account_find(ctx.accounts, plan.account_id); !account) {
      report.errors.push_back(account.error().message);
      report.skipped = total;
      co_return;
    }
    imap::SessionOperation<imap::FolderMark> status = [folder = plan.folder](imap::ImapSession& session) {
      return imap::fetch_folder_uids(session, folder);
    };
    auto inbox = co_await imap::with_session<imap::FolderMark>(ctx.session, plan.account_id, std::move(status));
    if (!inbox) {
      report.errors.push_back(inbox.error().message);
      report.skipped = total;
      co_return;
    }
    if (plan.uid_validity != inbox->uid_validity) {
      report.errors.push_back(kRenumbered);
      report.skipped = total;
      co_return;
    }
    auto lock = account_rules_lock(ctx.rules, plan.account_id);
    for (std::size_t first = 0; first < actionable.size(); first += kApplyChunk) {
      if (entry.guard.cancelled()) {
        report.cancelled = true;
        report.skipped += total - done;
        co_return;
      }
      const std::vector<const PlanItem*> chunk(
          actionable.begin() + static_cast<std::ptrdiff_t>(first),
          actionable.begin() + static_cast<std::ptrdiff_t>(std::min(actionable.size(), first + kApplyChunk)));
      ChunkRun run(ctx, plan, report);
      {
        auto held = co_await lock->lock();
        co_await run.flag_passes(chunk);
        co_await run.moves(chunk);
        run.close(chunk, entry.run_id, applied);
      }
      done += chunk.size();
      JobProgress p{plan.account_id, "apply", done, total};
      rule_busy_progress(*ctx.rules.rules_busy, p);
      if (progress) progress(p);
      if (run.stopped()) {
        report.skipped += total - done;
        co_return;
      }
    }
  };
  co_await body();

  report.rules_applied = applied.size();
  report.finished_at = rfc3339_utc_now();
  if (!report.errors.empty()) {
    std::string joined;
    for (const std::string& e : report.errors) {
      if (!joined.empty()) joined += " | ";
      joined += e;
    }
    journal_append("warn", "rules",
                   fmt::format("exécution manuelle {}, compte {} : {}", report.run_id, report.account_id, joined));
  }
  rules_runs_append(ctx.rules, report);
  entry.guard.release();
  co_return report;
}

Status rules_job_apply(const RuleJobContext& ctx, const std::string& job_id) {
  std::vector<RunEntry> entries;
  auto checked = ctx.rules.rule_job.with([&](std::optional<RuleJob>& job) -> Result<RuleJobStatus> {
    if (!job || job->job_id != job_id) {
      return error_new(code::plan_expired, "Ce résumé n’est plus valable. Relancez l’analyse.");
    }
    if (job->phase != JobPhase::ready) return error_new(code::rules_busy, "Ce traitement a déjà été lancé.");
    std::vector<EngineError> refusals;
    const auto now = ctx.rules.steady_now();
    for (const JobPlan& plan : job->plans) {
      if (std::none_of(plan.items.begin(), plan.items.end(), plan_item_actionable)) continue;
      if (auto writable = account_writable_check(ctx.accounts, plan.account_id); !writable) {
        refusals.push_back(writable.error());
        continue;
      }
      auto guard = rule_busy_acquire(ctx.rules.rules_busy, plan.account_id, "apply");
      if (!guard) {
        refusals.push_back(guard.error());
        continue;
      }
      auto stored = ctx.rules.rule_plans.with([&](std::map<std::string, StoredPlan>& plans) {
        std::optional<StoredPlan> taken;
        if (auto it = plans.find(plan.account_id); it != plans.end()) {
          taken = std::move(it->second);
          plans.erase(it);
        }
        return taken;
      });
      const bool fresh = stored && stored->plan.plan_id == plan.plan_id &&
                         std::chrono::duration_cast<std::chrono::seconds>(now - stored->stored_at) < kPlanMaxAge;
      if (!fresh) {
        guard->release();
        refusals.push_back(
            error_new(code::plan_expired,
                      "Cette prévisualisation n’est plus valable. Relancez-la pour voir l’état actuel des messages."));
        continue;
      }
      entries.push_back(RunEntry{uuid_v4(), std::move(stored->plan), std::move(*guard)});
    }
    if (entries.empty()) {
      if (!refusals.empty()) return refusals.front();
      return error_new(code::invalid_configuration, "Il n’y a rien à appliquer.");
    }
    for (const EngineError& refusal : refusals) job->errors.push_back(refusal.message);
    job->phase = JobPhase::applying;
    job->progress.reset();
    return rule_job_snapshot(*job);
  });
  if (!checked) return checked.error();
  emit_rule_job_changed(ctx, *checked);
  ctx.spawn(rule_job_apply_task(ctx, job_id, std::move(entries)));
  return {};
}

runtime::Task<void> rule_job_apply_task(RuleJobContext ctx, std::string job_id, std::vector<RunEntry> entries) {
  std::vector<std::string> touched;
  const std::function<void(const JobProgress&)> progress = [&](const JobProgress& p) {
    if (auto status = rule_job_set_progress(ctx.rules, job_id, p)) emit_rule_job_changed(ctx, status);
  };
  for (RunEntry& entry : entries) {
    RuleManualReport report = co_await rule_plan_apply_account(ctx, entry, progress);
    if (ctx.emit) {
      ctx.emit("rules-run-finished", manual_report_to_value(report));
      ctx.emit("rules-applied", boost::json::value(report.account_id));
    }
    touched.push_back(report.account_id);
    auto status = ctx.rules.rule_job.with([&](std::optional<RuleJob>& job) -> std::optional<RuleJobStatus> {
      if (!job || job->job_id != job_id) return std::nullopt;
      job->reports.push_back(std::move(report));
      return rule_job_snapshot(*job);
    });
    if (status) emit_rule_job_changed(ctx, status);
  }
  auto ended = ctx.rules.rule_job.with([&](std::optional<RuleJob>& job) -> std::optional<RuleJobStatus> {
    if (!job || job->job_id != job_id) return std::nullopt;
    job->progress.reset();
    job->phase = JobPhase::done;
    job->plans.clear();
    return rule_job_snapshot(*job);
  });
  if (ended) emit_rule_job_changed(ctx, ended);
  for (const std::string& account_id : touched) {
    RulesPassContext pass{ctx.rules, ctx.accounts, ctx.session, ctx.mail_cache};
    (void)co_await rules_run_account(pass, account_id);
    if (ctx.emit) ctx.emit("mail-changed", boost::json::value(account_id));
  }
}

}  // namespace mervok
