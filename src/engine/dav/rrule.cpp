/*
 * Reads recurrence rules and lists the instants at which a series starts within a window. Parsing
 * splits the rule text into named parts and keeps those it can read. The walk then steps through
 * days, weeks, months or years from the first start, gathers the days of a period that pass the
 * rule's day filter, narrows them by set position and hands them in ascending order to a
 * collector. Days are chosen on the local calendar and turned into instants last, so a series
 * keeps its wall-clock time across changes of offset. The collector ends the walk at the count,
 * the until date or the window's end; a cap on periods ends rules that match nothing.
 */
#include "engine/dav/rrule.hpp"

#include <algorithm>
#include <map>
#include <string>

namespace mervok::dav {

namespace {

using date::days;
using date::local_days;

// "+"? digits, saturating at `cap`; none for anything else.
std::optional<std::uint64_t> read_unsigned(std::string_view text, std::uint64_t cap) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Clamping at each digit keeps `v` small enough that the next multiplication cannot overflow
    // for the caps used here, however long the text is. With a cap of 1000, "5000" goes 5, 50,
    // 500, 1000.
    v = std::min<std::uint64_t>(cap, v * 10 + static_cast<std::uint64_t>(c - '0'));
  }
  return v;
}

// A signed number within ±limit, not zero.
std::optional<int> read_signed(std::string_view text, int limit) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // At most three digits are left after the sign, so the cap of 1000 below is never reached and
  // the comparison with `limit` sees the true number.
  if (text.empty() || text.size() > 3) return std::nullopt;
  auto v = read_unsigned(text, 1000);
  if (!v || *v == 0 || *v > static_cast<std::uint64_t>(limit)) return std::nullopt;
  const int n = static_cast<int>(*v);
  return negative ? -n : n;
}

// Calls `f` for each piece between commas, empty ones included, so the callbacks have to reject an
// empty item themselves.
template <class F>
void each_item(std::string_view list, F&& f) {
  std::size_t at = 0;
  while (at <= list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string_view::npos) end = list.size();
    f(list.substr(at, end - at));
    at = end + 1;
  }
}

// Codes match in upper case only; Monday is 0 and Sunday 6, the same numbering as `monday_based`.
std::optional<unsigned> weekday_code(std::string_view two) {
  static constexpr std::string_view kCodes[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  for (unsigned i = 0; i < 7; ++i) {
    if (two == kCodes[i]) return i;
  }
  return std::nullopt;
}

unsigned monday_based(local_days d) { return date::weekday(d).iso_encoding() - 1; }

// The last representable day the walk goes to (9999-12-31) and the first (0001-01-01).
constexpr std::int64_t kLastDay = 2'932'896;
constexpr std::int64_t kFirstDay = -719'162;

std::int64_t day_number(local_days d) { return d.time_since_epoch().count(); }
local_days day_of(std::int64_t n) { return local_days(days(n)); }

// Division rounded toward minus infinity, where the built-in one rounds toward zero: -7 by 2 gives
// -4, not -3. Window offsets can be negative, when the window opens before the series.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return -floor_div(-a, b); }

unsigned month_length(int year, unsigned month) {
  return static_cast<unsigned>((date::year(year) / date::month(month) / date::last).day());
}

// The day filters of one rule, with the defaults a rule without BYDAY and BYMONTHDAY takes
// from its first start.
struct DayFilter {
  std::uint32_t months = 0;      // bit m for month m; 0: any month
  std::uint32_t weekdays = 0;    // bit w for every weekday w
  std::vector<RuleWeekday> nth;  // ordinal weekdays
  std::uint64_t month_days = 0;  // bit d for day d
  std::uint64_t from_end = 0;    // bit d for the d-th day from the end
  bool nth_in_year = false;      // ordinals count within the year, not the month

  bool weekday_set() const { return weekdays != 0 || !nth.empty(); }
  bool month_day_set() const { return month_days != 0 || from_end != 0; }

  // The three groups must all agree: month, day of month, weekday. Within a group one match is
  // enough, so BYMONTHDAY=13 with BYDAY=FR keeps only Fridays that fall on the 13th. `year_day`
  // counts from 1, like the day of the month.
  bool passes(local_days d, const date::year_month_day& ymd, unsigned year_day, unsigned year_length) const {
    const auto m = static_cast<unsigned>(ymd.month());
    const auto dom = static_cast<unsigned>(ymd.day());
    if (months != 0 && ((months >> m) & 1U) == 0) return false;
    const unsigned length = month_length(static_cast<int>(ymd.year()), m);
    // The position from the end is 1 for the last day: the 28th of a 28-day February gives 28 - 28
    // + 1 = 1, which is the bit that BYMONTHDAY=-1 sets.
    if (month_day_set() && ((month_days >> dom) & 1U) == 0 && ((from_end >> (length - dom + 1)) & 1U) == 0) {
      return false;
    }
    if (!weekday_set()) return true;
    const unsigned wd = monday_based(d);
    if (((weekdays >> wd) & 1U) != 0) return true;
    const unsigned index = nth_in_year ? year_day : dom;
    const unsigned span = nth_in_year ? year_length : length;
    // A day has an ordinal from both ends. Monday 31 March 2025 has `forward` 30 / 7 + 1 = 5 and
    // `backward` -(0 / 7 + 1) = -1, so both 5MO and -1MO select it.
    const int forward = static_cast<int>((index - 1) / 7) + 1;
    const int backward = -(static_cast<int>((span - index) / 7) + 1);
    return std::any_of(nth.begin(), nth.end(), [&](const RuleWeekday& w) {
      return w.weekday == wd && (w.ordinal == forward || w.ordinal == backward);
    });
  }
};

// The shifts rely on the ranges the parser keeps: months 1 to 12, weekdays 0 to 6, month days
// within 31 either way. A rule built by hand has to respect them too.
DayFilter filter_of(const RecurrenceRule& rule, const date::year_month_day& first, unsigned first_weekday) {
  DayFilter f;
  for (unsigned m : rule.by_month) f.months |= 1U << m;
  const bool ordinals = rule.frequency == RecurrenceFrequency::monthly || rule.frequency == RecurrenceFrequency::yearly;
  for (const auto& w : rule.by_day) {
    if (w.ordinal != 0 && ordinals) {
      f.nth.push_back(w);
    } else {
      // An ordinal has no meaning in a daily or weekly rule, so 2MO there counts as every Monday.
      f.weekdays |= 1U << w.weekday;
    }
  }
  for (int d : rule.by_month_day) {
    if (d > 0) f.month_days |= std::uint64_t{1} << d;
    if (d < 0) f.from_end |= std::uint64_t{1} << -d;
  }
  // Without these defaults a bare yearly, monthly or weekly rule would accept every day of its
  // period. A yearly rule with BYMONTH=3,6 that starts on 15 January yields 15 March and 15 June.
  // A daily rule needs no default, since its period is a single day.
  if (!f.weekday_set() && !f.month_day_set()) {
    switch (rule.frequency) {
      case RecurrenceFrequency::yearly:
        if (f.months == 0) f.months = 1U << static_cast<unsigned>(first.month());
        f.month_days = std::uint64_t{1} << static_cast<unsigned>(first.day());
        break;
      case RecurrenceFrequency::monthly:
        // A month without that day contributes nothing: a series started on the 31st skips April
        // rather than moving to the 30th.
        f.month_days = std::uint64_t{1} << static_cast<unsigned>(first.day());
        break;
      case RecurrenceFrequency::weekly:
        f.weekdays = 1U << first_weekday;
        break;
      default:
        break;
    }
  }
  // With BYMONTH, a yearly rule's ordinals count inside each listed month, so 1MO with BYMONTH=9
  // is the first Monday of September, not of the year.
  f.nth_in_year = rule.frequency == RecurrenceFrequency::yearly && rule.by_month.empty();
  return f;
}

// Collects the occurrences of one walk. It holds references to the rule and the window, which must
// outlive it, and expects days in ascending order, because the first one past a limit ends the
// walk.
struct Walker {
  const RecurrenceRule& rule;
  WallSeconds start;
  const date::time_zone* zone;
  const RecurrenceWindow& window;
  std::chrono::seconds time_of_day{};
  std::uint32_t limit = kRecurrenceMaxCount;
  std::uint32_t counted = 0;
  std::vector<UtcSeconds> out;

  std::optional<UtcSeconds> to_utc(WallSeconds wall) const {
    // Without a zone the wall-clock time is taken as UTC, so no time is skipped or repeated.
    if (zone == nullptr) return UtcSeconds(wall.time_since_epoch());
    return ical_wall_to_utc(wall, *zone);
  }

  // False once the walk is over.
  bool take(local_days day) {
    const WallSeconds wall = day + time_of_day;
    // The first period can hold days before the series begins; they are passed over without being
    // counted, or they would use up COUNT.
    if (wall < start) return true;
    const auto at = to_utc(wall);
    if (!at) return true;  // skipped by a change of time: not an occurrence, not counted
    // The end of the window is exclusive, while UNTIL is inclusive: an occurrence exactly at UNTIL
    // is kept.
    if (counted >= limit || *at >= window.stop_at || (rule.until && *at > *rule.until)) return false;
    ++counted;
    // Occurrences before the window are counted but not returned. With COUNT=5 and a window that
    // opens after the third, only the last two come out.
    if (*at >= window.collect_from) out.push_back(*at);
    return true;
  }
};

WallSeconds wall_of(UtcSeconds at, const date::time_zone* zone) {
  return zone == nullptr ? WallSeconds(at.time_since_epoch()) : ical_utc_to_wall(at, *zone);
}

}  // namespace

// The last two characters are the weekday and what precedes them is the ordinal: "-1FR" is the
// last Friday. Items with an unknown code or an unreadable ordinal, zero included, are dropped
// singly, and repeats are kept once.
std::vector<RuleWeekday> rrule_byday_parse(std::string_view value) {
  std::vector<RuleWeekday> out;
  each_item(value, [&out](std::string_view item) {
    if (item.size() < 2) return;
    auto wd = weekday_code(item.substr(item.size() - 2));
    if (!wd) return;
    RuleWeekday w;
    w.weekday = *wd;
    const std::string_view number = item.substr(0, item.size() - 2);
    if (!number.empty()) {
      auto n = read_signed(number, 53);
      if (!n) return;
      w.ordinal = *n;
    }
    if (std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  });
  return out;
}

RecurrenceRule rrule_parse(std::string_view value, const date::time_zone& local) {
  // Names and values are views into `value`, so no text is copied while the parts are looked up.
  std::map<std::string_view, std::string_view> parts;
  std::size_t at = 0;
  while (at <= value.size()) {
    std::size_t end = value.find(';', at);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view part = value.substr(at, end - at);
    // A later part of the same name replaces the earlier one; a part without "=" is ignored.
    if (const auto eq = part.find('='); eq != std::string_view::npos) parts[part.substr(0, eq)] = part.substr(eq + 1);
    at = end + 1;
  }
  RecurrenceRule rule;
  const auto part = [&parts](std::string_view name) -> std::optional<std::string_view> {
    auto found = parts.find(name);
    if (found == parts.end()) return std::nullopt;
    return found->second;
  };
  if (auto freq = part("FREQ")) {
    if (*freq == "DAILY") rule.frequency = RecurrenceFrequency::daily;
    if (*freq == "WEEKLY") rule.frequency = RecurrenceFrequency::weekly;
    if (*freq == "MONTHLY") rule.frequency = RecurrenceFrequency::monthly;
    if (*freq == "YEARLY") rule.frequency = RecurrenceFrequency::yearly;
  }
  // Parts this reader does not walk would select other days or times: the first start alone
  // is shown rather than dates the rule does not mean.
  for (std::string_view other : {"BYYEARDAY", "BYWEEKNO", "BYHOUR", "BYMINUTE", "BYSECOND"}) {
    // This has to come after FREQ is read, since it overrides the frequency. The mere presence of
    // the part is enough, whatever its value.
    if (parts.count(other) != 0) rule.frequency = RecurrenceFrequency::once;
  }
  if (auto interval = part("INTERVAL")) {
    // The cap lies one above the largest accepted interval, so a number that is too large is
    // recognised and leaves the default in place instead of being cut down to a valid interval.
    auto n = read_unsigned(*interval, std::uint64_t{1} << 32);
    if (n && *n >= 1 && *n <= 0xFFFF'FFFFU) rule.interval = static_cast<std::uint32_t>(*n);
  }
  if (auto count = part("COUNT")) {
    if (auto n = read_unsigned(*count, kRecurrenceMaxCount)) rule.count = static_cast<std::uint32_t>(*n);
  }
  if (auto until = part("UNTIL")) {
    // The prefix makes the value a content line, which the date parser needs to find its colon. A
    // value without Z is read in `local`; one that cannot be read sets no end.
    if (auto parsed = ical_parse_utc("UNTIL:" + std::string(*until), local)) rule.until = parsed->at;
  }
  if (auto by_day = part("BYDAY")) rule.by_day = rrule_byday_parse(*by_day);
  if (auto by_month_day = part("BYMONTHDAY")) {
    each_item(*by_month_day, [&rule](std::string_view item) {
      if (auto n = read_signed(item, 31)) rule.by_month_day.push_back(*n);
    });
  }
  if (auto by_month = part("BYMONTH")) {
    each_item(*by_month, [&rule](std::string_view item) {
      // The signed reader is reused for its range check, so negative months have to be refused
      // here.
      if (auto n = read_signed(item, 12); n && *n > 0) rule.by_month.push_back(static_cast<unsigned>(*n));
    });
  }
  if (auto by_set_pos = part("BYSETPOS")) {
    each_item(*by_set_pos, [&rule](std::string_view item) {
      if (auto n = read_signed(item, 366)) rule.by_set_pos.push_back(*n);
    });
  }
  if (auto week_start = part("WKST")) {
    if (auto wd = weekday_code(*week_start)) rule.week_start = *wd;
  }
  return rule;
}

// Returns the starts in ascending order. `start` is a wall-clock time in `zone`, or in UTC when
// `zone` is null.
std::vector<UtcSeconds> rrule_starts(const RecurrenceRule& rule, WallSeconds start, const date::time_zone* zone,
                                     const RecurrenceWindow& window) {
  Walker walker{rule, start, zone, window, {}, kRecurrenceMaxCount, 0, {}};
  if (rule.count) walker.limit = *rule.count;
  const local_days first_day = date::floor<days>(start);
  // The time of day is split off once and added back to every chosen day, so the walk itself deals
  // in whole days.
  walker.time_of_day = start - first_day;
  if (rule.frequency == RecurrenceFrequency::once) {
    // The first start still goes through the limits of the collector, so it is returned only when
    // the window contains it.
    walker.take(first_day);
    // `out` is a member, which a return statement would copy; the explicit move avoids that.
    return std::move(walker.out);
  }

  const date::year_month_day first(first_day);
  const unsigned first_weekday = monday_based(first_day);
  const DayFilter filter = filter_of(rule, first, first_weekday);
  const std::int64_t interval = rule.interval;
  const std::int64_t d0 = day_number(first_day);
  // Goes back from the first start to the beginning of its week. A start on Wednesday (2) with
  // weeks beginning on Sunday (6) goes back (2 + 7 - 6) % 7 = 3 days. With an interval above 1
  // this decides which weeks belong to the series.
  const std::int64_t week0 = d0 - static_cast<std::int64_t>((first_weekday + 7 - rule.week_start) % 7);
  // Months are numbered in one running count so that steps cross years by plain addition: March
  // 2025 is 2025 * 12 + 2 = 24302, and dividing by 12 gives the year and month back.
  const std::int64_t month0 = static_cast<std::int64_t>(static_cast<int>(first.year())) * 12 +
                              static_cast<std::int64_t>(static_cast<unsigned>(first.month())) - 1;
  const std::int64_t year0 = static_cast<int>(first.year());
  // The two extra days are slack for a test on whole days; the exact end is checked on instants by
  // the collector.
  const std::int64_t stop_day = day_number(date::floor<days>(wall_of(window.stop_at, zone))) + 2;

  // Where the walk begins: the series' first period when the count runs from there, else the
  // first period that reaches the window.
  std::int64_t p = 0;
  // With COUNT the walk cannot jump ahead, because the occurrences before the window have to be
  // counted.
  if (!rule.count) {
    const std::int64_t from = day_number(date::floor<days>(wall_of(window.collect_from, zone))) - 2;
    // The clamp keeps a window far outside the calendar from yielding a year the date type cannot
    // hold.
    const date::year_month_day from_ymd(day_of(std::clamp(from, kFirstDay, kLastDay)));
    switch (rule.frequency) {
      case RecurrenceFrequency::daily:
        p = ceil_div(from - d0, interval);
        // Rounds up to the first step on or after `from`: 21 days after the start with an interval
        // of 5 gives period 5, day 25.
        break;
      case RecurrenceFrequency::weekly:
        // Subtracting 6 compares the week's last day with `from`, so a week that only partly
        // reaches the window is still walked. With `from` 20 days after `week0` and an interval of
        // 1, (20 - 6) / 7 gives period 2, days 14 to 20.
        p = ceil_div(from - week0 - 6, 7 * interval);
        break;
      case RecurrenceFrequency::monthly:
        p = ceil_div(static_cast<std::int64_t>(static_cast<int>(from_ymd.year())) * 12 +
                         static_cast<unsigned>(from_ymd.month()) - 1 - month0,
                     interval);
        break;
      default:
        p = ceil_div(static_cast<int>(from_ymd.year()) - year0, interval);
        break;
    }
    // A window that opens before the series gives a negative period; the walk then begins with the
    // first one.
    p = std::max<std::int64_t>(p, 0);
  }

  std::vector<local_days> candidates;
  std::vector<local_days> chosen;
  // `last` is fixed on entry, so the cap counts periods walked, not occurrences found. It ends a
  // rule such as BYMONTH=2 with BYMONTHDAY=30, which never yields a day.
  for (const std::int64_t last = p + kRecurrenceMaxPeriods; p < last; ++p) {
    candidates.clear();
    const std::int64_t step = p * interval;
    const auto consider = [&](std::int64_t n) {
      const local_days d = day_of(n);
      const date::year_month_day ymd(d);
      const auto year_first = local_days(ymd.year() / date::January / 1);
      const auto year_day = static_cast<unsigned>((d - year_first).count()) + 1;
      const unsigned year_length = ymd.year().is_leap() ? 366 : 365;
      if (filter.passes(d, ymd, year_day, year_length)) candidates.push_back(d);
    };
    std::int64_t period_first = 0;
    switch (rule.frequency) {
      case RecurrenceFrequency::daily:
        period_first = d0 + step;
        if (period_first > stop_day || period_first > kLastDay) return std::move(walker.out);
        consider(period_first);
        break;
      case RecurrenceFrequency::weekly:
        period_first = week0 + 7 * step;
        // A week that would run past the last supported day ends the walk as a whole, so no day
        // beyond it is built.
        if (period_first > stop_day || period_first + 6 > kLastDay) return std::move(walker.out);
        for (std::int64_t n = period_first; n < period_first + 7; ++n) consider(n);
        break;
      case RecurrenceFrequency::monthly: {
        const std::int64_t month = month0 + step;
        if (month / 12 > 9999) return std::move(walker.out);
        const auto ym = date::year(static_cast<int>(month / 12)) / date::month(static_cast<unsigned>(month % 12) + 1);
        period_first = day_number(local_days(ym / 1));
        if (period_first > stop_day) return std::move(walker.out);
        // This break leaves the switch, not the loop: the month has no candidates and the walk
        // goes on with the next period.
        if (filter.months != 0 && ((filter.months >> static_cast<unsigned>(ym.month())) & 1U) == 0) break;
        const std::int64_t length = static_cast<unsigned>((ym / date::last).day());
        for (std::int64_t n = period_first; n < period_first + length; ++n) consider(n);
        break;
      }
      default: {
        const std::int64_t year = year0 + step;
        if (year > 9999) return std::move(walker.out);
        const date::year y(static_cast<int>(year));
        period_first = day_number(local_days(y / date::January / 1));
        if (period_first > stop_day) return std::move(walker.out);
        for (unsigned m = 1; m <= 12; ++m) {
          // Going month by month keeps the candidates in date order and saves testing the days of
          // months the rule excludes.
          if (filter.months != 0 && ((filter.months >> m) & 1U) == 0) continue;
          const std::int64_t month_first = day_number(local_days(y / date::month(m) / 1));
          const std::int64_t length = month_length(static_cast<int>(year), m);
          for (std::int64_t n = month_first; n < month_first + length; ++n) consider(n);
        }
        break;
      }
    }
    const std::vector<local_days>* days_of_period = &candidates;
    // Positions count within the whole period, including days before the series start, which the
    // collector drops later. The selection therefore has to happen before any day is handed over.
    if (!rule.by_set_pos.empty()) {
      chosen.clear();
      const auto size = static_cast<std::int64_t>(candidates.size());
      for (int pos : rule.by_set_pos) {
        // Position 1 is index 0 and -1 is the last: with 21 candidates, -1 gives index 20.
        // Positions outside the period select nothing.
        const std::int64_t index = pos > 0 ? pos - 1 : size + pos;
        if (index >= 0 && index < size) chosen.push_back(candidates[static_cast<std::size_t>(index)]);
      }
      // Positions may come in any order and name the same day twice, as 3 and -1 do among three
      // candidates. Sorting restores the ascending order the collector relies on, and removing
      // repeats keeps a day from being counted twice.
      std::sort(chosen.begin(), chosen.end());
      chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
      days_of_period = &chosen;
    }
    for (const local_days d : *days_of_period) {
      if (!walker.take(d)) return std::move(walker.out);
    }
  }
  return std::move(walker.out);
}

}  // namespace mervok::dav
