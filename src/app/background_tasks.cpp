/*
 * Runs the work that no command asks for: a rules pass after each mail notification, and a loop
 * that restarts the watchers after a sleep of the machine. A notification becomes a spawned
 * coroutine that awaits the pass and then emits events, so the notifier's caller does not wait for
 * either.
 */
#include "app/background_tasks.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mervok::app {

bool wall_clock_jumped(std::chrono::system_clock::time_point before, std::chrono::system_clock::time_point after,
                       std::chrono::steady_clock::duration interval) {
  auto elapsed = after > before ? after - before : std::chrono::system_clock::duration::zero();
  // With the defaults the limit is 20 + 30 s: exactly 50 s is no jump, 51 s is one.
  return elapsed > interval + kWakeCheckSlack;
}

WakeClock wake_clock_real() {
  WakeClock clock;
  clock.wall_now = [] { return std::chrono::system_clock::now(); };
  clock.sleep = [](std::chrono::steady_clock::duration d) -> boost::asio::awaitable<bool> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, d);
    // as_tuple returns the error instead of throwing it, so a cancelled wait becomes false.
    auto [ec] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    co_return !ec;
  };
  return clock;
}

boost::asio::awaitable<void> wake_check_task(WakeClock clock, std::shared_ptr<WatcherHooks> watchers) {
  for (;;) {
    auto before = clock.wall_now();
    if (!co_await clock.sleep(kWakeCheckInterval)) co_return;
    // The next turn reads `before` afresh, so the time spent restarting is not taken for a sleep.
    if (wall_clock_jumped(before, clock.wall_now())) co_await watchers->restart_watchers();
  }
}

RulesPass rules_pass_none() {
  return [](std::string) -> boost::asio::awaitable<Result<std::uint64_t>> { co_return std::uint64_t{0}; };
}

RulesPass rules_pass_for(CommandHost& host) {
  return [host = &host](std::string account_id) -> boost::asio::awaitable<Result<std::uint64_t>> {
    // Looked up at each call, since the pass may exist before the Engine is managed; until then
    // nothing is applied.
    Engine* engine = host->engine();
    if (engine == nullptr) co_return std::uint64_t{0};
    auto running = rules_run_account(*engine, std::move(account_id));
    auto outcome = co_await std::move(running);
    if (!outcome) co_return outcome.error();
    co_return outcome->applied;
  };
}

boost::asio::awaitable<void> rules_pass_task(CommandHost& host, RulesPass pass, std::string account_id) {
  Result<std::uint64_t> applied = co_await pass(account_id);
  // Failures to emit are ignored: the next change of the account emits again.
  if (applied && *applied > 0) (void)host.emit("rules-applied", boost::json::value(account_id));
  (void)host.emit("mail-changed", boost::json::value(account_id));
}

void AppMailChangedNotifier::mail_changed_notify(std::string account_id) {
  // The task gets its own copy of the pass, so it needs the host to stay alive but not this
  // notifier.
  host_->spawn(rules_pass_task(*host_, pass_, std::move(account_id)));
}

}  // namespace mervok::app
