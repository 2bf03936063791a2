// The rules against Dovecot. The automatic pass: what the server holds after each pass, the
// threshold and the handled lists across passes and restarts, the batches, and servers
// without MOVE or UIDPLUS. The manual job: its scan changes nothing and plans what the rules
// would do, its apply does exactly that, in chunks, and leaves its report.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "engine/accounts/memory_credential_store.hpp"
#include "engine/imap/connect.hpp"
#include "engine/mail/summary_builder.hpp"
#include "engine/rules/inbox_marks.hpp"
#include "engine/rules/rule_apply.hpp"
#include "engine/rules/rule_job.hpp"
#include "engine/rules/rules_history.hpp"
#include "engine/rules/rules_pass.hpp"
#include "engine/rules/rules_runs.hpp"
#include "engine/rules/rules_store.hpp"
#include "peers/peers_tls.hpp"
#include "peers/test_peers.hpp"
#include "run/run_task.hpp"
#include "runtime/runtime.hpp"

namespace mervok {
namespace {

using test::peers_tls;
using test::test_peers;
using test_support::run_task;
// Runs the rules engine against a live IMAP server and checks the result over a second connection.
// The RulesDovecot fixture gives a test its claimed user, a temporary directory for the rule and
// account files, and an INBOX cleared beforehand. A test delivers mail, then calls pass() for the
// automatic pass, or scan() and apply() for the manual job, and reads back folders, marks, history
// and reports. Both ways share rules_, accounts_, slots_ and cache_, while elsewhere() opens its
// own session. A first pass() only sets the threshold, so mail meant for automatic sorting is
// delivered after it.
constexpr const char* kAccount = "acc-1";

// The Message-ID is a hash of the subject, so two messages with the same subject share one ID and
// the second counts as already handled. Give messages distinct subjects unless that is the point.
// Every line in extra_headers must end with CRLF, since the blank line before the body is added
// right after it.
std::string mail_text(const std::string& subject, const std::string& extra_headers = "",
                      const std::string& body = "Bonjour.") {
  return "From: Expéditeur <exp@example.org>\r\nTo: moi@example.org\r\nSubject: " + subject +
         "\r\nDate: Mon, 01 Jan 2035 10:00:00 +0000\r\nMessage-ID: <" +
         std::to_string(std::hash<std::string>{}(subject)) + "@example.org>\r\n" + extra_headers + "\r\n" + body +
         "\r\n";
}

// Another client on its own connection: runs commands, and reads a folder's summaries.
runtime::Task<Result<std::vector<mail::MessageSummary>>> elsewhere_steps(ImapSettings settings, std::string password,
                                                                         std::vector<imap::Command> commands,
                                                                         std::optional<std::string> read) {
  // Each task is a named local before it is awaited, and its arguments are moved in, so no
  // temporary has to live across the suspension.
  auto connecting = imap::imap_connect(std::move(settings), std::move(password), peers_tls());
  auto session = co_await std::move(connecting);
  if (!session) co_return session.error();
  for (imap::Command& command : commands) {
    auto running = session->run(std::move(command));
    auto ran = co_await std::move(running);
    // The first refused command ends the sequence: the later ones are not sent and nothing is
    // read.
    if (!ran) co_return imap::map_imap_error(ran.error());
  }
  std::vector<mail::MessageSummary> summaries;
  if (!read) co_return summaries;
  // EXAMINE opens the folder read-only and the header is fetched with PEEK, so looking at a folder
  // never sets \Seen on the messages whose flags the tests compare.
  imap::Command examine = imap::MailboxCommand{imap::MailboxVerb::examine, *read};
  auto examining = session->run(std::move(examine));
  auto examined = co_await std::move(examining);
  if (!examined) co_return imap::map_imap_error(examined.error());
  // An empty folder has no message number 1, so the 1:* fetch below would address nothing valid;
  // the empty list is returned before it is sent.
  if (examined->counters.exists.value_or(0) == 0) co_return summaries;
  imap::Command fetch = imap::Fetch{imap::Addressing::sequence,
                                    imap::SequenceSet::from_to_end(1),
                                    {imap::FetchItem::uid, imap::FetchItem::flags, imap::FetchItem::rfc822_size,
                                     imap::FetchItem::internal_date, imap::FetchItem::body_peek_header}};
  imap::Retention kept = imap::keep_kinds<imap::FetchData>();
  auto fetching = session->run(std::move(fetch), std::move(kept));
  auto fetched = co_await std::move(fetching);
  if (!fetched) co_return imap::map_imap_error(fetched.error());
  std::vector<imap::FetchData> items;
  for (auto& r : fetched->untagged) {
    if (auto* item = std::get_if<imap::FetchData>(&r)) items.push_back(std::move(*item));
  }
  co_return mail::summaries_from_fetch(items);
}

// The accounts field is left at its default, which the tests count on to cover acc-1; a test that
// wants another account sets the field itself.
Rule rule(std::string id, std::vector<Condition> conditions, std::vector<RuleAction> actions) {
  Rule r;
  r.id = std::move(id);
  r.name = "Règle " + r.id;
  r.enabled = true;
  r.conditions = std::move(conditions);
  r.actions = std::move(actions);
  return r;
}

Condition subject_has(std::string text) {
  return Condition{ConditionField::subject, ConditionOperator::contains, text};
}
// Any message has more than zero bytes, so this condition matches whatever the subject or body
// holds.
const Condition kEveryMessage{ConditionField::size, ConditionOperator::greater, "0"};

// ASSERT needs a void function and returns only from this helper: after a failed save the test is
// marked failed but its next lines still run. The same goes for deliver() and write_account().
void save(RulesState& rules, std::vector<Rule> list) {
  auto saved = rules_save_all(rules, std::move(list));
  ASSERT_TRUE(saved) << saved.error().message;
}

class RulesDovecot : public ::testing::Test {
 protected:
  RulesDovecot() : user_(test_peers().claim_user()) {}

  // Takes effect at the next write_account(), which copies settings() into the account; SetUp has
  // already written one for the ordinary endpoint.
  void use_endpoint(test::PeerEndpoint endpoint) { endpoint_ = std::move(endpoint); }

  // The password is stored before the account is used, since the engine's sessions look it up
  // under kAccount. The results of clearing INBOX and creating Factures are ignored on purpose:
  // the STORE on 1:* can be refused when INBOX is already empty, and elsewhere() then stops before
  // an EXPUNGE that would have had nothing to remove.
  void SetUp() override {
    // The process id and test name keep parallel runs apart. A parameterized test's name contains
    // a slash, which create_directories turns into a nested directory.
    dir_ = std::filesystem::temp_directory_path() / ("mervok-rules-dovecot-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    ASSERT_TRUE(run_task(rt_, store_.keychain_password_set(kAccount, user_.password)));
    write_account(false);
    rules_ = std::make_unique<RulesState>(RulesPaths{dir_ / "rules.json", dir_ / "rules-state.json",
                                                     dir_ / "rules-history.json", dir_ / "rules-runs.json"});
    cache_ = std::make_unique<mail::MailCache>(dir_ / "mail-cache");
    // Every test starts from an empty INBOX and a folder to sort into.
    auto emptied = elsewhere({imap::MailboxCommand{imap::MailboxVerb::select, "INBOX"},
                              imap::Store{imap::Addressing::sequence,
                                          imap::SequenceSet::from_to_end(1),
                                          imap::StoreMode::add,
                                          imap::StoreReply::silent,
                                          {"\\Deleted"}},
                              imap::Expunge{}});
    (void)emptied;
    (void)elsewhere({imap::MailboxCommand{imap::MailboxVerb::create, "Factures"}});
  }
  void TearDown() override {
    slots_.clear();
    std::filesystem::remove_all(dir_);
  }

  ImapSettings settings() const {
    if (endpoint_) return ImapSettings{endpoint_->host, endpoint_->port, ConnectionSecurity::tls, user_.name};
    return ImapSettings{test_peers().imap().host, test_peers().imap().tls_port, ConnectionSecurity::tls, user_.name};
  }

  // Replaces the AccountStore as well as the file, so the new settings are loaded at once.
  // Contexts built from the former store must not be used afterwards; the helpers below build
  // theirs at each call.
  void write_account(bool read_only) {
    AccountConfig account;
    account.id = kAccount;
    account.email = "moi@example.org";
    account.imap = settings();
    account.read_only = read_only;
    ASSERT_TRUE(accounts_write(dir_ / "accounts.json", {account}).has_value());
    accounts_ = std::make_unique<AccountStore>(dir_ / "accounts.json");
  }

  Result<std::vector<mail::MessageSummary>> elsewhere(std::vector<imap::Command> commands,
                                                      std::optional<std::string> read = std::nullopt) {
    // Goes to the ordinary TLS port even when use_endpoint() has given the engine a restricted
    // one, so that preparing and checking folders does not depend on the extensions under test.
    const ImapSettings direct{test_peers().imap().host, test_peers().imap().tls_port, ConnectionSecurity::tls,
                              user_.name};
    return run_task(rt_, elsewhere_steps(direct, user_.password, std::move(commands), std::move(read)));
  }
  // A failed read is recorded and gives an empty list, so a test must assert the size before it
  // indexes the result.
  std::vector<mail::MessageSummary> folder(const std::string& name) {
    auto read = elsewhere({}, name);
    EXPECT_TRUE(read) << read.error().message;
    return read ? *read : std::vector<mail::MessageSummary>{};
  }
  // One APPEND per message on a single connection, so UIDs rise in the order of the list and
  // folder("INBOX")[0] is the oldest message still there. APPEND names its mailbox, hence no
  // SELECT.
  void deliver(const std::vector<std::string>& messages) {
    std::vector<imap::Command> appends;
    appends.reserve(messages.size());
    for (const std::string& m : messages) appends.push_back(imap::Append{"INBOX", {}, m});
    auto done = elsewhere(std::move(appends));
    ASSERT_TRUE(done) << done.error().message;
  }

  // On an error this returns a default RunOutcome, which is also what a seeding pass returns; the
  // EXPECT_TRUE is what tells the two apart. The context is built at each call because tests
  // replace *rules_ and *accounts_ between passes.
  RunOutcome pass() {
    RulesPassContext ctx{*rules_, *accounts_,
                         imap::SessionContext{*accounts_, credentials_, store_, slots_, peers_tls()}, *cache_};
    auto outcome = run_task(rt_, rules_run_account(ctx, kAccount));
    EXPECT_TRUE(outcome) << outcome.error().message;
    return outcome ? *outcome : RunOutcome{};
  }
  // The count belongs to the kept session, so a difference between two calls means something only
  // if the same session served both. Tests therefore run a pass() first to open it, and read the
  // starting value after that.
  std::uint64_t commands() {
    auto slot = slots_.get(kAccount);
    return slot->session ? slot->session->commands_sent() : 0;
  }
  InboxMark mark() { return rules_state_read(*rules_).accounts[kAccount]; }

  // The manual job's services: events recorded (and shown to `on_event_`), tasks kept until
  // drain() runs them one after another.
  RuleJobContext job_context() {
    return RuleJobContext{*rules_,
                          *accounts_,
                          imap::SessionContext{*accounts_, credentials_, store_, slots_, peers_tls()},
                          *cache_,
                          [this](std::string_view name, const boost::json::value& payload) {
                            // The event is recorded before the callback sees it. on_event_ is
                            // looked up at each event, so a test can change it between a scan and
                            // an apply.
                            events_.emplace_back(std::string(name), payload);
                            if (on_event_) on_event_(name, payload);
                          },
                          [this](runtime::Task<void> task) { tasks_.push_back(std::move(task)); }};
  }
  // Each task leaves the vector before it runs, because a running task may spawn another through
  // job_context() and that push_back could move the elements. Tasks added meanwhile are run by the
  // same loop, so the job is finished when drain() returns.
  void drain() {
    while (!tasks_.empty()) {
      runtime::Task<void> task = std::move(tasks_.front());
      tasks_.erase(tasks_.begin());
      run_task(rt_, std::move(task));
    }
  }
  // A whole scan: the job's plans, or none when the start was refused.
  std::vector<JobPlan> scan(std::optional<std::string> rule_id = std::nullopt) {
    auto started = rules_job_start(job_context(), std::move(rule_id));
    EXPECT_TRUE(started) << started.error().message;
    drain();
    auto job = rules_->rule_job.copy();
    return job ? job->plans : std::vector<JobPlan>{};
  }
  // Dereferences the optional, so a job must exist: call it after scan(). It returns a copy, which
  // later events do not change.
  RuleJob job() { return *rules_->rule_job.copy(); }
  // The status only says whether the apply was accepted. Failed or skipped messages still give
  // success here and are found in job().reports.
  Status apply() {
    auto applied = rules_job_apply(job_context(), job().job_id);
    drain();
    return applied;
  }
  std::vector<std::string> event_names() const {
    std::vector<std::string> names;
    for (const auto& [name, payload] : events_) names.push_back(name);
    return names;
  }

  test::PeerUser user_;
  std::optional<test::PeerEndpoint> endpoint_;
  std::filesystem::path dir_;
  // Declared before the sessions and tasks, so it is destroyed after them: members go in reverse
  // order, and what still hangs on the runtime must go first.
  runtime::Runtime rt_;
  MemoryCredentialStore store_;
  CredentialsCache credentials_;
  imap::SessionSlots slots_;
  std::unique_ptr<AccountStore> accounts_;
  std::unique_ptr<RulesState> rules_;
  std::unique_ptr<mail::MailCache> cache_;
  std::vector<std::pair<std::string, boost::json::value>> events_;
  std::function<void(std::string_view, const boost::json::value&)> on_event_;
  std::vector<runtime::Task<void>> tasks_;
};

TEST_F(RulesDovecot, FirstPassSeedsThenNewMailIsSortedOnceAcrossPassesAndRestarts) {
  deliver({mail_text("Facture ancienne")});
  // Neither this rule nor the disabled one may act. Both would flag "Facture de mars", so the
  // check that the filed message carries no flag catches either of them.
  Rule other_account = rule("other", {subject_has("facture")}, {action::AddFlag{}});
  other_account.accounts = {"acc-2"};
  Rule disabled = rule("off", {kEveryMessage}, {action::AddFlag{}});
  disabled.enabled = false;
  save(*rules_, {other_account, disabled,
                 rule("sort", {subject_has("facture")}, {action::MoveTo{"Factures"}, action::MarkRead{}}),
                 rule("later", {kEveryMessage}, {action::AddFlag{}})});

  EXPECT_EQ(pass(), RunOutcome{});  // seeds: the mail already there stays
  ASSERT_EQ(folder("INBOX").size(), 1u);
  EXPECT_FALSE(folder("INBOX")[0].seen);

  deliver({mail_text("Facture de mars"), mail_text("Nouvelles")});
  const RunOutcome sorted = pass();
  // Two, not three: "Facture ancienne" lies below the threshold set by the first pass.
  EXPECT_EQ(sorted.scanned, 2u);
  EXPECT_EQ(sorted.applied, 2u);  // sort on the invoice (then stops: moved), later on the other
  EXPECT_EQ(sorted.failed, 0u);
  const auto filed = folder("Factures");
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0].subject, "Facture de mars");
  EXPECT_TRUE(filed[0].seen);
  EXPECT_FALSE(filed[0].flagged);
  const auto inbox = folder("INBOX");
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_FALSE(inbox[0].flagged);  // the old one
  EXPECT_TRUE(inbox[1].flagged);

  const auto history = rules_history(*rules_);
  ASSERT_EQ(history.size(), 2u);
  // History is newest first: "sort" comes earlier in the rule list and acted first, so it is at
  // index 1.
  EXPECT_EQ(history[1].rule_id, "sort");
  // The rule lists the move first, yet the mark is done first: once moved, the message can no
  // longer be reached by its UID in INBOX.
  EXPECT_EQ(history[1].actions, (std::vector<std::string>{"Marqué comme lu", "Déplacé vers Factures"}));
  EXPECT_EQ(history[1].status, "ok");
  EXPECT_EQ(history[0].rule_id, "later");
  EXPECT_EQ(mark().handled.size(), 2u);

  EXPECT_EQ(pass().scanned, 0u);
  // Stands for a restart: a new RulesState has only the files to go by, and clearing the slots
  // drops the kept session, so what was handled must have been saved.
  rules_ = std::make_unique<RulesState>(RulesPaths{dir_ / "rules.json", dir_ / "rules-state.json",
                                                   dir_ / "rules-history.json", dir_ / "rules-runs.json"});
  slots_.clear();
  EXPECT_EQ(pass().scanned, 0u) << "a restart acts on nothing again";
  EXPECT_EQ(rules_history(*rules_).size(), 2u);

  // A message whose Message-ID was already handled passes the threshold untouched.
  deliver({mail_text("Nouvelles")});
  const RunOutcome again = pass();
  EXPECT_EQ(again.scanned, 1u);
  EXPECT_EQ(again.applied, 0u);
}

TEST_F(RulesDovecot, AValidityChangeOnlyMovesTheThreshold) {
  save(*rules_, {rule("all", {kEveryMessage}, {action::AddFlag{}})});
  EXPECT_EQ(pass(), RunOutcome{});
  deliver({mail_text("Un"), mail_text("Deux")});
  InboxMark changed = mark();
  // A stored value one above the server's looks to the pass as if the server had renumbered INBOX.
  // The old UIDs then mean nothing, so the pass seeds again: both new messages stay unflagged, and
  // last_uid moves up to the newest.
  changed.uid_validity = *changed.uid_validity + 1;
  ASSERT_TRUE(inbox_mark_save(*rules_, kAccount, changed));
  EXPECT_EQ(pass(), RunOutcome{});
  for (const auto& m : folder("INBOX")) EXPECT_FALSE(m.flagged);
  EXPECT_EQ(mark().last_uid, folder("INBOX").back().uid);
}

TEST_F(RulesDovecot, BatchesOfTwoHundredAndAThousandAPass) {
  // The loaded messages carry old arrival times: the rule is stamped from before them.
  Rule read = rule("read", {kEveryMessage}, {action::MarkRead{}});
  read.active_since = "2000-01-01T00:00:00+00:00";
  std::filesystem::create_directories(rules_->rules_path.parent_path());
  ASSERT_TRUE(write_rules_file_atomic(rules_->rules_path, rules_to_pretty_json({read})));
  // Sets the threshold on the empty INBOX and opens the session whose commands are counted below.
  EXPECT_EQ(pass(), RunOutcome{});
  test_peers().load_maildir(user_.name, "INBOX", 450, "plain");
  const std::uint64_t before = commands();
  const RunOutcome one = pass();
  // 450 messages make three batches, of 200, 200 and 50. At four commands a batch plus three to
  // open, the pass sends 15.
  EXPECT_EQ(one.scanned, 450u);
  EXPECT_EQ(one.applied, 450u);
  // NOOP and EXAMINE, SELECT, then per batch a NOOP, UID SEARCH, UID FETCH and UID STORE.
  EXPECT_EQ(commands() - before, 3u + 3 * 4);

  test_peers().load_maildir(user_.name, "INBOX", 1200, "plain");
  // A pass stops at 1000 messages. The 1200 loaded take two passes, 1000 then 200, and the third
  // finds nothing left, which shows that the threshold moves on with the work done.
  EXPECT_EQ(pass().scanned, 1000u);
  EXPECT_EQ(pass().scanned, 200u);
  EXPECT_EQ(pass().scanned, 0u);
  EXPECT_EQ(mark().last_uid, folder("INBOX").back().uid);
}

TEST_F(RulesDovecot, ABodyConditionReadsAnHtmlOnlyMessagesText) {
  ASSERT_TRUE(rules_save_all(
      *rules_, {rule("refund", {Condition{ConditionField::body, ConditionOperator::contains, "remboursement"}},
                     {action::AddFlag{}})}));
  EXPECT_EQ(pass(), RunOutcome{});
  deliver({mail_text("HTML", "MIME-Version: 1.0\r\nContent-Type: text/html; charset=utf-8\r\n",
                     "<html><body><p>Votre <b>remboursement</b> est parti.</p></body></html>"),
           mail_text("Texte", "", "Rien ici.")});
  const std::uint64_t before = commands();
  const RunOutcome outcome = pass();
  EXPECT_EQ(outcome.scanned, 2u);
  // Both bodies are fetched although only one matches, since headers cannot settle a body
  // condition; the one match then needs a single STORE.
  EXPECT_EQ(outcome.applied, 1u);
  // NOOP, EXAMINE, SELECT, NOOP, UID SEARCH, UID FETCH, two bodies, one UID STORE.
  EXPECT_EQ(commands() - before, 9u);
  const auto inbox = folder("INBOX");
  ASSERT_EQ(inbox.size(), 2u);
  EXPECT_TRUE(inbox[0].flagged);
  EXPECT_FALSE(inbox[1].flagged);
}

TEST_F(RulesDovecot, AReadOnlyAccountIsBlocked) {
  save(*rules_, {rule("all", {kEveryMessage}, {action::AddFlag{}})});
  write_account(true);
  // A blocked pass is a success carrying a reason, not an error. It leaves no mark either, so the
  // account is not even seeded while it is read-only.
  const RunOutcome blocked = pass();
  EXPECT_EQ(blocked.blocked, read_only_text());
  EXPECT_TRUE(rules_state_read(*rules_).accounts.empty());
}

TEST_F(RulesDovecot, OneMessageMovedThroughTheStandaloneMove) {
  deliver({mail_text("Seul")});
  const std::uint32_t uid = folder("INBOX").at(0).uid;
  mail::MailContext ctx{*cache_, imap::SessionContext{*accounts_, credentials_, store_, slots_, peers_tls()}};
  auto moved = run_task(
      rt_, rules_move_message(ctx, kAccount, "INBOX", uid, imap::MoveTarget{imap::MoveTarget::By::path, "Factures"}));
  ASSERT_TRUE(moved) << moved.error().message;
  EXPECT_TRUE(*moved);
  // The server does not give a UID to another message while UIDVALIDITY stays the same, so the
  // repeated call cannot catch a different one. A missing message gives a success holding false,
  // while a missing target folder is an error.
  auto again = run_task(
      rt_, rules_move_message(ctx, kAccount, "INBOX", uid, imap::MoveTarget{imap::MoveTarget::By::path, "Factures"}));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_FALSE(*again) << "a message already gone moved nothing";
  auto nowhere = run_task(
      rt_, rules_move_message(ctx, kAccount, "INBOX", uid, imap::MoveTarget{imap::MoveTarget::By::path, "Nulle part"}));
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().code, code::not_found);
}

// The number in the subject gives each message its own Message-ID; with equal subjects they would
// be taken for one message already handled.
std::vector<std::string> lots(int count) {
  std::vector<std::string> messages;
  messages.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) messages.push_back(mail_text("Lot " + std::to_string(i)));
  return messages;
}

// Flattens rule by rule, the actions first and then the blocked reasons, so the expected lists
// depend on the order of the rules as well as on that of their actions.
std::vector<std::string> labels_of(const PlanItem& item) {
  std::vector<std::string> labels;
  for (const PlanRule& rule : item.rules) {
    for (const PlanAction& a : rule.actions) labels.push_back(a.label);
    for (const std::string& b : rule.blocked) labels.push_back("bloqué : " + b);
  }
  return labels;
}

TEST_F(RulesDovecot, AScanPlansWithoutChangingAndTheApplyDoesWhatWasPlanned) {
  deliver({mail_text("Facture 1"), mail_text("Lettre", "", "Urgent : rappel"), mail_text("Facture 2"),
           mail_text("Déjà vu"), mail_text("Rien")});
  // Message 4 is "Déjà vu". With \Seen already set, the rule "lu" matches it but has nothing left
  // to do.
  ASSERT_TRUE(
      elsewhere({imap::MailboxCommand{imap::MailboxVerb::select, "INBOX"}, imap::Store{imap::Addressing::sequence,
                                                                                       imap::SequenceSet::single(4),
                                                                                       imap::StoreMode::add,
                                                                                       imap::StoreReply::silent,
                                                                                       {"\\Seen"}}}));
  Rule read_seen = rule("lu", {subject_has("Déjà")}, {action::MarkRead{}});
  // Written as a file of older days could hold it: an automatic reply is no longer saved.
  std::filesystem::create_directories(rules_->rules_path.parent_path());
  ASSERT_TRUE(write_rules_file_atomic(
      rules_->rules_path,
      rules_to_pretty_json({rule("sort", {subject_has("facture")}, {action::MoveTo{"Factures"}, action::MarkRead{}}),
                            rule("body", {Condition{ConditionField::body, ConditionOperator::contains, "urgent"}},
                                 {action::AddFlag{}, action::MarkImportant{}, action::AutoReply{"Absent."}}),
                            rule("gone", {subject_has("Lettre")}, {action::MoveTo{"Nulle part"}}), read_seen})));
  // Compared whole after the scan, so a changed flag shows as well as a missing message.
  const auto before = folder("INBOX");

  const auto plans = scan();
  ASSERT_EQ(plans.size(), 1u);
  const JobPlan& plan = plans[0];
  EXPECT_EQ(plan.scanned, 5u);
  EXPECT_EQ(plan.total, 5u);
  // Matched are both invoices, the letter and "Déjà vu"; "Rien" matches no rule. "Déjà vu" is
  // already done and gets no item, which leaves three.
  EXPECT_EQ(plan.matched, 4u);
  EXPECT_EQ(plan.already_done, 1u);
  EXPECT_EQ(plan.already_handled, 0u);
  EXPECT_TRUE(plan.notes.empty());
  ASSERT_EQ(plan.items.size(), 3u);
  // Newest first.
  EXPECT_EQ(plan.items[0].subject, "Facture 2");
  EXPECT_EQ(labels_of(plan.items[0]), (std::vector<std::string>{"Marquer comme lu", "Déplacer vers « Factures »"}));
  // Index 1 is the move, because the plan puts it after the mark although the rule lists it first.
  EXPECT_EQ(plan.items[0].rules[0].actions[1].target_path, "Factures");
  EXPECT_EQ(plan.items[1].subject, "Lettre");
  EXPECT_EQ(labels_of(plan.items[1]),
            (std::vector<std::string>{
                "Ajouter un drapeau", "Marquer comme important", "bloqué : Action non disponible.",
                "bloqué : Dossier « Nulle part » introuvable sur ce compte : le message reste en place."}));
  EXPECT_EQ(plan.items[2].subject, "Facture 1");
  // The letter counts as executable: its two blocked parts do not hold back the flag and the
  // importance mark.
  EXPECT_EQ(job().executable, 3u);
  EXPECT_EQ(job().phase, JobPhase::ready);
  EXPECT_EQ(folder("INBOX"), before) << "the scan changed nothing";

  // Drops the scan's events, so the list below holds those of the apply alone.
  events_.clear();
  ASSERT_TRUE(apply());
  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"rule-job-changed", "rule-job-changed", "rules-run-finished", "rules-applied",
                                      "rule-job-changed", "rule-job-changed", "mail-changed"}));
  const auto filed = folder("Factures");
  ASSERT_EQ(filed.size(), 2u);
  EXPECT_TRUE(filed[0].seen && filed[1].seen);
  const auto inbox = folder("INBOX");
  // Left are the letter, "Déjà vu" and "Rien", in that order, so index 0 is now the letter.
  ASSERT_EQ(inbox.size(), 3u);
  EXPECT_TRUE(inbox[0].flagged);
  EXPECT_TRUE(inbox[0].important);
  EXPECT_FALSE(inbox[1].flagged);

  const RuleJob done = job();
  EXPECT_EQ(done.phase, JobPhase::done);
  ASSERT_EQ(done.reports.size(), 1u);
  const RuleManualReport& r = done.reports[0];
  EXPECT_EQ(r.concerned, 3u);
  EXPECT_EQ(r.messages_ok, 3u);
  EXPECT_EQ(r.messages_failed + r.skipped, 0u);
  // Two actions on each of the two invoices and two on the letter make six. Only "sort" and "body"
  // acted: "gone" was blocked, and "lu" had nothing to do.
  EXPECT_EQ(r.actions_ok, 6u);
  EXPECT_EQ(r.rules_applied, 2u);
  EXPECT_EQ(r.blocked.size(), 2u);
  EXPECT_EQ(rules_runs(*rules_), done.reports);
  const auto history = rules_history(*rules_);
  // One entry for each message and rule that acted: two for the invoices and one for the letter.
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].trigger, "manual");
  EXPECT_EQ(history[0].run_id, r.run_id);

  // Handled now: the flag rule plans nothing again for the letter.
  rules_job_dismiss(job_context());
  const auto again = scan();
  ASSERT_EQ(again.size(), 1u);
  ASSERT_EQ(again[0].items.size(), 1u);
  EXPECT_EQ(labels_of(again[0].items[0]),
            std::vector<std::string>{
                "bloqué : Dossier « Nulle part » introuvable sur ce compte : le message reste en place."});
}

TEST_F(RulesDovecot, APartlyFailedRuleIsNotHandledAndIsPlannedAgain) {
  deliver({mail_text("Facture 1")});
  save(*rules_, {rule("sort", {subject_has("facture")}, {action::MoveTo{"Factures"}, action::MarkRead{}})});
  ASSERT_EQ(scan().size(), 1u);
  // The folder disappears between the scan and the apply, so the planned mark succeeds and the
  // planned move fails.
  ASSERT_TRUE(elsewhere({imap::MailboxCommand{imap::MailboxVerb::delete_, "Factures"}}));
  ASSERT_TRUE(apply());
  // Copied rather than bound to a reference, because job() returns a temporary and its reports end
  // with the statement.
  const RuleManualReport r = job().reports.at(0);
  EXPECT_EQ(r.messages_failed, 1u);
  EXPECT_EQ(r.actions_ok, 1u);
  EXPECT_EQ(r.actions_failed, 1u);
  // The rule every report keeps: each message concerned is counted once, as done, failed or
  // skipped.
  EXPECT_EQ(r.messages_ok + r.messages_failed + r.skipped, r.concerned);
  ASSERT_EQ(r.errors.size(), 1u);
  const auto history = rules_history(*rules_);
  ASSERT_EQ(history.size(), 1u);
  // The entry is an error as a whole but still lists the action that went through.
  EXPECT_EQ(history[0].status, "error");
  EXPECT_EQ(history[0].actions, std::vector<std::string>{"Marqué comme lu"});
  // Had the rule been noted as handled, the next scan would leave this message out and the move
  // would never be tried again.
  EXPECT_TRUE(mark().rule_handled.empty());
  EXPECT_TRUE(mark().moved.empty());

  ASSERT_TRUE(elsewhere({imap::MailboxCommand{imap::MailboxVerb::create, "Factures"}}));
  rules_job_dismiss(job_context());
  const auto again = scan();
  ASSERT_EQ(again.size(), 1u);
  ASSERT_EQ(again[0].items.size(), 1u);
  // Only the move is planned: the first apply did set \Seen, so the mark is already done.
  EXPECT_EQ(labels_of(again[0].items[0]), std::vector<std::string>{"Déplacer vers « Factures »"});
}

TEST_F(RulesDovecot, AScanReadsTheNewestFiveThousandWithoutReopeningInbox) {
  test_peers().load_maildir(user_.name, "INBOX", 5100, "plain");
  save(*rules_, {rule("none", {subject_has("zzz-nothing")}, {action::MarkRead{}})});
  EXPECT_EQ(pass(), RunOutcome{});  // a kept session to count on
  const std::uint64_t before = commands();
  const auto plans = scan();
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].scanned, 5000u);
  EXPECT_EQ(plans[0].total, 5100u);
  EXPECT_EQ(plans[0].notes, std::vector<std::string>{"5000 messages examinés sur 5100 : les plus anciens ne sont "
                                                     "pas concernés par ce passage."});
  // NOOP and LIST, NOOP, CAPABILITY and SELECT, then a NOOP and a FETCH per batch: INBOX is
  // opened once.
  EXPECT_EQ(commands() - before, 2u + 3 + 25 * 2);
  const auto progress = std::count_if(events_.begin(), events_.end(), [](const auto& e) {
    return e.second.is_object() && e.second.as_object().at("progress").is_object();
  });
  // 5000 messages read with 200 progress events comes to one for every 25 messages, more often
  // than the batches of 200.
  EXPECT_EQ(progress, 200);
}

TEST_F(RulesDovecot, ChunksOfTwentyFiveAndACancelAfterTheFirst) {
  deliver(lots(60));
  save(*rules_, {rule("read", {kEveryMessage}, {action::MarkRead{}})});
  std::vector<std::uint64_t> done;
  // The phase test matters: the scan reports progress through the same event, and without it the
  // cancel would stop the scan before there was anything to apply.
  on_event_ = [&](std::string_view name, const boost::json::value& payload) {
    if (name != "rule-job-changed" || !payload.is_object()) return;
    const auto& progress = payload.as_object().at("progress");
    if (!progress.is_object() || progress.as_object().at("phase") != "apply") return;
    const auto n = progress.as_object().at("done").to_number<std::uint64_t>();
    if (done.empty() || done.back() != n) done.push_back(n);  // later statuses repeat the last
    rule_job_request_cancel(*rules_);                         // as a quit would
  };
  ASSERT_EQ(scan().at(0).items.size(), 60u);
  ASSERT_TRUE(apply());
  EXPECT_EQ(done, std::vector<std::uint64_t>{25});
  RuleJob cut = job();
  EXPECT_EQ(cut.phase, JobPhase::done);
  // Refers into cut, which is why the job is first copied into a named variable.
  const RuleManualReport& r = cut.reports.at(0);
  EXPECT_TRUE(r.cancelled);
  // The request comes when the first chunk is reported and is honoured before the second: 25
  // messages done, 35 of the 60 skipped, and what was done stays done.
  EXPECT_EQ(r.messages_ok, 25u);
  EXPECT_EQ(r.skipped, 35u);
  const auto inbox = folder("INBOX");
  EXPECT_EQ(std::count_if(inbox.begin(), inbox.end(), [](const auto& m) { return m.seen; }), 25);

  // Records progress as before but no longer asks for a cancel; the earlier request must not carry
  // over to the new job.
  on_event_ = [&](std::string_view name, const boost::json::value& payload) {
    if (name != "rule-job-changed" || !payload.is_object()) return;
    const auto& progress = payload.as_object().at("progress");
    if (!progress.is_object() || progress.as_object().at("phase") != "apply") return;
    const auto n = progress.as_object().at("done").to_number<std::uint64_t>();
    if (done.empty() || done.back() != n) done.push_back(n);
  };
  done.clear();
  rules_job_dismiss(job_context());
  const auto rest = scan();
  EXPECT_EQ(rest.at(0).items.size(), 35u);
  EXPECT_EQ(rest.at(0).already_handled, 25u);
  ASSERT_TRUE(apply());
  // The count is cumulative: a full chunk of 25, then the last 10 bring it to 35.
  EXPECT_EQ(done, (std::vector<std::uint64_t>{25, 35}));
  EXPECT_EQ(job().reports.at(0).messages_ok, 35u);
}

TEST_F(RulesDovecot, ACancelledScanLeavesNoPlan) {
  deliver(lots(30));
  save(*rules_, {rule("read", {kEveryMessage}, {action::MarkRead{}})});
  // Asks for the cancel at the scan's first progress event, while messages are still being read.
  on_event_ = [&](std::string_view, const boost::json::value& payload) {
    if (payload.is_object() && payload.as_object().at("progress").is_object()) rule_job_request_cancel(*rules_);
  };
  EXPECT_TRUE(scan().empty());
  EXPECT_EQ(job().phase, JobPhase::cancelled);
  EXPECT_TRUE(job().errors.empty());
  // No plan may outlive a cancelled scan, or a later apply could act on a partial one. The job
  // must also stop being active, as the last check shows.
  EXPECT_TRUE(rules_->rule_plans.copy().empty());
  EXPECT_TRUE(rules_runs(*rules_).empty());
  EXPECT_FALSE(rule_job_is_active(*rules_));
}

TEST_F(RulesDovecot, ARenumberedInboxChangesNothingAndStillReports) {
  deliver({mail_text("Facture 1")});
  save(*rules_, {rule("sort", {subject_has("facture")}, {action::MoveTo{"Factures"}})});
  ASSERT_EQ(scan().size(), 1u);
  // The plan is held twice, in the job and in rule_plans, so both copies are changed alike.
  // Raising the planned value has the same effect as a server that renumbered INBOX after the
  // scan: the UIDs in the plan can no longer be relied on.
  rules_->rule_job.with([](std::optional<RuleJob>& j) { *j->plans[0].uid_validity += 1; });
  rules_->rule_plans.with([](auto& plans) { *plans.at(kAccount).plan.uid_validity += 1; });
  events_.clear();
  ASSERT_TRUE(apply());
  const RuleManualReport r = job().reports.at(0);
  EXPECT_EQ(r.errors, std::vector<std::string>{"Le serveur a renuméroté ce dossier depuis la prévisualisation : rien "
                                               "n’a été modifié. Relancez la prévisualisation."});
  EXPECT_EQ(r.skipped, r.concerned);
  // One rule-job-changed fewer before rules-run-finished than in an apply that does its work; the
  // finishing events are still sent, so a listener sees the run end.
  EXPECT_EQ(event_names(), (std::vector<std::string>{"rule-job-changed", "rules-run-finished", "rules-applied",
                                                     "rule-job-changed", "rule-job-changed", "mail-changed"}));
  EXPECT_EQ(folder("INBOX").size(), 1u);
}

// Moves on servers that lack MOVE (copy, \Deleted, UID EXPUNGE) or UIDPLUS (MOVE without COPYUID).
class RulesDovecotMoves : public RulesDovecot, public ::testing::WithParamInterface<const char*> {};

TEST_P(RulesDovecotMoves, MovesWithoutTheExtension) {
  const auto& imap = test_peers().imap();
  // The parameter is a const char*, so it is wrapped in a string_view to compare the text and not
  // the pointers.
  use_endpoint(std::string_view(GetParam()) == "no_move" ? imap.no_move : imap.no_uidplus);
  // Writes the account again, now with the endpoint just chosen; until then it holds the one from
  // SetUp.
  write_account(false);
  save(*rules_, {rule("sort", {subject_has("facture")}, {action::MoveTo{"Factures"}})});
  EXPECT_EQ(pass(), RunOutcome{});
  deliver({mail_text("Facture 1"), mail_text("Autre"), mail_text("Facture 2")});
  const RunOutcome outcome = pass();
  EXPECT_EQ(outcome.applied, 2u);
  EXPECT_EQ(outcome.errors, std::vector<std::string>{});
  EXPECT_EQ(folder("Factures").size(), 2u);
  const auto inbox = folder("INBOX");
  ASSERT_EQ(inbox.size(), 1u);
  EXPECT_EQ(inbox[0].subject, "Autre");
  // Both moves are remembered on either server, even where no COPYUID tells the new UIDs.
  EXPECT_EQ(mark().moved.size(), 2u);

  // The manual job on the same server: the copy note, then the same moves.
  deliver({mail_text("Facture 3")});
  const auto plans = scan();
  ASSERT_EQ(plans.size(), 1u);
  // Only a server without MOVE gets a note, since the move is then a copy followed by a deletion.
  // Without UIDPLUS the MOVE command is still there, and the plan has nothing to announce.
  if (std::string_view(GetParam()) == "no_move") {
    ASSERT_FALSE(plans[0].notes.empty());
    EXPECT_TRUE(plans[0].notes[0].starts_with("Ce serveur ne propose pas MOVE : "));
  } else {
    EXPECT_TRUE(plans[0].notes.empty());
  }
  ASSERT_TRUE(apply());
  EXPECT_EQ(job().reports.at(0).messages_ok, 1u);
  // The two from the automatic pass and the one the manual job has just moved.
  EXPECT_EQ(folder("Factures").size(), 3u);
}

// Any value other than "no_move" selects the no_uidplus endpoint in the test, so a new server here
// needs its own branch there.
INSTANTIATE_TEST_SUITE_P(Servers, RulesDovecotMoves, ::testing::Values("no_move", "no_uidplus"));

}  // namespace
}  // namespace mervok
