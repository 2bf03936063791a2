#pragma once
// Work that starts without a command: the passes after new mail, and the wake check.
//
// A machine that slept kept no timer running, and the watchers' connections did not survive
// the sleep. The wake check sleeps 20 s on the runtime's monotonic timer (which stops while the
// machine sleeps) and compares the wall clock before and after: a jump of more than 50 s means
// the machine slept, and every watcher is started again.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "commands/command_host.hpp"
#include "commands/engine.hpp"
#include "engine/watch/watch_state.hpp"
#include "util/error.hpp"

namespace mervok::app {

inline constexpr std::chrono::seconds kWakeCheckInterval{20};
// Slack beyond the interval before a pause counts as a sleep: a busy machine may run late.
inline constexpr std::chrono::seconds kWakeCheckSlack{30};

// Whether the wall clock moved by more than interval + slack between two readings; a clock
// that went backwards counts as no time at all.
bool wall_clock_jumped(std::chrono::system_clock::time_point before, std::chrono::system_clock::time_point after,
                       std::chrono::steady_clock::duration interval = kWakeCheckInterval);

// The clocks of the wake check, replaced by fakes in tests.
struct WakeClock {
  std::function<std::chrono::system_clock::time_point()> wall_now;
  // Sleeps on the monotonic clock; false ends the task (it was cancelled).
  std::function<boost::asio::awaitable<bool>(std::chrono::steady_clock::duration)> sleep;
};

// The wall clock and the runtime's steady timer on the task's executor.
WakeClock wake_clock_real();

// Loops until the clock's sleep says stop, which the real clock never does.
boost::asio::awaitable<void> wake_check_task(WakeClock clock, std::shared_ptr<WatcherHooks> watchers);

// The automatic rules pass over an account's new inbox mail: the number of actions it applied,
// or its error (which the pass records itself).
using RulesPass = std::function<boost::asio::awaitable<Result<std::uint64_t>>(std::string account_id)>;

// A pass that applies nothing (tests of the notifier).
RulesPass rules_pass_none();

// The automatic rules pass on the host's managed Engine: the number of rule and message pairs
// it applied.
RulesPass rules_pass_for(CommandHost& host);

// One notification: the pass, then "rules-applied" when it acted, then "mail-changed" always.
boost::asio::awaitable<void> rules_pass_task(CommandHost& host, RulesPass pass, std::string account_id);

// The notifier installed in the Engine: each call spawns one rules_pass_task and returns.
class AppMailChangedNotifier final : public MailChangedNotifier {
 public:
  AppMailChangedNotifier(CommandHost& host, RulesPass pass) : host_(&host), pass_(std::move(pass)) {}
  void mail_changed_notify(std::string account_id) override;

 private:
  CommandHost* host_;
  RulesPass pass_;
};

}  // namespace mervok::app
