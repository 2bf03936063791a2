#pragma once
// Recurrence rules: the RRULE line read into its parts, and the starts it gives within a
// window. The walk goes period by period (a day, a week, a month or a year of the rule), so
// its cost follows the window and the series' frequency, never the series' age.
//
// Understood: FREQ DAILY, WEEKLY, MONTHLY, YEARLY; INTERVAL, COUNT, UNTIL, BYDAY (with
// ordinals for MONTHLY and YEARLY), BYMONTHDAY (negative counts from the month's end),
// BYMONTH, BYSETPOS and WKST. Any other frequency, or a rule with another BY part, gives the
// first start alone: never a date the rule did not mean.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/dav/ical_time.hpp"

namespace mervok::dav {

// A series yields at most this many starts from where its walk begins.
inline constexpr std::uint32_t kRecurrenceMaxCount = 1000;
// A walk examines at most this many periods of its rule.
inline constexpr std::int64_t kRecurrenceMaxPeriods = 10'000;
// No start earlier than this before a window is looked at: an occurrence that began longer
// ago is not shown even when it lasts into the window.
inline constexpr std::chrono::seconds kRecurrenceMargin{31'622'400};  // 366 days

enum class RecurrenceFrequency { once, daily, weekly, monthly, yearly };

struct RuleWeekday {
  int ordinal = 0;       // 0: every such weekday; else the nth (negative: from the end)
  unsigned weekday = 0;  // Monday = 0 ... Sunday = 6
  friend bool operator==(const RuleWeekday&, const RuleWeekday&) = default;
};

struct RecurrenceRule {
  RecurrenceFrequency frequency = RecurrenceFrequency::once;
  std::uint32_t interval = 1;
  std::optional<std::uint32_t> count;  // at most kRecurrenceMaxCount
  std::optional<UtcSeconds> until;     // inclusive
  std::vector<RuleWeekday> by_day;
  std::vector<int> by_month_day;   // 1..31 or -31..-1
  std::vector<unsigned> by_month;  // 1..12
  std::vector<int> by_set_pos;     // 1..366 or -366..-1
  unsigned week_start = 0;         // Monday
};

// The value of an RRULE line (the text after its ":"). UNTIL is read like a DTSTART value:
// a date is midnight local time, a time without "Z" is local time.
RecurrenceRule rrule_parse(std::string_view value, const date::time_zone& local);

// BYDAY items: an optional signed ordinal and two upper-case letters (MO … SU); others are
// ignored.
std::vector<RuleWeekday> rrule_byday_parse(std::string_view value);

struct RecurrenceWindow {
  UtcSeconds collect_from;  // starts before this are passed over (but counted)
  UtcSeconds stop_at;       // the walk ends at the first start at or after this
};

// The rule's starts for a series whose first start is `start` (a wall-clock time in `zone`;
// null zone: UTC), ascending. Starts that do not exist in the zone are skipped and not
// counted. A rule without COUNT is walked from the first of its periods that reaches
// collect_from; with COUNT it is walked from the start, as the count runs from there.
std::vector<UtcSeconds> rrule_starts(const RecurrenceRule& rule, WallSeconds start, const date::time_zone* zone,
                                     const RecurrenceWindow& window);

}  // namespace mervok::dav
