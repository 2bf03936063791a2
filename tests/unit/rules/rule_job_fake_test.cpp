// The manual job against scripted servers, for what Dovecot does not do on demand: a message
// expunged between two batches of the scan, a batch answer with more than the range's
// messages, a connection cut while the scan reads a body, a refused STORE and a connection cut
// in the middle of an apply.

#include <gtest/gtest.h>

#include "../mail/fake_account.hpp"
#include "engine/rules/inbox_marks.hpp"
#include "engine/rules/rule_apply.hpp"
#include "engine/rules/rule_job.hpp"
#include "engine/rules/rules_history.hpp"
#include "engine/rules/rules_runs.hpp"
#include "engine/rules/rules_store.hpp"

namespace mervok {
namespace {

using namespace mail::test_support;

void listing(Transcript& t) {
  t.expect("{tag} LIST \"\" *").send_line("* LIST () \"/\" \"INBOX\"").send_line("{tag} OK listed");
}

void select(Transcript& t) {
  t.expect("{tag} SELECT \"INBOX\"")
      .send_line("* OK [UIDVALIDITY 7] ok")
      .send_line("* OK [PERMANENTFLAGS (\\Seen \\Flagged \\*)] ok")
      .send_line("{tag} OK [READ-WRITE] done");
}

void access(Transcript& t) {
  t.expect("{tag} CAPABILITY").send_line("* CAPABILITY IMAP4rev1 MOVE UIDPLUS").send_line("{tag} OK");
  select(t);
}

std::string fetch_range(std::uint32_t from, std::uint32_t to) {
  return "{tag} FETCH " + std::to_string(from) + ":" + std::to_string(to) +
         " (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])";
}

class RuleJobFake : public FakeAccountTest {
 protected:
  RuleJobContext context() {
    imap::SessionContext session = sessions();
    session.connect_limits.connect_step = 20s;
    session.connect_limits.login = 20s;
    session.noop_limit = 20s;
    return RuleJobContext{rules_,
                          *accounts_,
                          session,
                          cache_,
                          [this](std::string_view name, const boost::json::value&) { events_.emplace_back(name); },
                          [this](runtime::Task<void> task) { tasks_.push_back(std::move(task)); }};
  }

  void save(Rule rule) {
    rule.id = "r1";
    rule.name = "Tri";
    rule.enabled = true;
    ASSERT_TRUE(rules_save_all(rules_, {rule}));
  }

  // The scan of the job over every active rule, to its end.
  JobPlan scan() {
    auto started = rules_job_start(context(), std::nullopt);
    EXPECT_TRUE(started) << started.error().message;
    for (auto& task : tasks_) EXPECT_TRUE(imap::run_task(io_, std::move(task)));
    tasks_.clear();
    auto job = rules_.rule_job.copy();
    EXPECT_TRUE(job && job->plans.size() == 1) << (job && !job->errors.empty() ? job->errors[0] : "");
    return job && !job->plans.empty() ? job->plans[0] : JobPlan{};
  }

  // One account's apply of a plan of `items`, each with its own rule's actions.
  RuleManualReport apply(std::vector<std::pair<std::uint32_t, std::vector<RuleAction>>> items) {
    JobPlan plan;
    plan.plan_id = "p";
    plan.account_id = kAccount;
    plan.folder = "INBOX";
    plan.uid_validity = 7;
    for (auto& [uid, actions] : items) {
      PlanRule rule{"r1", "Tri", {}, {}, "sig"};
      for (RuleAction& a : actions) rule.actions.push_back(PlanAction{a, "", std::nullopt});
      plan.items.push_back(PlanItem{uid, "s", "a@b.fr", "", {rule}, "<" + std::to_string(uid) + "@x>"});
    }
    auto guard = rule_busy_acquire(rules_.rules_busy, kAccount, "apply");
    EXPECT_TRUE(guard);
    RunEntry entry{"run-1", std::move(plan), std::move(*guard)};
    const RuleJobContext ctx = context();
    auto report = imap::run_task(
        io_, rule_plan_apply_account(ctx, entry, [this](const JobProgress& p) { progress_.push_back(p.done); }));
    EXPECT_TRUE(report);
    return report ? *report : RuleManualReport{};
  }

  RulesState rules_{RulesPaths{dir_ / "rules.json", dir_ / "rules-state.json", dir_ / "rules-history.json",
                               dir_ / "rules-runs.json"}};
  std::vector<std::string> events_;
  std::vector<runtime::Task<void>> tasks_;
  std::vector<std::uint64_t> progress_;
};

TEST_F(RuleJobFake, AMessageExpungedBetweenBatchesIsNotExaminedTwice) {
  Rule none;
  none.conditions = {Condition{ConditionField::subject, ConditionOperator::contains, "zzz"}};
  none.actions = {action::MarkRead{}};
  save(none);
  Transcript t = logged_in();
  listing(t);
  noop(t);
  access(t);
  noop(t);
  examine(t, "INBOX", 205, 7);
  // Batch one: messages 6 to 205 (UIDs alike), and message 3 expunged meanwhile.
  std::string first;
  for (std::uint32_t n = 6; n <= 205; ++n) first += header_line(n, n);
  t.expect(fetch_range(6, 205)).send(first).send_line("* 3 EXPUNGE").send_line("{tag} OK");
  // Batch two, without a new EXAMINE: 204 left, so 1:5 now ends with UID 6, seen already.
  noop(t);
  std::string second;
  const std::vector<std::uint32_t> uids = {1, 2, 4, 5, 6};
  for (std::uint32_t n = 1; n <= 5; ++n) second += header_line(n, uids[n - 1]);
  t.expect(fetch_range(1, 5)).send(second).send_line("{tag} OK");
  t.expect_close();
  auto server = serve({t});

  const JobPlan plan = scan();
  EXPECT_EQ(plan.scanned, 204u);
  EXPECT_EQ(plan.total, 204u);
  EXPECT_EQ(plan.matched, 0u);
  EXPECT_TRUE(plan.notes.empty());
  expect_done(server);
}

TEST_F(RuleJobFake, ABatchExaminesOnlyTheMessagesOfItsRangeNotDeleted) {
  Rule read;
  read.conditions = {Condition{ConditionField::subject, ConditionOperator::contains, "message"}};
  read.actions = {action::MarkRead{}};
  save(read);
  Transcript t = logged_in();
  listing(t);
  noop(t);
  access(t);
  noop(t);
  examine(t, "INBOX", 3, 7);
  // Among the range's messages: a flag change of another client, a message deleted
  // meanwhile, and a message outside the range asked for.
  std::string deleted = header_line(2, 2);
  deleted.replace(deleted.find("FLAGS ()"), 8, "FLAGS (\\Deleted)");
  t.expect(fetch_range(1, 3))
      .send("* 3 FETCH (FLAGS (\\Seen))\r\n" + header_line(1, 1) + deleted + header_line(3, 3) + header_line(9, 9))
      .send_line("{tag} OK");
  t.expect_close();
  auto server = serve({t});

  const JobPlan plan = scan();
  EXPECT_EQ(plan.scanned, 2u);
  EXPECT_EQ(plan.matched, 2u);
  ASSERT_EQ(plan.items.size(), 2u);
  EXPECT_EQ(plan.items[0].uid, 3u);
  EXPECT_EQ(plan.items[1].uid, 1u);
  EXPECT_EQ(plan.items[0].subject, "message 3");
  expect_done(server);
}

TEST_F(RuleJobFake, ACutWhileReadingABodyEndsTheBatchesWithWhatWasGathered) {
  Rule body;
  body.conditions = {Condition{ConditionField::body, ConditionOperator::contains, "urgent"}};
  body.actions = {action::MarkRead{}};
  save(body);
  Transcript t = logged_in();
  listing(t);
  noop(t);
  access(t);
  noop(t);
  examine(t, "INBOX", 2, 7);
  t.expect(fetch_range(1, 2)).send(header_line(1, 1) + header_line(2, 2)).send_line("{tag} OK");
  noop(t);
  t.expect("{tag} UID FETCH 2 (UID FLAGS BODY.PEEK[])").send("* 2 FETCH (UID 2 BODY[] {40}\r\nSubj").close();
  // The session rule's one retry on a fresh connection, which the server drops at once.
  auto server = serve({t, Transcript().close()});

  const JobPlan plan = scan();
  EXPECT_EQ(plan.scanned, 1u);
  EXPECT_TRUE(plan.items.empty());
  ASSERT_EQ(plan.errors.size(), 1u);
  EXPECT_TRUE(plan.errors[0].starts_with("Analyse interrompue : ")) << plan.errors[0];
  EXPECT_EQ(rules_.rule_plans.copy().count(kAccount), 1u);
  EXPECT_TRUE(rules_runs(rules_).empty());
  expect_done(server);
}

void folder_mark(Transcript& t) {
  t.expect("{tag} EXAMINE \"INBOX\"")
      .send_line("* 30 EXISTS")
      .send_line("* OK [UIDVALIDITY 7] ok")
      .send_line("* OK [UIDNEXT 31] next")
      .send_line("{tag} OK [READ-ONLY] done");
}

TEST_F(RuleJobFake, ARefusedStoreFailsOnlyItsMessages) {
  Transcript t = logged_in();
  folder_mark(t);
  noop(t);
  select(t);
  t.expect("{tag} UID STORE 1,2 +FLAGS.SILENT (\\Seen)").send_line("{tag} NO [CANNOT] refused");
  noop(t);
  select(t);
  t.expect("{tag} UID STORE 3 +FLAGS.SILENT (\\Flagged)").send_line("{tag} OK");
  t.expect_close();
  auto server = serve({t});

  const RuleManualReport r = apply({{1, {action::MarkRead{}}}, {2, {action::MarkRead{}}}, {3, {action::AddFlag{}}}});
  EXPECT_EQ(r.concerned, 3u);
  EXPECT_EQ(r.messages_failed, 2u);
  EXPECT_EQ(r.messages_ok, 1u);
  EXPECT_EQ(r.actions_failed, 2u);
  EXPECT_EQ(r.actions_ok, 1u);
  EXPECT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(progress_, std::vector<std::uint64_t>{3});
  const InboxMark mark = rules_state_read(rules_).accounts[kAccount];
  EXPECT_EQ(mark.rule_handled.at("sig"), std::vector<std::string>{"<3@x>"});
  expect_done(server);
}

TEST_F(RuleJobFake, ACutEndsTheRunAfterItsChunk) {
  Transcript t = logged_in();
  folder_mark(t);
  noop(t);
  select(t);
  std::vector<std::uint32_t> first(25);
  for (std::uint32_t i = 0; i < 25; ++i) first[i] = i + 1;
  t.expect("{tag} UID STORE " + uid_list(first) + " +FLAGS.SILENT (\\Seen)").send("* 1 FETCH (FLA").close();
  // The STORE may run twice: one retry on a fresh connection, which the server drops at once.
  auto server = serve({t, Transcript().close()});

  std::vector<std::pair<std::uint32_t, std::vector<RuleAction>>> items;
  for (std::uint32_t uid = 1; uid <= 30; ++uid) items.emplace_back(uid, std::vector<RuleAction>{action::MarkRead{}});
  const RuleManualReport r = apply(items);
  EXPECT_EQ(r.messages_failed, 25u);
  EXPECT_EQ(r.skipped, 5u);
  EXPECT_EQ(r.messages_ok + r.messages_failed + r.skipped, r.concerned);
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(progress_, std::vector<std::uint64_t>{25});
  EXPECT_EQ(rules_history(rules_).size(), 25u);
  EXPECT_EQ(rules_runs(rules_).size(), 1u);
  expect_done(server);
}

}  // namespace
}  // namespace mervok
