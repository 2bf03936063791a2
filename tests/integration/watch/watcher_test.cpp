// The mailbox watchers against the real Dovecot: IDLE and polling see a message another
// connection appends, a refused login is shown and retried, and a rebuild replaces every task.
// Each test has its own Dovecot user; nothing sleeps, every wait is for a condition.

#include <gtest/gtest.h>

#include "engine/accounts/memory_credential_store.hpp"
#include "engine/watch/rebuild_watchers.hpp"
#include "peers/test_peers.hpp"
#include "util/temp_dir.hpp"
#include "watch_test_support.hpp"

namespace mervok {
namespace {

using namespace std::chrono_literals;

using test_support::run_task;
using watch_test::kPatience;
using watch_test::RecordingNotifier;

// Rebuilds the watchers on a real runtime and checks the outcome from three sides: the number of
// tasks, the rows on the status board and the calls the notifier recorded. A test sets its
// accounts first, since the context dereferences the store made there, and shortens any limits
// before it rebuilds. rebuild() blocks until the rebuild itself is over; what the watchers do
// after that is seen by waiting on the board. A missing row counts as no match here, so a wait
// condition may run before the row exists.
bool method_is(const std::map<std::string, WatchStatus>& s, const std::string& id, WatchMethod method) {
  auto it = s.find(id);
  return it != s.end() && it->second.method == method;
}

class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = runtime::TlsConfig::create(runtime::TlsTrust{{}, {peers.ca_file()}});
    ASSERT_TRUE(made);
    tls = std::move(*made);
    tasks.set_spawner([this](runtime::Task<void> t) { return rt.spawn(std::move(t)); });
  }
  // Ends the watchers while the runtime and everything they use still exist; the members are
  // destroyed only after this.
  void TearDown() override { tasks.abort_all(); }

  AccountConfig account_of(std::string id, const test::PeerEndpoint& at) const {
    AccountConfig a;
    a.id = std::move(id);
    a.display_name = user.name;
    a.email = user.name + "@example.org";
    a.imap = ImapSettings{at.host, at.port, ConnectionSecurity::tls, user.name};
    return a;
  }
  test::PeerEndpoint full_server() const { return {peers.imap().host, peers.imap().tls_port}; }

  // Writes accounts.json with these accounts; only the ones named in `passwords` can be read.
  void set_accounts(const AccountList& list, const std::map<std::string, std::string>& passwords) {
    // The file is written before the store is opened on it. An account without an entry in
    // `passwords` is still listed in the file but has nothing in the keychain, which is how acc-3
    // is left unwatched further down.
    ASSERT_TRUE(accounts_write(dir.path() / "accounts.json", list));
    store.emplace(dir.path() / "accounts.json");
    for (const auto& [id, password] : passwords) keychain.put(id, password);
  }

  // Success means the tasks were replaced, not that they have connected. `unit` scales the polling
  // interval: automatic mode checks every five units, so 20 ms gives a check every 100 ms.
  Status rebuild(WatchMode mode, runtime::Duration unit = kWatchRetryUnit) {
    return run_task(rt, rebuild_watchers(context(mode, unit)));
  }

  // The callbacks capture copies of the notifier pointer, the mode and the unit, so they stay
  // valid after this call has returned, and two contexts can exist side by side.
  WatchersContext context(WatchMode mode, runtime::Duration unit) {
    return WatchersContext{*store,
                           &keychain,
                           cache,
                           tls,
                           tasks,
                           board,
                           [n = notifier] { return std::shared_ptr<MailChangedNotifier>(n); },
                           [mode] { return mode; },
                           [unit] { return unit; },
                           limits};
  }

  bool wait_until(const WatchStatusBoard::Condition& done) { return board->wait_for(kPatience, done); }

  bool append_message() {
    // Only the connection settings of this account are used; its id "x" is never written to
    // accounts.json or the keychain.
    auto done = run_task(rt, watch_test::append_to_inbox(account_of("x", full_server()).imap, user.password, tls));
    EXPECT_TRUE(done) << done.error().message;
    return done.has_value();
  }
  bool append_until_reported() {
    return watch_test::append_until_reported(*notifier, [this] { return append_message(); });
  }

  const test::TestPeers& peers = test::test_peers();
  const test::PeerUser user = peers.claim_user();
  util_test::TempDir dir;
  std::optional<AccountStore> store;
  MemoryCredentialStore keychain;
  CredentialsCache cache;
  std::shared_ptr<const runtime::TlsConfig> tls;
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  std::shared_ptr<WatchStatusBoard> board = std::make_shared<WatchStatusBoard>();
  WatchLimits limits;
  WatchTasks tasks;
  // Last: its workers stop before anything their tasks use goes away.
  runtime::Runtime rt{runtime::Runtime::Options{2, 2}};
};

TEST_F(WatcherTest, IdleSeesAMessageAppendedByAnotherConnection) {
  set_accounts({account_of("acc-1", full_server())}, {{"acc-1", user.password}});
  ASSERT_TRUE(rebuild(WatchMode::auto_));
  EXPECT_EQ(tasks.size(), 1u);
  ASSERT_TRUE(wait_until([](const auto& s, auto) { return method_is(s, "acc-1", WatchMethod::idle); }));
  // After id and method come the interval, whether the server offers IDLE, the last error and the
  // last change. An idle watcher has no interval, so that field is empty rather than 0.
  EXPECT_EQ(board->copy().at("acc-1"), (WatchStatus{"acc-1", WatchMethod::idle, {}, true, {}, {}}));
  EXPECT_TRUE(notifier->calls().empty()) << "the first connection reports nothing";

  ASSERT_TRUE(append_until_reported());
  EXPECT_EQ(notifier->calls().front(), "acc-1");
  const WatchStatus after = board->copy().at("acc-1");
  EXPECT_EQ(after.method, WatchMethod::idle);
  ASSERT_TRUE(after.last_change);
  // The time of the change is written in UTC with a numeric offset, not with a "Z".
  EXPECT_TRUE(after.last_change->ends_with("+00:00")) << *after.last_change;
}

// A quiet server gets DONE, a NOOP and a new IDLE each time the wait runs out; here it runs out
// every few milliseconds, so the message arrives in any of those steps.
TEST_F(WatcherTest, QuietIdleIsRenewedAndStillSeesNews) {
  limits.idle_wait = 5ms;
  set_accounts({account_of("acc-1", full_server())}, {{"acc-1", user.password}});
  ASSERT_TRUE(rebuild(WatchMode::auto_));
  ASSERT_TRUE(wait_until([](const auto& s, auto) { return method_is(s, "acc-1", WatchMethod::idle); }));
  ASSERT_TRUE(append_until_reported());
  EXPECT_EQ(board->copy().at("acc-1").method, WatchMethod::idle) << "no renewal broke the connection";
}

TEST_F(WatcherTest, PollingOnAServerWithoutIdleSeesTheNewMessage) {
  set_accounts({account_of("acc-1", peers.imap().no_idle)}, {{"acc-1", user.password}});
  ASSERT_TRUE(rebuild(WatchMode::auto_, 20ms));  // a check every 100 ms
  ASSERT_TRUE(wait_until([](const auto& s, auto) { return method_is(s, "acc-1", WatchMethod::poll); }));
  // The interval is shown in whole seconds: five units of 20 ms are 100 ms, which gives 0. It is
  // set all the same, unlike the empty interval of an idle watcher.
  EXPECT_EQ(board->copy().at("acc-1"), (WatchStatus{"acc-1", WatchMethod::poll, 0, false, {}, {}}));
  ASSERT_TRUE(append_until_reported());
  EXPECT_EQ(notifier->calls().front(), "acc-1");
  EXPECT_TRUE(board->copy().at("acc-1").last_change);
}

TEST_F(WatcherTest, FixedIntervalsPollEvenWhereIdleIsOffered) {
  set_accounts({account_of("acc-1", full_server())}, {{"acc-1", user.password}});
  for (auto [mode, seconds] : {std::pair{WatchMode::every5, 300u}, std::pair{WatchMode::every15, 900u}}) {
    ASSERT_TRUE(rebuild(mode));
    ASSERT_TRUE(wait_until([](const auto& s, auto) { return method_is(s, "acc-1", WatchMethod::poll); }));
    // The wait accepts any polling row, so in the second round a row left over from every5 would
    // end it at once and fail here with 300 instead of 900. IDLE support stays true because it
    // describes the server, not the method in use.
    EXPECT_EQ(board->copy().at("acc-1"), (WatchStatus{"acc-1", WatchMethod::poll, seconds, true, {}, {}}));
    EXPECT_EQ(tasks.size(), 1u);
  }
}

TEST_F(WatcherTest, ARefusedLoginIsShownAndRetried) {
  limits.auth_failed_delay = 10ms;  // half an hour in the program
  set_accounts({account_of("acc-1", full_server())}, {{"acc-1", user.password + "-faux"}});
  ASSERT_TRUE(rebuild(WatchMode::auto_));
  const WatchStatus refused{"acc-1", WatchMethod::error, {}, {}, "Identifiant ou mot de passe refusé par le serveur.",
                            {}};
  // Holds the board's update count at the moment the refused row was first seen. The condition
  // sets it only when the whole row matches, so earlier states of the watcher do not count.
  std::uint64_t first_error = 0;
  ASSERT_TRUE(wait_until([&](const auto& s, std::uint64_t updates) {
    auto it = s.find("acc-1");
    if (it == s.end() || it->second != refused) return false;
    first_error = updates;
    return true;
  }));
  // Every attempt writes its failure again: a later write is the next attempt.
  ASSERT_TRUE(wait_until([&](const auto& s, std::uint64_t updates) {
    // The count alone is not enough, since a write of some other state would raise it too; the row
    // has to show the refusal again.
    return updates > first_error && s.contains("acc-1") && s.at("acc-1") == refused;
  }));
  EXPECT_TRUE(notifier->calls().empty());
}

TEST_F(WatcherTest, RebuildsReplaceEveryTaskAndManualModeLeavesNone) {
  set_accounts({account_of("acc-1", full_server()), account_of("acc-2", peers.imap().no_idle),
                account_of("acc-3", full_server())},
               {{"acc-1", user.password}, {"acc-2", user.password}});
  // Two rebuilds at once still leave one task per watched account.
  auto first = rebuild_watchers(context(WatchMode::auto_, kWatchRetryUnit));
  auto second = rebuild_watchers(context(WatchMode::auto_, kWatchRetryUnit));
  std::promise<void> both;
  // The tasks and the promise are parameters, not captures: a coroutine keeps its parameters in
  // its own frame, while captures would go with the temporary lambda at the end of this statement.
  // The promise is passed by reference and outlives the coroutine's use of it because the test
  // blocks on its future.
  rt.spawn([](runtime::Task<Status> a, runtime::Task<Status> b, std::promise<void>& p) -> runtime::Task<void> {
    Status done_a = co_await std::move(a);
    Status done_b = co_await std::move(b);
    EXPECT_TRUE(done_a && done_b);
    p.set_value();
  }(std::move(first), std::move(second), both));
  both.get_future().get();
  // Three accounts are configured and two have a password. If the two rebuilds added up instead of
  // replacing each other, there would be four tasks.
  EXPECT_EQ(tasks.size(), 2u);
  EXPECT_FALSE(tasks.contains("acc-3")) << "no password, no watcher";
  ASSERT_TRUE(wait_until([](const auto& s, auto) {
    return method_is(s, "acc-1", WatchMethod::idle) && method_is(s, "acc-2", WatchMethod::poll);
  }));
  EXPECT_FALSE(board->copy().contains("acc-3"));

  ASSERT_TRUE(rebuild(WatchMode::manual));
  EXPECT_EQ(tasks.size(), 0u);
  // Comparing the whole map also proves that acc-3 still has no row: manual mode keeps rows for
  // the accounts that could be watched, without any task behind them.
  EXPECT_EQ(board->copy(),
            (std::map<std::string, WatchStatus>{{"acc-1", WatchStatus{"acc-1", WatchMethod::manual, {}, {}, {}, {}}},
                                                {"acc-2", WatchStatus{"acc-2", WatchMethod::manual, {}, {}, {}, {}}}}));
}

}  // namespace
}  // namespace mervok
