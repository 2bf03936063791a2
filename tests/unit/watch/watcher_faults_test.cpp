// A watcher task against scripted servers, for what Dovecot does not do on demand: a server
// that stops answering, a connection lost in the middle of IDLE, a wait that runs out, status
// answers that change only in what they leave out.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "engine/watch/watcher.hpp"
#include "fake/fake_server.hpp"
#include "tls/test_certificate_authority.hpp"

namespace mervok {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::FakeTls;
using test::Transcript;

constexpr auto kPatience = 20s;

class RecordingNotifier final : public MailChangedNotifier {
 public:
  void mail_changed_notify(std::string account_id) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(account_id));
    called_.notify_all();
  }
  bool wait_for_calls(std::size_t count) {
    std::unique_lock lock(mutex_);
    return called_.wait_for(lock, kPatience, [&] { return calls_.size() >= count; });
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return calls_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable called_;
  std::vector<std::string> calls_;
};

// A steady clock that moves only when the test moves it: read on the watcher's threads, moved
// on the fake server's.
class ManualClock {
 public:
  std::chrono::steady_clock::time_point now() const {
    return start_ + std::chrono::steady_clock::duration(offset_.load());
  }
  void advance(std::chrono::steady_clock::duration d) { offset_ += d.count(); }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::chrono::steady_clock::rep> offset_{0};
};

// Greeting and login as the watcher's connection sends it.
Transcript logged_in() {
  Transcript t;
  t.send_line("* OK fake ready").expect("{tag} LOGIN \"u\" \"p\"").send_line("{tag} OK logged in");
  return t;
}

Transcript& idling(Transcript& t) {
  return t.expect("{tag} CAPABILITY")
      .send_line("* CAPABILITY IMAP4rev1 IDLE")
      .send_line("{tag} OK done")
      .expect("{tag} EXAMINE \"INBOX\"")
      .send_line("* 3 EXISTS")
      .send_line("{tag} OK [READ-ONLY] examined")
      .expect("{tag} IDLE")
      .send_line("+ idling");
}

class WatcherFaultsTest : public ::testing::Test {
 protected:
  std::unique_ptr<FakeServer> serve(std::vector<Transcript> connections) {
    return std::make_unique<FakeServer>(std::move(connections), server_tls, FakeTls::implicit);
  }

  void start(const FakeServer& server, WatchMode mode, runtime::Duration unit) {
    auto client = runtime::TlsConfig::create(runtime::TlsTrust{{ca.certificate_pem()}, {}});
    ASSERT_TRUE(client);
    WatchTaskSetup setup;
    setup.account.id = "acc-1";
    setup.account.imap = ImapSettings{server.host(), server.port(), ConnectionSecurity::tls, "u"};
    setup.password = "p";
    setup.tls = std::move(*client);
    setup.notifier = notifier;
    setup.board = board;
    setup.ticket = board->open("acc-1", WatchMethod::connecting, board->clear());
    setup.mode = mode;
    setup.unit = unit;
    setup.limits = limits;
    if (clock) setup.steady_now = [c = clock] { return c->now(); };
    task = rt.spawn(watch_account(std::move(setup)));
  }

  void TearDown() override { task.abort(); }

  WatchStatus status() { return board->copy().at("acc-1"); }

  test_tls::TestCertificateAuthority ca;
  std::shared_ptr<boost::asio::ssl::context> server_tls =
      std::make_shared<boost::asio::ssl::context>(test_tls::make_server_context(ca.issue_localhost()));
  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  std::shared_ptr<WatchStatusBoard> board = std::make_shared<WatchStatusBoard>();
  // Reports and IDLE commands unpaced, unless a test looks at the pacing.
  WatchLimits limits = [] {
    WatchLimits l;
    l.report_interval = runtime::Duration::zero();
    l.idle_gap = runtime::Duration::zero();
    return l;
  }();
  std::shared_ptr<ManualClock> clock;  // the steady clock when none is set
  runtime::Runtime rt{runtime::Runtime::Options{2, 1}};
  runtime::TaskHandle task;
};

TEST_F(WatcherFaultsTest, SilenceTimesOutAndALostIdleReconnectsReportingAtOnce) {
  limits.capability = 1s;  // long enough for the connections that answer, on a loaded machine
  Transcript silent = logged_in();
  silent.expect("{tag} CAPABILITY").hang();
  Transcript lost = logged_in();
  idling(lost)
      .send_line("* 4 EXISTS")
      .expect("DONE")
      .send_line("{tag} OK idle done")
      .expect("{tag} IDLE")
      .send_line("+ idling")
      .close();
  Transcript back = logged_in();
  idling(back).hang();
  auto server = serve({silent, lost, back});
  start(*server, WatchMode::auto_, 60ms);  // back-off: 50 ms

  // One report when the second connection comes after the failed first, one for the EXISTS
  // during IDLE, one when the third comes after the lost second.
  ASSERT_TRUE(notifier->wait_for_calls(3));
  ASSERT_TRUE(server->wait_until_done(kPatience));
  EXPECT_EQ(server->verdict(), "");
  ASSERT_TRUE(
      board->wait_for(kPatience, [](const auto& s, auto) { return s.at("acc-1").method == WatchMethod::idle; }));
  const WatchStatus now = status();
  EXPECT_FALSE(now.last_error);
  EXPECT_TRUE(now.last_change);
  EXPECT_EQ(notifier->count(), 3u);

  task.abort();
  EXPECT_TRUE(server->wait_until_closed(kPatience)) << "an aborted watcher closes its connection";
}

// A server that answers every IDLE with news at once: the watcher sends IDLE at most once a
// gap and reports at most once an interval, and the news held back is still reported.
TEST_F(WatcherFaultsTest, NewsAtEveryIdleIsReportedAtAPaceAndNothingIsLost) {
  limits.report_interval = 400ms;
  limits.idle_gap = 20ms;
  constexpr int kRounds = 10;
  Transcript t = logged_in();
  idling(t);
  for (int i = 0; i < kRounds; ++i) {
    t.send_line("* " + std::to_string(4 + i) + " EXISTS")
        .expect("DONE")
        .send_line("{tag} OK idle done")
        .expect("{tag} IDLE")
        .send_line("+ idling");
  }
  t.hang();
  auto server = serve({t});
  const auto began = std::chrono::steady_clock::now();
  start(*server, WatchMode::auto_, 60s);

  ASSERT_TRUE(server->wait_until_done(kPatience));
  EXPECT_EQ(server->verdict(), "");
  EXPECT_GE(std::chrono::steady_clock::now() - began, kRounds * limits.idle_gap) << "one IDLE a gap at most";
  // The first news at once, the rest folded into one report when the interval ends.
  ASSERT_TRUE(notifier->wait_for_calls(2));
  const auto elapsed = std::chrono::steady_clock::now() - began;
  EXPECT_LE(notifier->count(), 2u + static_cast<std::size_t>(elapsed / limits.report_interval));
}

// A change held back by the report interval that falls due while the next IDLE is starting
// (its command sent, the server's "+" not yet read) is reported once that IDLE has started,
// not whenever the server next speaks. The interval ends on the test's clock at the very
// moment the server reads the command, so no timing decides the outcome.
TEST_F(WatcherFaultsTest, AChangeThatFallsDueWhileAnIdleStartsIsReportedAtOnce) {
  limits.report_interval = 1h;
  limits.idle_wait = 1h;  // longer than the test's patience: only the held-back change reports
  clock = std::make_shared<ManualClock>();
  Transcript t = logged_in();
  idling(t)
      .send_line("* 4 EXISTS")  // reported at once, the first report
      .expect("DONE")
      .send_line("{tag} OK idle done")
      .expect("{tag} IDLE")
      .send_line("* 5 EXISTS")  // less than an interval after it: held back
      .send_line("+ idling")
      .expect("DONE")
      .send_line("{tag} OK idle done")
      .expect_if("IDLE, the interval ending as it is read",
                 [c = clock](std::string_view line) {
                   c->advance(1h);
                   return line.ends_with(" IDLE");
                 })
      .send_line("+ idling")
      .hang();
  auto server = serve({t});
  start(*server, WatchMode::auto_, kWatchRetryUnit);

  ASSERT_TRUE(server->wait_until_done(kPatience));
  EXPECT_EQ(server->verdict(), "");
  ASSERT_TRUE(notifier->wait_for_calls(2)) << "the held-back change waits in the IDLE";
  EXPECT_EQ(notifier->count(), 2u);
  EXPECT_EQ(status().method, WatchMethod::idle);
}

// A server that floods every CAPABILITY with untagged data: each attempt ends in protocol
// once the command's budget is spent, the connection is dropped, and the watcher retries
// with its back-off, keeping nothing of the floods.
TEST_F(WatcherFaultsTest, AFloodedCapabilityEndsEachAttemptInProtocolAndIsRetried) {
  limits.untagged = imap::RetentionBudget{64 * 1024, 100, 64 * 1024};
  limits.connect.untagged = limits.untagged;
  std::vector<Transcript> floods;
  for (int i = 0; i < 3; ++i) {
    Transcript t = logged_in();
    t.expect("{tag} CAPABILITY").flood("* 1 EXISTS\r\n");
    floods.push_back(std::move(t));
  }
  Transcript back = logged_in();
  idling(back).hang();
  floods.push_back(std::move(back));
  auto server = serve(std::move(floods));
  start(*server, WatchMode::auto_, 60ms);  // back-off: 50 ms, then 150 ms, then 600 ms

  ASSERT_TRUE(server->wait_until_done(kPatience));
  EXPECT_EQ(server->verdict(), "");
  ASSERT_TRUE(
      board->wait_for(kPatience, [](const auto& s, auto) { return s.at("acc-1").method == WatchMethod::idle; }));
}

TEST_F(WatcherFaultsTest, EachAttemptShowsTheErrorThatEndedIt) {
  limits.capability = 1s;  // long enough for the connections that answer, on a loaded machine
  Transcript silent = logged_in();
  silent.expect("{tag} CAPABILITY").hang();
  Transcript refused;
  refused.send_line("* OK fake ready").expect("{tag} LOGIN \"u\" \"p\"").send_line("{tag} NO go away").hang();
  auto server = serve({silent, refused});
  limits.auth_failed_delay = 1h;  // the refusal stays on show
  start(*server, WatchMode::auto_, 60ms);

  ASSERT_TRUE(board->wait_for(kPatience, [](const auto& s, auto) {
    return s.at("acc-1").last_error == "Identifiant ou mot de passe refusé par le serveur.";
  }));
  EXPECT_EQ(
      status(),
      (WatchStatus{"acc-1", WatchMethod::error, {}, {}, "Identifiant ou mot de passe refusé par le serveur.", {}}));
  EXPECT_EQ(server->verdict(), "");
  EXPECT_EQ(notifier->count(), 0u);
}

TEST_F(WatcherFaultsTest, AQuietIdleGetsDoneANoopAndANewIdle) {
  limits.idle_wait = 30ms;
  Transcript quiet = logged_in();
  idling(quiet)
      .expect("DONE")
      .send_line("{tag} OK idle done")
      .expect("{tag} NOOP")
      .send_line("{tag} OK nothing")
      .expect("{tag} IDLE")
      .send_line("* OK Still here")  // ignored: the wait starts again
      .send_line("+ idling")
      .expect("DONE")
      .send_line("{tag} OK idle done")
      .expect("{tag} NOOP")
      .send_line("* 1 EXPUNGE")  // news on the NOOP still counts
      .send_line("{tag} OK")
      .expect("{tag} IDLE")
      .hang();
  auto server = serve({quiet});
  start(*server, WatchMode::auto_, kWatchRetryUnit);
  ASSERT_TRUE(server->wait_until_done(kPatience));
  EXPECT_EQ(server->verdict(), "");
  ASSERT_TRUE(notifier->wait_for_calls(1));
  EXPECT_EQ(notifier->count(), 1u);
  EXPECT_EQ(status().method, WatchMethod::idle);
}

TEST_F(WatcherFaultsTest, PollsReportAnyDifferenceOfTheThreeValues) {
  Transcript polled = logged_in();
  polled.expect("{tag} CAPABILITY").send_line("* CAPABILITY IMAP4rev1 IDLE").send_line("{tag} OK");
  const char* answers[] = {
      "* STATUS INBOX (MESSAGES 2 UIDNEXT 5 UNSEEN 1)",  // first check: only kept
      "* STATUS INBOX (MESSAGES 2 UIDNEXT 5 UNSEEN 1)",  // unchanged
      "* STATUS INBOX (MESSAGES 2 UIDNEXT 5 UNSEEN 0)",  // read elsewhere
      "* STATUS INBOX (MESSAGES 2 UIDNEXT 5)",           // UNSEEN left out
  };
  for (const char* answer : answers) {
    polled.expect("{tag} STATUS \"INBOX\" (MESSAGES UIDNEXT UNSEEN)").send_line(answer).send_line("{tag} OK");
  }
  polled.expect("{tag} STATUS \"INBOX\" (MESSAGES UIDNEXT UNSEEN)").hang();
  auto server = serve({polled});
  start(*server, WatchMode::every5, 2ms);  // a check every 10 ms
  ASSERT_TRUE(server->wait_until_done(kPatience));
  EXPECT_EQ(server->verdict(), "");
  EXPECT_EQ(notifier->count(), 2u);
  EXPECT_EQ(status(), (WatchStatus{"acc-1", WatchMethod::poll, 0, true, {}, status().last_change}));
}

}  // namespace
}  // namespace mervok
