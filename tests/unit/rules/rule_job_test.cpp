// The manual rules job without a server: the planning of one message's actions, the reports
// file, and the job commands through the dispatcher in every state of the job slot.

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/fake_host.hpp"
#include "engine/accounts/account_store.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "engine/rules/rule_apply.hpp"
#include "engine/rules/rule_job.hpp"
#include "engine/rules/rule_scan.hpp"
#include "engine/rules/rules_runs.hpp"
#include "util/json.hpp"
#include "util/json_write.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

TEST(ActionPlanLabel, EachVariantWithAndWithoutTarget) {
  const std::vector<std::tuple<RuleAction, std::optional<std::string>, std::string>> cases = {
      {action::MoveTo{"INBOX/Factures"}, "Factures", "Déplacer vers « Factures »"},
      {action::MoveTo{"INBOX/Factures"}, std::nullopt, "Déplacer vers « INBOX/Factures »"},
      {action::Archive{}, "Archives 2026", "Archiver dans « Archives 2026 »"},
      {action::Archive{}, std::nullopt, "Archiver dans « Archives »"},
      {action::Trash{}, std::nullopt, "Mettre à la corbeille « Corbeille »"},
      {action::MarkRead{}, std::nullopt, "Marquer comme lu"},
      {action::MarkUnread{}, std::nullopt, "Marquer comme non lu"},
      {action::AddFlag{}, std::nullopt, "Ajouter un drapeau"},
      {action::RemoveFlag{}, std::nullopt, "Retirer le drapeau"},
      {action::MarkImportant{}, std::nullopt, "Marquer comme important"},
      {action::RemoveImportant{}, std::nullopt, "Retirer la mention « important »"},
      {action::AutoReply{"Absent."}, std::nullopt, "Réponse automatique (inactive)"},
  };
  for (const auto& [a, target, label] : cases) EXPECT_EQ(action_plan_label(a, target), label);
}

Rule rule_of(std::string id, std::vector<RuleAction> actions, bool stop_after = false) {
  Rule r;
  r.id = std::move(id);
  r.name = "Règle " + r.id;
  r.enabled = true;
  r.actions = std::move(actions);
  r.stop_after = stop_after;
  return r;
}

imap::ImapFolder folder(std::string path, std::string label, std::optional<std::string> role, bool selectable = true) {
  imap::ImapFolder f;
  f.path = std::move(path);
  f.label = std::move(label);
  f.role = std::move(role);
  f.selectable = selectable;
  return f;
}

class PlanActions : public ::testing::Test {
 protected:
  std::vector<imap::ImapFolder> folders = {folder("INBOX", "Réception", "inbox"),
                                           folder("Archive", "Archives", "archive", false),
                                           folder("Factures", "Factures", std::nullopt)};
  imap::FolderAccess access{false, true, true, false, false};

  ScanMessage plan(const std::vector<Rule>& rules, ScanMessage m = {}) {
    for (const Rule& r : rules) plan_rule_actions(r, "sig-" + r.id, m, folders, access);
    return m;
  }
};

TEST_F(PlanActions, FlagsFollowThePlannedStateAndMovesComeLast) {
  ScanMessage seen;
  seen.seen = true;
  const ScanMessage m = plan({rule_of("a", {action::MoveTo{"Factures"}, action::MarkRead{}, action::AddFlag{}}),
                              rule_of("b", {action::AddFlag{}, action::MarkUnread{}})},
                             seen);
  ASSERT_EQ(m.rules.size(), 2u);
  // The read mark is there already; the move comes after the flag.
  ASSERT_EQ(m.rules[0].actions.size(), 2u);
  EXPECT_EQ(m.rules[0].actions[0].label, "Ajouter un drapeau");
  EXPECT_EQ(m.rules[0].actions[1].label, "Déplacer vers « Factures »");
  EXPECT_EQ(m.rules[0].actions[1].target_path, "Factures");
  EXPECT_EQ(m.rules[0].signature, "sig-a");
  // The second rule sees the flag as planned: only the unread mark is left.
  ASSERT_EQ(m.rules[1].actions.size(), 1u);
  EXPECT_EQ(m.rules[1].actions[0].label, "Marquer comme non lu");
  EXPECT_TRUE(m.moved);
  EXPECT_TRUE(m.flagged);
  EXPECT_FALSE(m.seen);
}

TEST_F(PlanActions, BlockedSentences) {
  const ScanMessage m = plan({rule_of("a", {action::MarkImportant{}, action::Archive{}, action::Trash{},
                                            action::MoveTo{"Ailleurs"}, action::AutoForward{"x@y.fr"}})});
  ASSERT_EQ(m.rules.size(), 1u);
  EXPECT_TRUE(m.rules[0].actions.empty());
  const std::string no_trash =
      "Aucune Corbeille sur ce serveur : le message reste en place, aucune suppression définitive n’est possible.";
  EXPECT_EQ(m.rules[0].blocked, (std::vector<std::string>{
                                    "Ce serveur n’accepte pas la mention « important » sur ce dossier.",
                                    "Action non disponible.",
                                    "Aucun dossier d’archives sur ce serveur : le message reste en place.",
                                    no_trash,
                                    "Dossier « Ailleurs » introuvable sur ce compte : le message reste en place.",
                                }));
  EXPECT_FALSE(m.moved);
}

TEST_F(PlanActions, NothingToDoAndAMoveToInboxItself) {
  ScanMessage read;
  read.seen = true;
  EXPECT_TRUE(plan({rule_of("a", {action::MarkRead{}})}, read).rules.empty());
  const ScanMessage inbox = plan({rule_of("a", {action::MoveTo{"INBOX"}})});
  EXPECT_TRUE(inbox.rules.empty());
  EXPECT_TRUE(inbox.moved);  // no later rule is tested on it
}

TEST(RuleHandledBefore, BySignatureOrAmongTheMovedForMovingRules) {
  InboxMark mark;
  mark.rule_handled["sig"] = {"<a@x>"};
  mark.moved = {"<b@x>"};
  mark.legacy_handled = {"<c@x>"};
  mark.handled = {"<d@x>"};
  const Rule flags = rule_of("f", {action::MarkRead{}});
  const Rule moves = rule_of("m", {action::Trash{}});
  EXPECT_TRUE(rule_handled_before(flags, "sig", mark, "<a@x>"));
  EXPECT_FALSE(rule_handled_before(flags, "other", mark, "<a@x>"));
  EXPECT_FALSE(rule_handled_before(flags, "sig", mark, "<b@x>"));
  EXPECT_TRUE(rule_handled_before(moves, "other", mark, "<b@x>"));
  EXPECT_TRUE(rule_handled_before(moves, "other", mark, "<c@x>"));
  EXPECT_FALSE(rule_handled_before(moves, "other", mark, "<d@x>"));  // the plain handled list is not read
  EXPECT_FALSE(rule_handled_before(moves, "sig", mark, std::nullopt));
}

RuleManualReport report_of(std::string run_id) {
  RuleManualReport r;
  r.run_id = std::move(run_id);
  r.account_id = "acc-1";
  r.folder = "INBOX";
  r.started_at = "2026-12-29T10:00:00+00:00";
  r.finished_at = "2026-12-29T10:00:01+00:00";
  return r;
}

TEST(ManualReports, FileKeepsTheNewestHundredAndReadsLeniently) {
  util_test::TempDir temp;
  RulesState rules(
      RulesPaths{temp.path() / "r.json", temp.path() / "s.json", temp.path() / "h.json", temp.path() / "runs.json"});
  EXPECT_TRUE(rules_runs(rules).empty());
  for (int i = 0; i < 101; ++i) rules_runs_append(rules, report_of("run-" + std::to_string(i)));
  auto list = rules_runs(rules);
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front().run_id, "run-100");
  EXPECT_EQ(list.back().run_id, "run-1");

  // Unknown keys dropped, blocked and the rule fields defaulted, on the way back.
  std::string stored = json_write_compact(manual_report_to_value(report_of("old")));
  const std::string without = R"("ruleId":null,"ruleName":null,)";
  stored.erase(stored.find(without), without.size());
  const std::string blocked = R"("blocked":[],)";
  stored.erase(stored.find(blocked), blocked.size());
  stored.insert(1, R"("later":{"x":1},)");
  util_test::put(rules.rules_runs_path, "[" + stored + "]");
  ASSERT_EQ(rules_runs(rules).size(), 1u);
  EXPECT_EQ(rules_runs(rules)[0], report_of("old"));

  // A negative count makes the whole file unreadable: the next append starts afresh.
  std::string negative = json_write_compact(manual_report_to_value(report_of("bad")));
  negative.replace(negative.find(R"("skipped":0)"), 11, R"("skipped":-1)");
  util_test::put(rules.rules_runs_path, "[" + stored + "," + negative + "]");
  EXPECT_TRUE(rules_runs(rules).empty());
  rules_runs_append(rules, report_of("new"));
  ASSERT_EQ(rules_runs(rules).size(), 1u);
  EXPECT_EQ(rules_runs(rules)[0].run_id, "new");
}

TEST(ManualReports, ErrorPushKeepsTwentyDistinctTexts) {
  RuleManualReport r;
  report_error_push(r, "a");
  report_error_push(r, "a");
  EXPECT_EQ(r.errors, std::vector<std::string>{"a"});
  for (int i = 0; i < 30; ++i) report_error_push(r, "e" + std::to_string(i));
  EXPECT_EQ(r.errors.size(), 20u);
  EXPECT_EQ(r.errors.back(), "e18");
}

// The commands through the dispatcher, over a read-only account and a writable one whose
// server cannot be reached (no password is stored), so nothing waits on a network.
class RuleJobRows : public ::testing::Test {
 protected:
  static std::filesystem::path with_accounts(const std::filesystem::path& dir) {
    AccountConfig reader;
    reader.id = "acc-1";
    reader.display_name = "Lecture";
    reader.email = "lire@exemple.fr";
    reader.read_only = true;
    reader.imap = ImapSettings{"127.0.0.1", 1, ConnectionSecurity::tls, "lire"};
    AccountConfig writer = reader;
    writer.id = "acc-2";
    writer.display_name = "Travail";
    writer.read_only = false;
    EXPECT_TRUE(accounts_write(dir / "accounts.json", {reader, writer}));
    return dir;
  }

  std::string reply(std::string name, std::string_view args) {
    return testing::reply_text(*table, host, std::move(name), args);
  }

  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& [name, payload] : host.events) names.push_back(name);
    host.events.clear();
    return names;
  }

  void save_rules(std::string_view rules) {
    const std::string saved = reply("rules_save", R"({"rules":)" + std::string(rules) + "}");
    ASSERT_EQ(saved.substr(0, 3), "ok ") << saved;
  }

  // A job put straight into the slot, with one plan for acc-2 holding one actionable message.
  std::string put_job(JobPhase phase, std::optional<std::string> rule_name = std::nullopt) {
    RuleJob job;
    job.job_id = "job-1";
    job.rule_name = std::move(rule_name);
    if (job.rule_name) job.rule_id = "r1";
    job.phase = phase;
    job.accounts = {{"acc-1", "Lecture"}, {"acc-2", "Travail"}};
    JobPlan plan;
    plan.plan_id = "plan-2";
    plan.account_id = "acc-2";
    plan.folder = "INBOX";
    plan.uid_validity = 7;
    plan.scanned = 3;
    plan.items.push_back(PlanItem{
        4, "Facture", "a@b.fr", "", {{"r1", "Tri", {{action::MarkRead{}, "Marquer comme lu", {}}}, {}, "sig"}}, {}});
    job.plans.push_back(plan);
    engine.rules.rule_job.with([&](std::optional<RuleJob>& slot) { slot = std::move(job); });
    engine.rules.rule_plans.with([&](std::map<std::string, StoredPlan>& plans) {
      plans.insert_or_assign("acc-2", StoredPlan{clock, plan});
    });
    return "job-1";
  }

  util_test::TempDir temp;
  std::shared_ptr<MemoryCredentialStore> credentials = std::make_shared<MemoryCredentialStore>();
  Engine engine{engine_paths(with_accounts(temp.path())), credentials, nullptr};
  testing::FakeHost host;
  std::unique_ptr<CommandTable> table = command_table_build();
  std::chrono::steady_clock::time_point clock{std::chrono::hours(1)};

  void SetUp() override {
    host.manage(&engine);
    engine.rules.steady_now = [this] { return clock; };
  }
};

TEST_F(RuleJobRows, StartRefusalsLeaveTheSlotEmpty) {
  EXPECT_EQ(reply("rules_job_start", R"({"ruleId":""})"),
            R"(refused {"code":"not_found","message":"Règle introuvable."})");
  save_rules(R"([{"id":"r1","name":"Tri","enabled":false,"accounts":["acc-9"],"matchMode":"any",)"
             R"("conditions":[{"field":"size","operator":"greater","value":"0"}],"actions":[{"type":"markRead"}]}])");
  EXPECT_EQ(reply("rules_job_start", R"({"ruleId":"r1"})"),
            R"(refused {"code":"rules_not_applicable","message":"Aucun compte n’est concerné par cette opération."})");
  EXPECT_EQ(reply("rules_job_status", "{}"), "ok null");
  EXPECT_TRUE(host.events.empty());
}

TEST_F(RuleJobRows, AScanOverAReadOnlyAndAnUnreachableAccount) {
  save_rules(R"([{"id":"r1","name":"Tri","enabled":false,"matchMode":"any",)"
             R"("conditions":[{"field":"size","operator":"greater","value":"0"}],"actions":[{"type":"markRead"}]}])");
  // A disabled rule may be run on its own.
  const std::string started = reply("rules_job_start", R"({"ruleId":"r1"})");
  ASSERT_EQ(started.substr(0, 13), R"(ok {"jobId":")") << started;
  const auto status = json_parse(started.substr(3));
  const std::string job_id(status->as_object().at("jobId").as_string());
  EXPECT_EQ(started, R"(ok {"jobId":")" + job_id +
                         R"(","ruleId":"r1","ruleName":"Tri","phase":"scanning","progress":null,"executable":0,)"
                         R"("readOnly":[],"errors":[],"reports":[]})");
  // The dispatcher's run of the io ran the scan to its end.
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(host.events[0].first, "rule-job-changed");
  const std::string ended = json_write_compact(host.events[1].second);
  EXPECT_NE(ended.find(R"("phase":"ready")"), std::string::npos) << ended;
  EXPECT_NE(ended.find(R"("readOnly":["acc-1"],"errors":["Travail : )"), std::string::npos) << ended;
  EXPECT_EQ(reply("rules_job_plans", "{}"), "ok []");
  // The failed account left a report with every count 0.
  auto runs = rules_runs(engine.rules);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].account_id, "acc-2");
  EXPECT_EQ(runs[0].rule_name, "Tri");
  EXPECT_EQ(runs[0].errors.size(), 1u);
  EXPECT_EQ(reply("rules_runs", "{}"), "ok " + json_write_compact(manual_reports_to_value(runs)));

  EXPECT_EQ(reply("rules_job_apply", R"({"jobId":"other"})"),
            R"(refused {"code":"plan_expired","message":"Ce résumé n’est plus valable. Relancez l’analyse."})");
  EXPECT_EQ(reply("rules_job_apply", R"({"jobId":")" + job_id + R"("})"),
            R"(refused {"code":"invalid_configuration","message":"Il n’y a rien à appliquer."})");
  host.events.clear();
  EXPECT_EQ(reply("rules_job_dismiss", "{}"), "ok null");
  ASSERT_EQ(host.events.size(), 1u);
  EXPECT_EQ(host.events[0].second, boost::json::value(nullptr));
  EXPECT_EQ(reply("rules_job_status", "{}"), "ok null");
}

TEST_F(RuleJobRows, ActiveJobsRefuseAStartAndStayOnDismissWhileCancelEmitsNothing) {
  for (auto [name, text] :
       {std::pair<std::optional<std::string>, std::string>{"Tri", "« Tri »"}, {std::nullopt, "les règles actives"}}) {
    for (JobPhase phase : {JobPhase::scanning, JobPhase::applying}) {
      put_job(phase, name);
      EXPECT_TRUE(rule_job_is_active(engine.rules));
      EXPECT_EQ(reply("rules_job_start", R"({"ruleId":null})"),
                R"(refused {"code":"rules_busy","message":"Un traitement est déjà en cours sur )" + text +
                    R"( : attendez sa fin ou arrêtez-le."})");
      auto busy = rule_busy_acquire(engine.rules.rules_busy, "acc-2", "scan");
      ASSERT_TRUE(busy);
      EXPECT_EQ(reply("rules_job_cancel", "{}"), "ok null");
      EXPECT_TRUE(host.events.empty());
      EXPECT_TRUE(busy->cancelled());
      EXPECT_TRUE(engine.rules.rule_job.with([](auto& job) { return job->cancel->load(); }));
      EXPECT_EQ(reply("rules_job_dismiss", "{}"), "ok null");
      ASSERT_EQ(event_names(), std::vector<std::string>{"rule-job-changed"});
      EXPECT_NE(reply("rules_job_status", "{}"), "ok null");
    }
  }
  for (JobPhase phase : {JobPhase::ready, JobPhase::done, JobPhase::cancelled}) {
    put_job(phase);
    EXPECT_FALSE(rule_job_is_active(engine.rules));
    EXPECT_EQ(reply("rules_job_cancel", "{}"), "ok null");
    EXPECT_FALSE(engine.rules.rule_job.with([](auto& job) { return job->cancel->load(); }));
    EXPECT_EQ(reply("rules_job_apply", R"({"jobId":"job-1"})").substr(0, 8),
              phase == JobPhase::ready ? "ok null" : R"(refused )");
    host.io.restart();
    host.io.run();
  }
}

TEST_F(RuleJobRows, BusyEntriesOnePerAccountAndShownInTheStatus) {
  auto first = rule_busy_acquire(engine.rules.rules_busy, "acc-2", "scan");
  ASSERT_TRUE(first);
  auto second = rule_busy_acquire(engine.rules.rules_busy, "acc-2", "apply");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message, "Un traitement manuel des règles est déjà en cours sur ce compte.");
  rule_busy_progress(*engine.rules.rules_busy, JobProgress{"acc-2", "scan", 25, 60});
  const std::string status = reply("rules_status", "{}");
  EXPECT_NE(status.find(R"("manual":{"accountId":"acc-2","phase":"scan","done":25,"total":60})"), std::string::npos)
      << status;
  first->release();
  EXPECT_TRUE(rule_busy_acquire(engine.rules.rules_busy, "acc-2", "apply"));
}

TEST_F(RuleJobRows, PlanAgeAndRefusalsOfTheApply) {
  // 1800 s old: refused and taken out of the stored plans; the job stays ready.
  put_job(JobPhase::ready);
  clock += std::chrono::seconds(1800);
  EXPECT_EQ(reply("rules_job_apply", R"({"jobId":"job-1"})"),
            R"(refused {"code":"plan_expired","message":"Cette prévisualisation n’est plus valable. )"
            R"(Relancez-la pour voir l’état actuel des messages."})");
  EXPECT_TRUE(engine.rules.rule_plans.copy().empty());
  EXPECT_FALSE(rule_busy_activity(*engine.rules.rules_busy, "acc-2"));
  EXPECT_NE(reply("rules_job_status", "{}").find(R"("phase":"ready")"), std::string::npos);

  // 1799 s old: accepted; the unreachable server ends the run before any change.
  put_job(JobPhase::ready);
  clock += std::chrono::seconds(1799);
  host.events.clear();
  EXPECT_EQ(reply("rules_job_apply", R"({"jobId":"job-1"})"), "ok null");
  EXPECT_EQ(event_names(), (std::vector<std::string>{"rule-job-changed", "rules-run-finished", "rules-applied",
                                                     "rule-job-changed", "rule-job-changed", "mail-changed"}));
  EXPECT_EQ(reply("rules_job_apply", R"({"jobId":"job-1"})"),
            R"(refused {"code":"rules_busy","message":"Ce traitement a déjà été lancé."})");
  auto job = engine.rules.rule_job.copy();
  ASSERT_TRUE(job);
  EXPECT_EQ(job->phase, JobPhase::done);
  EXPECT_TRUE(job->plans.empty());
  ASSERT_EQ(job->reports.size(), 1u);
  const RuleManualReport& r = job->reports[0];
  EXPECT_EQ(r.concerned, 1u);
  EXPECT_EQ(r.skipped, 1u);
  EXPECT_EQ(r.messages_ok + r.messages_failed, 0u);
  EXPECT_EQ(r.scanned, 3u);
  EXPECT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(rules_runs(engine.rules).size(), 1u);
  EXPECT_FALSE(rule_busy_activity(*engine.rules.rules_busy, "acc-2"));
}

TEST_F(RuleJobRows, AReadOnlyPlanIsRefusedBesideAnAcceptedOne) {
  put_job(JobPhase::ready);
  engine.rules.rule_job.with([](std::optional<RuleJob>& job) {
    JobPlan other = job->plans[0];
    other.plan_id = "plan-1";
    other.account_id = "acc-1";
    job->plans.insert(job->plans.begin(), other);
  });
  EXPECT_EQ(reply("rules_job_apply", R"({"jobId":"job-1"})"), "ok null");
  auto job = engine.rules.rule_job.copy();
  ASSERT_TRUE(job);
  ASSERT_EQ(job->errors.size(), 1u);
  EXPECT_EQ(job->errors[0].substr(0, 19), "Mode consultation a");
  ASSERT_EQ(job->reports.size(), 1u);
  EXPECT_EQ(job->reports[0].account_id, "acc-2");
}

}  // namespace
}  // namespace mervok
