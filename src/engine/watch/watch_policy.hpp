#pragma once
// The watcher's time limits and the decisions it takes without the network: how often it
// polls, how long it waits after a failure, what counts as news during IDLE and when an inbox
// status differs from the last one. Kept apart from the task so they can be checked alone.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/imap/connect.hpp"
#include "engine/imap/wire/response.hpp"
#include "engine/watch/watch_status.hpp"
#include "runtime/deadline.hpp"

namespace mervok {

// The watcher's time unit: polls every 5 or 15 units, back-off delays scale with it.
inline constexpr std::chrono::seconds kWatchRetryUnit{60};

inline constexpr runtime::Duration kWatchCapabilityLimit = std::chrono::seconds(30);
inline constexpr runtime::Duration kWatchExamineLimit = std::chrono::seconds(60);
inline constexpr runtime::Duration kWatchIdleStartLimit = std::chrono::seconds(60);
// A server that says nothing for this long still gets DONE and a NOOP, so a connection
// silently dropped on the way is noticed well before the 30-minute IDLE cut of RFC 2177.
inline constexpr runtime::Duration kWatchIdleWait = std::chrono::seconds(1440);
inline constexpr runtime::Duration kWatchIdleDoneLimit = std::chrono::seconds(60);
inline constexpr runtime::Duration kWatchNoopLimit = std::chrono::seconds(30);
inline constexpr runtime::Duration kWatchStatusLimit = std::chrono::seconds(60);
// A refused login is not retried soon: servers lock accounts that keep failing.
inline constexpr runtime::Duration kWatchAuthFailedDelay = std::chrono::seconds(1800);
inline constexpr runtime::Duration kWatchMinRetryDelay = std::chrono::milliseconds(50);
// A server may answer every IDLE with news at once. Reports of one account are at least this
// far apart (news meanwhile is held back and reported when the interval ends), and two IDLE
// commands at least the gap below, so such a server costs a few commands a second.
inline constexpr runtime::Duration kWatchReportInterval = std::chrono::seconds(2);
inline constexpr runtime::Duration kWatchIdleGap = std::chrono::seconds(1);

inline constexpr std::uint32_t kWatchPollUnits = 5;
inline constexpr std::uint32_t kWatchSlowPollUnits = 15;

struct WatchLimits {
  imap::ConnectLimits connect = {};
  runtime::Duration capability = kWatchCapabilityLimit;
  runtime::Duration examine = kWatchExamineLimit;
  runtime::Duration idle_start = kWatchIdleStartLimit;
  runtime::Duration idle_wait = kWatchIdleWait;
  runtime::Duration idle_done = kWatchIdleDoneLimit;
  runtime::Duration noop = kWatchNoopLimit;
  runtime::Duration status = kWatchStatusLimit;
  runtime::Duration auth_failed_delay = kWatchAuthFailedDelay;
  runtime::Duration min_retry_delay = kWatchMinRetryDelay;
  imap::RetentionBudget untagged = {};  // what each of the watcher's commands may receive
  runtime::Duration report_interval = kWatchReportInterval;
  runtime::Duration idle_gap = kWatchIdleGap;
};

// 15 units in mode every15, else 5.
runtime::Duration watch_poll_interval(WatchMode mode, runtime::Duration unit);

// Whole seconds, as the status shows it.
std::uint64_t whole_seconds(runtime::Duration d);

// The wait after the `failures`-th failure of a task (counted after the failure, so 1 for the
// first): a fixed long wait after a refused login, else 5, 15, 60 and then 300 sixtieths of
// the unit, never less than the minimum.
runtime::Duration watch_retry_delay(std::uint32_t failures, ErrorCode error_code, runtime::Duration unit,
                                    const WatchLimits& limits = {});

// Whether a capability list names IDLE (atoms compare without regard to case).
bool offers_idle(const std::vector<std::string>& capabilities);

// During IDLE, anything but an untagged OK, a continuation or a tagged completion is news:
// EXISTS, EXPUNGE, RECENT, FETCH (a flag changed elsewhere) and the rest.
bool is_idle_news(const imap::Response& response);

// What one STATUS of the inbox tells.
struct InboxSnapshot {
  std::uint32_t messages = 0;
  std::optional<std::uint32_t> unseen;
  std::optional<std::uint32_t> uid_next;

  friend bool operator==(const InboxSnapshot&, const InboxSnapshot&) = default;
};

// The snapshot of the first STATUS answer among `untagged`, or none when the server sent no
// STATUS line with MESSAGES.
std::optional<InboxSnapshot> inbox_snapshot(const std::vector<imap::Response>& untagged);

}  // namespace mervok
