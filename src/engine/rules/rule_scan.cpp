#include "engine/rules/rule_scan.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "engine/imap/examine.hpp"
#include "engine/imap/imap_errors.hpp"
#include "engine/imap/message_fetch.hpp"
#include "engine/imap/message_store.hpp"
#include "engine/mail/summary_builder.hpp"
#include "engine/rules/inbox_marks.hpp"
#include "engine/rules/rule_matching.hpp"
#include "engine/rules/rules_history.hpp"
#include "engine/rules/rules_json.hpp"
#include "engine/rules/rules_pass.hpp"
#include "engine/rules/rules_runs.hpp"
#include "engine/rules/rules_store.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace mervok {
namespace {

const std::vector<imap::FetchItem> kScanItems = {imap::FetchItem::uid, imap::FetchItem::flags,
                                                 imap::FetchItem::internal_date, imap::FetchItem::rfc822_size,
                                                 imap::FetchItem::body_peek_header};

runtime::Task<Result<ScanBatch>> scan_fetch_steps(imap::ImapSession& session, std::string folder,
                                                  std::optional<std::uint32_t> top, std::uint32_t batch_size) {
  ScanBatch batch;
  const auto& kept = session.examined();
  // An open selection serves too, read-write or not: the batches only peek.
  if (kept && kept->folder == folder && kept->exists) {
    batch.uid_validity = kept->uid_validity;
    batch.exists = *kept->exists;
  } else {
    auto examined = co_await imap::examine_folder(session, folder);
    if (!examined) co_return imap::map_imap_error(examined.error());
    if (!examined->uid_validity) co_return imap::protocol_error();
    batch.uid_validity = *examined->uid_validity;
    batch.exists = examined->exists;
  }
  const std::uint32_t upper = top && batch.exists >= *top ? *top : batch.exists;
  if (upper == 0 || batch_size == 0) co_return batch;
  batch.from = upper >= batch_size ? upper - (batch_size - 1) : 1;
  imap::Command fetch = imap::Fetch{imap::Addressing::sequence, {{imap::SeqRange{batch.from, upper}}}, kScanItems};
  // Each summary is built as its item arrives, while the server is still sending the rest of
  // the range: the parsing overlaps the server's own work instead of following it. Every FETCH
  // response is still kept, so the batch's memory bound is the one of any header batch.
  auto built = std::make_shared<std::vector<mail::MessageSummary>>();
  built->reserve(upper - batch.from + 1);
  imap::UntaggedFilter keep = [built, from = batch.from, upper](const imap::Response& response) {
    const auto* item = std::get_if<imap::FetchData>(&response);
    if (item == nullptr) return false;
    // Only the range asked for, with its UID and headers: not a flag change sent meanwhile.
    if (item->uid && item->sequence >= from && item->sequence <= upper && mail::header_section_of(*item) != nullptr) {
      if (auto summary = mail::summary_from_fetch_item(*item)) built->push_back(std::move(*summary));
    }
    return true;
  };
  imap::Retention retention{std::move(keep), imap::kHeaderBatchRetention};
  auto answer = co_await session.run(std::move(fetch), std::move(retention));
  if (!answer) co_return imap::map_imap_error(answer.error());
  batch.summaries = std::move(*built);
  co_return batch;
}

// The whole message for a body condition, from INBOX as the scan has it open: nothing is
// fetched from a folder recreated since (its UIDs name other messages).
runtime::Task<Result<std::string>> scan_body_steps(imap::ImapSession& session, std::string folder,
                                                   std::uint32_t uid_validity, std::uint32_t uid) {
  const auto& kept = session.examined();
  if (!kept || kept->folder != folder || kept->uid_validity != uid_validity) {
    auto examined = co_await imap::examine_folder(session, folder);
    if (!examined) co_return imap::map_imap_error(examined.error());
    if (examined->uid_validity != uid_validity) co_return error_not_found("Message");
  }
  auto raw = co_await imap::fetch_open_message_op(session, uid);
  if (!raw) co_return raw.error();
  co_return std::move(raw->bytes);
}

const imap::ImapFolder* folder_by_role(const std::vector<imap::ImapFolder>& folders, std::string_view role) {
  for (const imap::ImapFolder& f : folders) {
    if (f.role == role && f.selectable) return &f;
  }
  return nullptr;
}

const imap::ImapFolder* folder_by_path(const std::vector<imap::ImapFolder>& folders, std::string_view path) {
  for (const imap::ImapFolder& f : folders) {
    if (f.path == path && f.selectable) return &f;
  }
  return nullptr;
}

// A line equal to the one before it is dropped, and only the first 20 are kept.
void plan_error_add(JobPlan& plan, std::string text) {
  if (!plan.errors.empty() && plan.errors.back() == text) return;
  if (plan.errors.size() < kPlanErrorsMax) plan.errors.push_back(std::move(text));
}

EngineError scan_cancelled() { return error_new(code::cancelled, "Analyse annulée : aucun message n’a été modifié."); }

// The working state of one account's scan.
struct AccountScan {
  const RuleJobContext& ctx;
  std::string job_id;
  AccountConfig account;
  std::vector<Rule> rules;
  std::vector<std::string> signatures;
  std::vector<imap::ImapFolder> folders;
  imap::FolderAccess access;
  InboxMark mark;
  std::set<std::uint32_t> examined;
  JobPlan plan;
  bool stopped = false;  // a connection failure while evaluating ended the batches

  // One message; a cancelled scan answers its error.
  runtime::Task<Status> examine(const mail::MessageSummary& summary, std::uint32_t exists, const BusyGuard& guard) {
    if (!examined.insert(summary.uid).second) co_return Status{};
    if (guard.cancelled()) co_return scan_cancelled();
    ++plan.scanned;
    if (plan.scanned % kScanProgressEvery == 0) {
      JobProgress progress{account.id, "scan", plan.scanned, std::min<std::uint64_t>(exists, kScanMessagesMax)};
      rule_busy_progress(*ctx.rules.rules_busy, progress);
      if (auto status = rule_job_set_progress(ctx.rules, job_id, std::move(progress))) {
        emit_rule_job_changed(ctx, status);
      }
    }
    ScanMessage m;
    m.seen = summary.seen;
    m.flagged = summary.flagged;
    m.important = summary.important;
    BodyCache body;
    const std::uint32_t uid_validity = plan.uid_validity.value_or(0);
    const RawMessageFetch fetch = [this,
                                   uid_validity](const mail::MessageSummary& s) -> runtime::Task<Result<std::string>> {
      if (s.size > imap::kMaxViewedMessageBytes) {
        co_return error_new(code::too_large, "Ce message est trop volumineux pour être affiché.");
      }
      imap::SessionOperation<std::string> operation = [uid_validity, uid = s.uid](imap::ImapSession& session) {
        return imap::within_limit(session, imap::kOperationLimit,
                                  scan_body_steps(session, std::string(kRulesFolder), uid_validity, uid));
      };
      co_return co_await imap::with_session<std::string>(ctx.session, account.id, std::move(operation));
    };
    for (std::size_t k = 0; k < rules.size(); ++k) {
      const Rule& rule = rules[k];
      auto verdict = co_await rule_evaluate_message(rule, account.id, account.email, summary, body, fetch);
      if (!verdict) {
        const EngineError& error = verdict.error();
        if (error.code == code::not_found) break;
        if (is_connection_error(error.code)) {
          plan_error_add(plan, fmt::format("Analyse interrompue : {}", error.message));
          stopped = true;
          co_return Status{};
        }
        plan_error_add(plan, fmt::format("{} : {}", rule.name, error.message));
        continue;
      }
      if (!*verdict) continue;
      m.matched = true;
      if (rule_handled_before(rule, signatures[k], mark, summary.message_id)) {
        m.handled = true;
        if (rule.stop_after) break;
        continue;
      }
      plan_rule_actions(rule, signatures[k], m, folders, access);
      if (m.moved || rule.stop_after) break;
    }
    if (m.matched) ++plan.matched;
    if (!m.rules.empty()) {
      plan.items.push_back(PlanItem{summary.uid, summary.subject, sender_label(summary), summary.date,
                                    std::move(m.rules), summary.message_id});
    } else if (m.handled) {
      ++plan.already_handled;
    } else if (m.matched) {
      ++plan.already_done;
    }
    co_return Status{};
  }

  runtime::Task<Status> batches(const BusyGuard& guard) {
    std::optional<std::uint32_t> top;
    for (;;) {
      const auto size = static_cast<std::uint32_t>(std::min<std::uint64_t>(
          kScanBatchMax, kScanMessagesMax - std::min<std::uint64_t>(plan.scanned, kScanMessagesMax)));
      imap::SessionOperation<ScanBatch> operation = [top, size](imap::ImapSession& session) {
        return inbox_scan_fetch(session, std::string(kRulesFolder), top, size);
      };
      auto batch = co_await imap::with_session<ScanBatch>(ctx.session, account.id, std::move(operation));
      if (!batch) co_return batch.error();
      plan.uid_validity = batch->uid_validity;
      plan.total = batch->exists;
      std::stable_sort(batch->summaries.begin(), batch->summaries.end(),
                       [](const mail::MessageSummary& a, const mail::MessageSummary& b) { return a.uid > b.uid; });
      for (const mail::MessageSummary& summary : batch->summaries) {
        auto examined_one = co_await examine(summary, batch->exists, guard);
        if (!examined_one) co_return examined_one;
        if (stopped) co_return Status{};
      }
      if (batch->from >= 2 && plan.scanned < kScanMessagesMax) {
        top = batch->from - 1;
      } else {
        co_return Status{};
      }
    }
  }
};

struct JobCopy {
  std::vector<std::pair<std::string, std::string>> accounts;
  std::optional<std::string> rule_id;
  CancelFlag cancel;
};

runtime::Task<Result<JobPlan>> scan_account(const RuleJobContext& ctx, const std::string& job_id,
                                            const std::string& account_id, const std::optional<std::string>& rule_id) {
  auto account = account_find(ctx.accounts, account_id);
  if (!account) co_return account.error();
  if (auto writable = account_writable_check(ctx.accounts, account_id); !writable) co_return writable.error();
  auto loaded = rules_load(ctx.rules);
  if (!loaded) co_return loaded.error();
  std::vector<Rule> chosen;
  std::optional<std::string> rule_name;
  if (rule_id) {
    auto it = std::find_if(loaded->begin(), loaded->end(), [&](const Rule& r) { return r.id == *rule_id; });
    if (it == loaded->end()) co_return error_new(code::not_found, "Règle introuvable.");
    if (!rule_concerns_account(*it, account_id)) {
      co_return error_new(code::rules_not_applicable, "Cette règle ne concerne pas ce compte.");
    }
    rule_name = it->name;
    chosen.push_back(std::move(*it));
  } else {
    for (Rule& r : *loaded) {
      if (r.enabled && rule_concerns_account(r, account_id)) chosen.push_back(std::move(r));
    }
    if (chosen.empty()) co_return error_new(code::rules_none, "Aucune règle active pour ce compte.");
  }
  auto guard = rule_busy_acquire(ctx.rules.rules_busy, account_id, "scan");
  if (!guard) co_return guard.error();

  auto folders = co_await imap::list_folders(ctx.session, account_id);
  if (!folders) co_return folders.error();
  auto access = co_await imap::folder_access(ctx.session, account_id, std::string(kRulesFolder));
  if (!access) co_return access.error();
  if (access->read_only) {
    co_return error_new(code::folder_read_only,
                        "La Réception est en lecture seule sur le serveur : les règles ne peuvent rien y modifier.");
  }
  RunState state = rules_state_read(ctx.rules);
  auto found = state.accounts.find(account_id);

  AccountScan scan{ctx,
                   job_id,
                   std::move(*account),
                   std::move(chosen),
                   {},
                   std::move(*folders),
                   *access,
                   found == state.accounts.end() ? InboxMark{} : std::move(found->second),
                   {},
                   {},
                   false};
  scan.signatures.reserve(scan.rules.size());
  for (const Rule& r : scan.rules) scan.signatures.push_back(rule_signature(r));
  scan.plan.plan_id = uuid_v4();
  scan.plan.account_id = account_id;
  scan.plan.folder = std::string(kRulesFolder);
  if (rule_id) {
    scan.plan.rule_id = rule_id;
    scan.plan.rule_name = rule_name;
  }
  if (!access->supports_move) {
    scan.plan.notes.emplace_back(
        "Ce serveur ne propose pas MOVE : les déplacements se feront par copie vérifiée, puis retrait du dossier "
        "d’origine.");
  }
  auto ran = co_await scan.batches(*guard);
  if (!ran) co_return ran.error();

  JobPlan& plan = scan.plan;
  if (plan.scanned < plan.total) {
    plan.notes.push_back(
        fmt::format("{} messages examinés sur {} : les plus anciens ne sont pas concernés par ce passage.",
                    plan.scanned, plan.total));
  }
  const auto now = ctx.rules.steady_now();
  ctx.rules.rule_plans.with([&](std::map<std::string, StoredPlan>& plans) {
    plans.insert_or_assign(account_id, StoredPlan{now, plan});
  });
  guard->release();
  co_return std::move(plan);
}

// An account's scan that failed in a way the user must see: its report, every count 0.
void scan_failure_report(const RuleJobContext& ctx, const std::string& account_id, const JobCopy& job,
                         const std::optional<std::string>& rule_name, const std::string& message) {
  RuleManualReport report;
  report.run_id = uuid_v4();
  report.account_id = account_id;
  report.folder = std::string(kRulesFolder);
  report.started_at = rfc3339_utc_now();
  report.finished_at = report.started_at;
  report.rule_id = job.rule_id;
  report.rule_name = rule_name;
  report.errors.push_back(message);
  rules_runs_append(ctx.rules, report);
}

}  // namespace

runtime::Task<Result<ScanBatch>> inbox_scan_fetch(imap::ImapSession& session, std::string folder,
                                                  std::optional<std::uint32_t> top, std::uint32_t batch_size,
                                                  runtime::Duration limit) {
  return imap::within_limit(session, limit, scan_fetch_steps(session, std::move(folder), top, batch_size));
}

std::string action_plan_label(const RuleAction& a, const std::optional<std::string>& target) {
  return std::visit(
      ActionVisitor{
          [&](const action::MoveTo& m) { return fmt::format("Déplacer vers « {} »", target.value_or(m.folder)); },
          [&](const action::Archive&) { return fmt::format("Archiver dans « {} »", target.value_or("Archives")); },
          [&](const action::Trash&) {
            return fmt::format("Mettre à la corbeille « {} »", target.value_or("Corbeille"));
          },
          [](const action::MarkRead&) { return std::string("Marquer comme lu"); },
          [](const action::MarkUnread&) { return std::string("Marquer comme non lu"); },
          [](const action::AddFlag&) { return std::string("Ajouter un drapeau"); },
          [](const action::RemoveFlag&) { return std::string("Retirer le drapeau"); },
          [](const action::MarkImportant&) { return std::string("Marquer comme important"); },
          [](const action::RemoveImportant&) { return std::string("Retirer la mention « important »"); },
          [](const action::AutoReply&) { return std::string("Réponse automatique (inactive)"); },
          [](const action::AutoForward&) { return std::string("Transfert automatique (inactif)"); },
      },
      a);
}

boost::json::value job_plan_to_value(const JobPlan& p) {
  boost::json::array items;
  items.reserve(p.items.size());
  for (const PlanItem& item : p.items) {
    boost::json::array rules;
    for (const PlanRule& rule : item.rules) {
      boost::json::array actions;
      for (const PlanAction& a : rule.actions) {
        boost::json::object action;
        action["action"] = actions_to_value({a.action}).as_array().at(0);
        action["label"] = a.label;
        action["targetPath"] = json_text_or_null(a.target_path);
        actions.push_back(std::move(action));
      }
      boost::json::object r;
      r["ruleId"] = rule.rule_id;
      r["ruleName"] = rule.rule_name;
      r["actions"] = std::move(actions);
      r["blocked"] = json_texts(rule.blocked);
      rules.push_back(std::move(r));
    }
    boost::json::object i;
    i["uid"] = item.uid;
    i["subject"] = item.subject;
    i["sender"] = item.sender;
    i["date"] = item.date;
    i["rules"] = std::move(rules);
    items.push_back(std::move(i));
  }
  boost::json::object o;
  o["planId"] = p.plan_id;
  o["accountId"] = p.account_id;
  o["folder"] = p.folder;
  o["ruleId"] = json_text_or_null(p.rule_id);
  o["ruleName"] = json_text_or_null(p.rule_name);
  o["scanned"] = p.scanned;
  o["total"] = p.total;
  o["matched"] = p.matched;
  o["items"] = std::move(items);
  o["alreadyDone"] = p.already_done;
  o["alreadyHandled"] = p.already_handled;
  o["errors"] = json_texts(p.errors);
  o["notes"] = json_texts(p.notes);
  return o;
}

boost::json::value job_plans_to_value(const std::vector<JobPlan>& plans) {
  boost::json::array out;
  out.reserve(plans.size());
  for (const JobPlan& p : plans) out.push_back(job_plan_to_value(p));
  return out;
}

bool rule_handled_before(const Rule& rule, const std::string& signature, const InboxMark& mark,
                         const std::optional<std::string>& message_id) {
  if (!message_id) return false;
  if (auto it = mark.rule_handled.find(signature); it != mark.rule_handled.end()) {
    if (std::find(it->second.begin(), it->second.end(), *message_id) != it->second.end()) return true;
  }
  if (std::none_of(rule.actions.begin(), rule.actions.end(), is_moving_action)) return false;
  auto holds = [&](const std::vector<std::string>& list) {
    return std::find(list.begin(), list.end(), *message_id) != list.end();
  };
  return holds(mark.moved) || holds(mark.legacy_handled);
}

void plan_rule_actions(const Rule& rule, const std::string& signature, ScanMessage& m,
                       const std::vector<imap::ImapFolder>& folders, const imap::FolderAccess& access) {
  PlanRule planned{rule.id, rule.name, {}, {}, signature};
  for (const RuleAction& a : rule_actions_ordered(rule.actions)) {
    if (auto change = rule_flag_change(a)) {
      const auto [flag, value] = *change;
      bool& mark = flag == imap::MessageFlag::seen      ? m.seen
                   : flag == imap::MessageFlag::flagged ? m.flagged
                                                        : m.important;
      if (mark == value) continue;
      if (flag == imap::MessageFlag::important && !access.keywords) {
        planned.blocked.emplace_back("Ce serveur n’accepte pas la mention « important » sur ce dossier.");
        continue;
      }
      mark = value;
      planned.actions.push_back(PlanAction{a, action_plan_label(a, std::nullopt), std::nullopt});
      continue;
    }
    if (std::holds_alternative<action::AutoReply>(a) || std::holds_alternative<action::AutoForward>(a)) {
      planned.blocked.emplace_back("Action non disponible.");
      continue;
    }
    const imap::ImapFolder* target = nullptr;
    std::string missing;
    if (const auto* move = std::get_if<action::MoveTo>(&a)) {
      target = folder_by_path(folders, move->folder);
      missing = fmt::format("Dossier « {} » introuvable sur ce compte : le message reste en place.", move->folder);
    } else if (std::holds_alternative<action::Archive>(a)) {
      target = folder_by_role(folders, "archive");
      missing = "Aucun dossier d’archives sur ce serveur : le message reste en place.";
    } else {
      target = folder_by_role(folders, "trash");
      missing =
          "Aucune Corbeille sur ce serveur : le message reste en place, aucune suppression définitive n’est possible.";
    }
    if (target == nullptr) {
      planned.blocked.push_back(std::move(missing));
      continue;
    }
    m.moved = true;
    if (target->path != kRulesFolder) {
      planned.actions.push_back(PlanAction{a, action_plan_label(a, target->label), target->path});
    }
  }
  if (!planned.actions.empty() || !planned.blocked.empty()) m.rules.push_back(std::move(planned));
}

runtime::Task<void> rule_job_scan(RuleJobContext ctx, std::string job_id) {
  auto copied = ctx.rules.rule_job.with([&](const std::optional<RuleJob>& job) -> std::optional<JobCopy> {
    if (!job || job->job_id != job_id) return std::nullopt;
    return JobCopy{job->accounts, job->rule_id, job->cancel};
  });
  if (!copied) co_return;
  for (const auto& account : copied->accounts) {
    // Named, not bound: the lambdas below capture them.
    const std::string& account_id = account.first;
    const std::string& label = account.second;
    if (copied->cancel->load()) break;
    auto scanned = co_await scan_account(ctx, job_id, account_id, copied->rule_id);
    std::optional<std::string> report_message;
    std::optional<std::string> rule_name;
    ctx.rules.rule_job.with([&](std::optional<RuleJob>& job) {
      if (!job || job->job_id != job_id) return;
      rule_name = job->rule_name;
      if (scanned) {
        job->executable += static_cast<std::uint64_t>(
            std::count_if(scanned->items.begin(), scanned->items.end(), plan_item_actionable));
        job->plans.push_back(std::move(*scanned));
        return;
      }
      const EngineError& error = scanned.error();
      if (error.code == code::rules_not_applicable || error.code == code::rules_none) return;
      if (error.code == code::cancelled) {
        job->cancel->store(true);
        return;
      }
      if (error.code == code::read_only) {
        job->read_only.push_back(account_id);
        return;
      }
      job->errors.push_back(fmt::format("{} : {}", label, error.message));
      report_message = error.message;
    });
    if (report_message) scan_failure_report(ctx, account_id, *copied, rule_name, *report_message);
  }
  auto ended = ctx.rules.rule_job.with([&](std::optional<RuleJob>& job) -> std::optional<RuleJobStatus> {
    if (!job || job->job_id != job_id) return std::nullopt;
    job->progress.reset();
    job->phase = job->cancel->load() ? JobPhase::cancelled : JobPhase::ready;
    return rule_job_snapshot(*job);
  });
  if (ended) emit_rule_job_changed(ctx, ended);
}

}  // namespace mervok
