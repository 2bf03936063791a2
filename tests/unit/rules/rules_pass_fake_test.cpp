// The automatic pass against scripted servers, for what Dovecot does not do on demand: a
// message whose fetch is always refused, and a connection cut in the middle of a batch.

#include <gtest/gtest.h>

#include "../mail/fake_account.hpp"
#include "engine/rules/inbox_marks.hpp"
#include "engine/rules/rules_history.hpp"
#include "engine/rules/rules_pass.hpp"
#include "engine/rules/rules_store.hpp"

namespace mervok {
namespace {

using namespace mail::test_support;

std::string message_header(std::uint32_t uid) {
  return "Subject: message " + std::to_string(uid) + "\r\nFrom: a@example.org\r\nMessage-ID: <m" + std::to_string(uid) +
         "@example.org>\r\n\r\n";
}

// UIDVALIDITY 7 has to equal the value SetUp stores in the mark. uid_next is one above the highest
// UID, so three messages with UIDs 1 to 3 are announced as status(t, 3, 4).
void status(Transcript& t, std::uint32_t exists, std::uint32_t uid_next) {
  t.expect("{tag} EXAMINE \"INBOX\"")
      .send_line("* " + std::to_string(exists) + " EXISTS")
      .send_line("* OK [UIDVALIDITY 7] ok")
      .send_line("* OK [UIDNEXT " + std::to_string(uid_next) + "] next")
      .send_line("{tag} OK [READ-ONLY] done");
}

// Needs a non-empty, ascending list, because the first UID becomes the start of the search range:
// {2, 3} expects "UID SEARCH UID 2:*" and answers "* SEARCH 2 3".
void select_and_headers(Transcript& t, std::vector<std::uint32_t> uids) {
  t.expect("{tag} SELECT \"INBOX\"").send_line("* OK [UIDVALIDITY 7] ok").send_line("{tag} OK [READ-WRITE] done");
  std::string found = "* SEARCH";
  for (std::uint32_t uid : uids) found += " " + std::to_string(uid);
  t.expect("{tag} UID SEARCH UID " + std::to_string(uids.front()) + ":*").send_line(found).send_line("{tag} OK");
  t.expect("{tag} UID FETCH " + uid_list(uids) + " (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])");
  std::string answer;
  for (std::uint32_t uid : uids) {
    // The header is built once per UID so that the literal's announced byte count and the bytes
    // that follow it cannot differ; a wrong count would make the client misread the rest of the
    // answer.
    const std::string header = message_header(uid);
    answer += "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) +
              " FLAGS () INTERNALDATE \"01-Jan-2030 10:00:00 +0000\" RFC822.SIZE 100 BODY[HEADER] {" +
              std::to_string(header.size()) + "}\r\n" + header + ")\r\n";
  }
  t.send(answer).send_line("{tag} OK");
}

// The literal covers the whole message, header included, so its size is taken from the joined
// string and not from the text alone.
void body(Transcript& t, std::uint32_t uid, const std::string& text) {
  const std::string raw = message_header(uid) + text + "\r\n";
  t.expect("{tag} UID FETCH " + std::to_string(uid) + " (UID FLAGS BODY.PEEK[])")
      .send("* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " FLAGS () BODY[] {" +
            std::to_string(raw.size()) + "}\r\n" + raw + ")\r\n")
      .send_line("{tag} OK");
}

// A tagged NO refuses this one command and leaves the connection open, so the script can go on
// with further commands on it.
void refused_body(Transcript& t, std::uint32_t uid) {
  t.expect("{tag} UID FETCH " + std::to_string(uid) + " (UID FLAGS BODY.PEEK[])")
      .send_line("{tag} NO [SERVERBUG] message damaged");
}

class RulesPassFake : public FakeAccountTest {
 protected:
  void SetUp() override {
    FakeAccountTest::SetUp();
    Rule r;
    r.id = "body";
    r.name = "Corps";
    r.enabled = true;
    // A condition on the body forces a fetch of each message's content, which is the step the
    // first test refuses. A subject condition works from the headers alone.
    r.conditions = {Condition{ConditionField::body, ConditionOperator::contains, "urgent"}};
    r.actions = {action::MarkRead{}};
    ASSERT_TRUE(rules_save_all(rules_, {r}));
    InboxMark mark;
    // Same validity as the scripted servers announce. last_uid stays 0, which is why the first
    // search of each test starts at 1.
    mark.uid_validity = 7;
    ASSERT_TRUE(inbox_mark_save(rules_, kAccount, mark));
  }

  RunOutcome pass() {
    // Limits far above what a loaded machine needs: a scripted server has one connection to give.
    imap::SessionContext session = sessions();
    session.connect_limits.connect_step = 20s;
    session.connect_limits.login = 20s;
    session.noop_limit = 20s;
    RulesPassContext ctx{rules_, *accounts_, session, cache_, RulesPassLimits{200, 5, 20s}};
    // Two layers can fail: the outer one when the task gives no answer in time, the inner one when
    // the pass itself returns an error. Either is reported as a test failure and yields an empty
    // RunOutcome, so the caller's checks still run.
    auto outcome = imap::run_task(io_, rules_run_account(ctx, kAccount));
    EXPECT_TRUE(outcome && *outcome) << (outcome && !*outcome ? outcome->error().message : "no answer");
    return outcome && *outcome ? **outcome : RunOutcome{};
  }

  RulesState rules_{RulesPaths{dir_ / "rules.json", dir_ / "rules-state.json", dir_ / "rules-history.json",
                               dir_ / "rules-runs.json"}};
};

// All three passes share one transcript and therefore one connection: only the first logs in, and
// the later ones open with a NOOP on the kept session.
TEST_F(RulesPassFake, ARefusedMessageStopsOnePassThenCountsAsTheRulesFailure) {
  Transcript t = logged_in();
  // First pass: message 1 is sorted, the refusal of message 2 ends the pass before it.
  status(t, 3, 4);
  noop(t);
  select_and_headers(t, {1, 2, 3});
  body(t, 1, "urgent");
  refused_body(t, 2);
  // The store comes after the refusal: message 1 was already matched, so its action is still sent,
  // while message 3 is not even fetched.
  t.expect("{tag} UID STORE 1 +FLAGS.SILENT (\\Seen)").send_line("{tag} OK");
  // Second pass: the same refusal is the rule's failure, and message 3 is sorted.
  noop(t);
  status(t, 3, 4);
  noop(t);
  // The first pass left last_uid at 1, so the second search starts at 2 and message 1 is not read
  // again.
  select_and_headers(t, {2, 3});
  refused_body(t, 2);
  body(t, 3, "urgent aussi");
  t.expect("{tag} UID STORE 3 +FLAGS.SILENT (\\Seen)").send_line("{tag} OK");
  // Third pass: nothing new, nothing fetched again.
  noop(t);
  status(t, 3, 4);
  // UIDNEXT 4 with last_uid 3 means nothing has arrived, so the pass ends after EXAMINE without a
  // SELECT.
  t.expect_close();
  auto server = serve({t});

  const RunOutcome first = pass();
  EXPECT_EQ(first.scanned, 3u);
  EXPECT_EQ(first.applied, 1u);
  // A first refusal is reported in errors but not counted as failed, and last_uid stops at 1 so
  // that message 2 is tried again.
  EXPECT_EQ(first.failed, 0u);
  EXPECT_EQ(first.errors, std::vector<std::string>{"Réponse inattendue du serveur IMAP."});
  EXPECT_EQ(rules_state_read(rules_).accounts[kAccount].last_uid, 1u);

  const RunOutcome second = pass();
  EXPECT_EQ(second.scanned, 2u);
  EXPECT_EQ(second.applied, 1u);
  EXPECT_EQ(second.failed, 1u);
  EXPECT_EQ(second.errors, std::vector<std::string>{"Réponse inattendue du serveur IMAP."});
  const InboxMark mark = rules_state_read(rules_).accounts[kAccount];
  // The mark now moves past the refused message, which would otherwise hold back the following
  // ones for good. Message 2 is passed over by UID but is not listed as handled.
  EXPECT_EQ(mark.last_uid, 3u);
  EXPECT_EQ(mark.handled, (std::vector<std::string>{"m1@example.org", "m3@example.org"}));
  const auto history = rules_history(rules_);
  // One entry from the first pass and two from the second: the first refusal left none. The newest
  // comes first, so index 0 is message 3 and index 1 the failure of message 2.
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[1].uid, 2u);
  EXPECT_EQ(history[1].status, "error");
  EXPECT_EQ(history[0].uid, 3u);

  EXPECT_EQ(pass(), RunOutcome{});
  // A pass that finds nothing keeps the counts of the last one that worked (2 scanned) but clears
  // its error.
  const auto status = rules_.rules_status.copy().at(kAccount);
  EXPECT_EQ(status.scanned, 2u);
  EXPECT_EQ(status.last_error, std::nullopt);
  expect_done(server);
}

TEST_F(RulesPassFake, ACutInTheMiddleOfABatchKeepsWhatWasDoneAndTheNextPassFinishes) {
  Rule both;
  both.id = "both";
  both.name = "Lu et suivi";
  both.enabled = true;
  both.conditions = {Condition{ConditionField::subject, ConditionOperator::contains, "message"}};
  both.actions = {action::MarkRead{}, action::AddFlag{}};
  // Replaces the body rule of SetUp. The subject condition matches all three messages from their
  // headers, so no body fetch is scripted.
  ASSERT_TRUE(rules_save_all(rules_, {both}));

  Transcript cut = logged_in();
  status(cut, 3, 4);
  noop(cut);
  select_and_headers(cut, {1, 2, 3});
  cut.expect("{tag} UID STORE 1,2,3 +FLAGS.SILENT (\\Seen)").send_line("{tag} OK");
  // The first action has reached all three messages when the line breaks off halfway through the
  // reply to the second.
  cut.expect("{tag} UID STORE 1,2,3 +FLAGS.SILENT (\\Flagged)").send("* 1 FETCH (FLA").close();
  Transcript next = logged_in();
  status(next, 3, 4);
  noop(next);
  select_and_headers(next, {1, 2, 3});
  next.expect("{tag} UID STORE 1,2,3 +FLAGS.SILENT (\\Seen)").send_line("{tag} OK");
  next.expect("{tag} UID STORE 1,2,3 +FLAGS.SILENT (\\Flagged)").send_line("{tag} OK");
  next.expect_close();
  auto server = serve({cut, next});

  const RunOutcome first = pass();
  EXPECT_EQ(first.scanned, 3u);
  // No message has both actions confirmed, so none counts as applied, and last_uid stays at 0.
  EXPECT_EQ(first.applied, 0u);
  EXPECT_EQ(first.failed, 0u);
  ASSERT_EQ(first.errors.size(), 1u);
  EXPECT_EQ(rules_state_read(rules_).accounts[kAccount].last_uid, 0u);
  auto history = rules_history(rules_);
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[2].uid, 1u);
  // The entry for message 1, the oldest of the three, lists only the action that was confirmed
  // before the cut and still has the status "error".
  EXPECT_EQ(history[2].actions, std::vector<std::string>{"Marqué comme lu"});
  EXPECT_EQ(history[2].status, "error");

  const RunOutcome second = pass();
  // The second pass repeats both stores for the same UIDs. Adding a flag that is already set
  // changes nothing, so sending \Seen twice does no harm.
  EXPECT_EQ(second.applied, 3u);
  EXPECT_EQ(second.errors, std::vector<std::string>{});
  EXPECT_EQ(rules_state_read(rules_).accounts[kAccount].last_uid, 3u);
  history = rules_history(rules_);
  // Three entries from the cut pass plus three from the complete one: the retry adds entries and
  // does not replace the earlier ones.
  ASSERT_EQ(history.size(), 6u);
  EXPECT_EQ(history[0].uid, 3u);
  EXPECT_EQ(history[0].status, "ok");
  expect_done(server);
}

}  // namespace
}  // namespace mervok
