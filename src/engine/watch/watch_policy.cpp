/*
 * Holds the watcher's decisions as functions without state: the failure count, unit and limits
 * come in as arguments, and the result depends on nothing else.
 */
#include "engine/watch/watch_policy.hpp"

#include <algorithm>
#include <array>

#include <boost/algorithm/string/predicate.hpp>

namespace mervok {
namespace {

// Sixtieths of the unit waited after the first, second, third and every later failure: with
// the 60-second unit, 5 s, 15 s, 1 min and then 5 min.
constexpr std::array<double, 4> kBackOffSixtieths = {5, 15, 60, 300};

}  // namespace

// With a 60-second unit, every15 gives 900 s and any other mode 300 s.
runtime::Duration watch_poll_interval(WatchMode mode, runtime::Duration unit) {
  return unit * (mode == WatchMode::every15 ? kWatchSlowPollUnits : kWatchPollUnits);
}

std::uint64_t whole_seconds(runtime::Duration d) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  // The cast drops fractions, so 1.9 s gives 1; a negative duration becomes 0 instead of wrapping
  // to a huge unsigned number.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

runtime::Duration watch_retry_delay(std::uint32_t failures, ErrorCode error_code, runtime::Duration unit,
                                    const WatchLimits& limits) {
  if (error_code == code::auth_failed) return limits.auth_failed_delay;
  // Zero failures count as the first, which also keeps the subtraction from wrapping. With a
  // 60-second unit, 2 failures pick step 1 and wait 15 s; 9 failures stay on the last step, 300 s.
  const std::size_t step = std::min<std::size_t>(failures == 0 ? 0 : failures - 1, kBackOffSixtieths.size() - 1);
  const double unit_seconds = std::chrono::duration<double>(unit).count();
  const std::chrono::duration<double> wait(kBackOffSixtieths[step] * unit_seconds / 60.0);
  const auto delay = std::chrono::duration_cast<runtime::Duration>(wait);
  return std::max(delay, limits.min_retry_delay);
}

bool offers_idle(const std::vector<std::string>& capabilities) {
  return std::any_of(capabilities.begin(), capabilities.end(),
                     [](const std::string& c) { return boost::algorithm::iequals(c, "IDLE"); });
}

bool is_idle_news(const imap::Response& response) {
  if (std::holds_alternative<imap::Tagged>(response)) return false;
  if (std::holds_alternative<imap::Continuation>(response)) return false;
  if (const auto* status = std::get_if<imap::UntaggedStatus>(&response)) {
    // An untagged OK reports no mailbox change; other conditions, such as BYE, do count as news.
    return status->condition != imap::Condition::ok;
  }
  return true;
}

std::optional<InboxSnapshot> inbox_snapshot(const std::vector<imap::Response>& untagged) {
  for (const imap::Response& r : untagged) {
    const auto* status = std::get_if<imap::StatusData>(&r);
    if (status == nullptr) continue;
    // The first STATUS decides: without MESSAGES the search ends, even if another follows.
    if (!status->messages) return std::nullopt;
    return InboxSnapshot{*status->messages, status->unseen, status->uid_next};
  }
  return std::nullopt;
}

}  // namespace mervok
