/*
 * Drives two background jobs without real waiting: the check that restarts the mail watchers after
 * the computer has slept, and the rules pass that follows a mail change. ScriptedClock replaces
 * both the sleep and the wall clock, so hours pass at once and the task ends with the script. The
 * rules pass is a canned result, and the test compares the events that the host receives.
 */
#include "app/background_tasks.hpp"

#include <gtest/gtest.h>

#include <deque>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "../commands/fake_host.hpp"

namespace mervok::app {
namespace {

using namespace std::chrono_literals;
using SysTime = std::chrono::system_clock::time_point;

// The bound is strict: exactly 50 s is no jump, one nanosecond more is. A clock set back is never
// one here, even by an hour.
TEST(WallClockJumped, Thresholds) {
  const SysTime t0 = SysTime(std::chrono::hours(24 * 365 * 50));
  EXPECT_FALSE(wall_clock_jumped(t0, t0 + 20s));
  EXPECT_FALSE(wall_clock_jumped(t0, t0 + 50s));
  EXPECT_TRUE(wall_clock_jumped(t0, t0 + 50s + 1ns));
  EXPECT_TRUE(wall_clock_jumped(t0, t0 + 51s));
  EXPECT_FALSE(wall_clock_jumped(t0, t0 - 1h));
}

class CountingWatchers : public WatcherHooks {
 public:
  // An awaitable's body does not start until it is awaited, so this counts restarts really carried
  // out, not mere calls.
  boost::asio::awaitable<void> restart_watchers() override {
    ++restarts;
    co_return;
  }
  int restarts = 0;
};

// Each tick of the fake sleep moves the wall clock by the next scripted step; the task stops
// when the script runs out.
struct ScriptedClock {
  SysTime wall = SysTime(std::chrono::hours(24 * 365 * 50));
  std::deque<std::chrono::system_clock::duration> steps;
  std::vector<std::chrono::steady_clock::duration> sleeps;

  // Both functions capture `this`, so the ScriptedClock must outlive the task that uses them.
  WakeClock clock() {
    WakeClock c;
    c.wall_now = [this] { return wall; };
    c.sleep = [this](std::chrono::steady_clock::duration d) -> boost::asio::awaitable<bool> {
      // Recorded before the script is checked, so the final, refused sleep counts too: eight steps
      // give nine sleeps.
      sleeps.push_back(d);
      if (steps.empty()) co_return false;
      wall += steps.front();
      steps.pop_front();
      co_return true;
    };
    return c;
  }
};

TEST(WakeCheck, RestartsWatchersOnlyAfterAForwardJumpBeyondFiftySeconds) {
  ScriptedClock script;
  // 51s and 3h exceed the threshold; 50s only reaches it and -1h goes backwards.
  script.steps = {20s, 20s, 51s, 20s, -1h, 50s, 3h, 21s};
  auto watchers = std::make_shared<CountingWatchers>();
  boost::asio::io_context io;
  boost::asio::co_spawn(io, wake_check_task(script.clock(), watchers), boost::asio::detached);
  // Returns only because the sleep finally answers false and the task ends.
  io.run();
  EXPECT_EQ(watchers->restarts, 2);  // the 51 s and the 3 h steps
  EXPECT_EQ(script.sleeps.size(), 9u);
  for (auto d : script.sleeps) EXPECT_EQ(d, std::chrono::steady_clock::duration(20s));
}

TEST(RulesPassTask, EventsFollowTheOutcome) {
  struct Case {
    Result<std::uint64_t> outcome;
    std::vector<std::string> events;
  };
  // "mail-changed" is sent even when the pass fails; "rules-applied" needs a count above zero and
  // comes first.
  const std::vector<Case> cases = {
      {std::uint64_t{0}, {"mail-changed"}},
      {std::uint64_t{3}, {"rules-applied", "mail-changed"}},
      {error_new(code::network, "Serveur injoignable."), {"mail-changed"}},
  };
  for (const Case& c : cases) {
    mervok::testing::FakeHost host;
    RulesPass pass = [outcome = c.outcome](std::string) -> boost::asio::awaitable<Result<std::uint64_t>> {
      co_return outcome;
    };
    AppMailChangedNotifier notifier(host, pass);
    notifier.mail_changed_notify("acc-7");
    EXPECT_TRUE(host.events.empty()) << "the notifier only spawns";
    // The spawned work runs here; before this call no event may exist.
    host.io.run();
    std::vector<std::string> names;
    for (auto& [name, payload] : host.events) {
      names.push_back(name);
      EXPECT_EQ(payload, boost::json::value("acc-7"));
    }
    EXPECT_EQ(names, c.events);
  }
}

}  // namespace
}  // namespace mervok::app
