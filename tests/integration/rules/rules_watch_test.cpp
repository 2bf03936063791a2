// New mail sorted end to end: the real watcher sees it in Dovecot, the application's notifier
// runs the rules pass on the Engine, and the window hears "rules-applied" then "mail-changed".

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "../watch/watch_test_support.hpp"
#include "app/background_tasks.hpp"
#include "commands/engine.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "engine/rules/rules_history.hpp"
#include "engine/rules/rules_store.hpp"
#include "peers/test_peers.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

using watch_test::kPatience;

// The shell's side: tasks on the runtime, events recorded for the test to wait on.
class RecordingHost final : public CommandHost {
 public:
  // Both arguments are kept as references, so the runtime and the caller's pointer variable must
  // outlive the host. engine() reads that pointer at the time of the call, not the value it had at
  // construction.
  RecordingHost(runtime::Runtime& rt, Engine*& engine) : rt_(rt), engine_(engine) {}
  Engine* engine() noexcept override { return engine_; }
  QuitState* quit_state() noexcept override { return nullptr; }
  void spawn(boost::asio::awaitable<void> task) override { rt_.spawn(std::move(task)); }
  // Tasks on the runtime's threads call this while the test thread reads, hence the lock. Name and
  // payload are joined by one space, so the event "rules-applied" with payload "acc-1" is stored
  // as "rules-applied acc-1". as_string() throws for a payload that is not a JSON string.
  Status emit(std::string_view event, const boost::json::value& payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + std::string(payload.as_string()));
    changed_.notify_all();
    return {};
  }
  // The predicate searches the whole record, so an event that arrived before the call counts and
  // returns at once. After kPatience without a match the answer is false.
  bool wait_for(const std::string& event) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kPatience,
                             [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
  }
  // Returns a copy taken under the lock, which the test can search while tasks go on recording.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  runtime::Runtime& rt_;
  Engine*& engine_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

TEST(RulesWatch, NewMailIsSortedAndTheWindowHearsRulesAppliedThenMailChanged) {
  const test::TestPeers& peers = test::test_peers();
  const test::PeerUser user = peers.claim_user();
  runtime::Runtime rt{runtime::Runtime::Options{2, 2}};
  util_test::TempDir dir;
  AccountConfig account;
  account.id = "acc-1";
  account.email = user.name + "@example.org";
  account.imap = ImapSettings{peers.imap().host, peers.imap().tls_port, ConnectionSecurity::tls, user.name};
  ASSERT_TRUE(accounts_write(dir.path() / "accounts.json", {account}));
  auto tls = runtime::TlsConfig::create(runtime::TlsTrust{{}, {peers.ca_file()}});
  ASSERT_TRUE(tls);
  auto keychain = std::make_shared<MemoryCredentialStore>();
  keychain->put(account.id, user.password);
  std::optional<Engine> engine;
  engine.emplace(engine_paths(dir.path()), keychain, *tls);
  // The host refers to this variable itself, so it has to stay in scope as long as the host does.
  Engine* managed = &*engine;
  RecordingHost host(rt, managed);

  // Another client makes the folder; the account's first pass seeds its threshold.
  auto creating = [&]() -> runtime::Task<Status> {
    auto connecting = imap::imap_connect(account.imap, user.password, *tls);
    auto session = co_await std::move(connecting);
    if (!session) co_return session.error();
    imap::Command create = imap::MailboxCommand{imap::MailboxVerb::create, "Factures"};
    auto creating_it = session->run(std::move(create));
    auto created = co_await std::move(creating_it);
    // A NO from the server is let through, as when the folder already exists. Other failures end
    // the test's setup with the mapped error.
    if (!created && created.error().kind != imap::FailureKind::no) co_return imap::map_imap_error(created.error());
    co_return Status{};
  };
  // The coroutine reaches its captures through the lambda object. The lambda is a named local and
  // run_task waits for the result, so both are still there at each resume.
  ASSERT_TRUE(test_support::run_task(rt, creating()));
  Rule sort;
  sort.id = "sort";
  sort.name = "Nouveautés";
  sort.enabled = true;
  sort.conditions = {Condition{ConditionField::subject, ConditionOperator::contains, "nouveau"}};
  sort.actions = {action::MoveTo{"Factures"}, action::MarkRead{}};
  ASSERT_TRUE(rules_save_all(engine->rules, {sort}));
  // This pass runs before the test appends anything, so the messages added below arrive after the
  // threshold is set.
  auto seeded = test_support::run_task(rt, rules_run_account(*engine, account.id));
  ASSERT_TRUE(seeded) << seeded.error().message;

  // The notifier and the spawner are set before rebuild_watchers, so what it starts can already be
  // spawned and can report.
  auto notifier = std::make_shared<app::AppMailChangedNotifier>(host, app::rules_pass_for(host));
  engine->watch.notifier.set(notifier);
  engine->watch.watch_tasks.set_spawner([&rt](runtime::Task<void> t) { return rt.spawn(std::move(t)); });
  ASSERT_TRUE(test_support::run_task(rt, rebuild_watchers(*engine)));

  // The watcher may take the first message for its starting state: append until it reports.
  bool reported = false;
  // Each round appends one more message and waits up to kPatience, so several messages may have
  // been sorted by the end. That is why the checks below look at the last history entry and at a
  // count of at least 1.
  for (int attempt = 0; attempt < watch_test::kAppendAttempts && !reported; ++attempt) {
    ASSERT_TRUE(test_support::run_task(rt, watch_test::append_to_inbox(account.imap, user.password, *tls)));
    reported = host.wait_for("rules-applied acc-1");
  }
  ASSERT_TRUE(reported) << "events: " << host.events().size();
  ASSERT_TRUE(host.wait_for("mail-changed acc-1"));
  const auto events = host.events();
  const auto applied = std::find(events.begin(), events.end(), "rules-applied acc-1");
  // The search begins at the first "rules-applied", so a "mail-changed" recorded only before it
  // does not pass. If "rules-applied" were absent, the range would be empty and the check would
  // fail.
  EXPECT_NE(std::find(applied, events.end(), "mail-changed acc-1"), events.end()) << "mail-changed follows";

  const auto history = rules_history(engine->rules);
  ASSERT_FALSE(history.empty());
  // The rule lists the move first, yet the history is expected to show the read mark before the
  // move.
  EXPECT_EQ(history.back().actions, (std::vector<std::string>{"Marqué comme lu", "Déplacé vers Factures"}));
  const auto status = engine->rules.rules_status.copy().at("acc-1");
  EXPECT_GE(status.applied, 1u);

  // Order matters here: the watch tasks are aborted, the runtime is shut down, and only then are
  // the session slots emptied, so that clearing does not compete with a task using a session.
  engine->watch.watch_tasks.abort_all();
  rt.shutdown();
  engine->imap.sessions.clear();
}

}  // namespace
}  // namespace mervok
