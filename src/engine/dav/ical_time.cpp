/*
 * Turns iCalendar date and duration text into instants or seconds, and instants back into
 * wall-clock times or text. A content line is split at its colon, its value is read strictly by
 * length and digits into a wall-clock time with a zone kind, and only then is a zone's offset
 * applied. Lists of dates take the same path, one item at a time. Malformed text and skipped local
 * times come back as an empty result, or are left out of a list, rather than as an exception. The
 * state kept between calls is the program's local zone, chosen once, and a per-thread memory of
 * the last zone lookup.
 */
#include "engine/dav/ical_time.hpp"

#include <cstdlib>
#include <limits>

#include "engine/dav/content_lines.hpp"

namespace mervok::dav {

namespace {

std::string_view trim_ascii(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Writes `out` only when all `count` characters are digits, so a failed read leaves the caller's
// value untouched. Signs and blanks are refused.
bool read_digits(std::string_view s, std::size_t at, std::size_t count, unsigned& out) {
  if (at + count > s.size()) return false;
  unsigned v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  }
  out = v;
  return true;
}

std::optional<date::local_days> read_date(std::string_view s) {
  unsigned y = 0, m = 0, d = 0;
  if (s.size() != 8 || !read_digits(s, 0, 4, y) || !read_digits(s, 4, 2, m) || !read_digits(s, 6, 2, d)) {
    return std::nullopt;
  }
  const date::year_month_day ymd{date::year(static_cast<int>(y)), date::month(m), date::day(d)};
  // Digits alone do not make a date: "20250230" reads as 2025, 2 and 30, and is refused here
  // because February has no day 30.
  if (!ymd.ok()) return std::nullopt;
  return date::local_days(ymd);
}

// "%Y%m%dT%H%M%S"; a leap second 60 is the first instant of the next minute.
std::optional<WallSeconds> read_date_time(std::string_view s) {
  if (s.size() != 15 || s[8] != 'T') return std::nullopt;
  auto day = read_date(s.substr(0, 8));
  unsigned h = 0, mi = 0, se = 0;
  if (!day || !read_digits(s, 9, 2, h) || !read_digits(s, 11, 2, mi) || !read_digits(s, 13, 2, se)) {
    return std::nullopt;
  }
  if (h > 23 || mi > 59 || se > 60) return std::nullopt;
  // Plain addition carries over: "20161231T235960" becomes 2017-01-01 00:00:00.
  return WallSeconds(*day) + std::chrono::hours(h) + std::chrono::minutes(mi) + std::chrono::seconds(se);
}

// The zone named by the first TZID parameter of a line's head (the name itself counts as a
// segment, as some writers put no name before their parameters).
const date::time_zone* zone_of_head(std::string_view head) {
  std::size_t at = 0;
  while (at <= head.size()) {
    std::size_t end = head.find(';', at);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view segment = head.substr(at, end - at);
    if (segment.size() >= 5 && segment.starts_with("TZID=")) {
      std::string_view name = segment.substr(5);
      // Writers quote names freely ("Europe/Paris"); the quotes are no part of the name.
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
      // The first TZID decides, even when its name is unknown; later parameters are not tried.
      return find_time_zone(name);
    }
    at = end + 1;
  }
  return nullptr;
}

}  // namespace

// Each step falls through to the next on failure: an unset, empty or unknown `tz` leads to the
// system zone, and an exception from there leads to UTC.
const date::time_zone& local_time_zone_for(const char* tz) {
  if (tz != nullptr) {
    std::string_view name(tz);
    if (name.starts_with(':')) name.remove_prefix(1);
    if (const auto* zone = find_time_zone(name)) return *zone;
  }
  try {
    if (const auto* zone = date::current_zone()) return *zone;
  } catch (const std::exception&) {
    // No readable system setting: UTC below.
  }
  return *date::locate_zone("UTC");
}

// The environment is read on the first call only, so a later change of TZ has no effect on the
// running program.
const date::time_zone& local_time_zone() {
  // date's current_zone() reads only the system setting; the web view follows TZ first.
  static const date::time_zone& zone = local_time_zone_for(std::getenv("TZ"));
  return zone;
}

const date::time_zone* find_time_zone(std::string_view name) {
  if (name.empty()) return nullptr;
  // A calendar names the same zone or two over and over: the last answer is kept per thread.
  thread_local std::string last_name;
  thread_local const date::time_zone* last_zone = nullptr;
  // An empty `last_name` means nothing is remembered yet, since empty names have returned above.
  // The remembered answer may be null.
  if (!last_name.empty() && name == last_name) return last_zone;
  const date::time_zone* found = nullptr;
  try {
    found = date::locate_zone(name);
  } catch (const std::exception&) {
    // A failed lookup is remembered like a found zone, so a calendar that repeats an unknown name
    // does not pay for a thrown exception on each line.
    found = nullptr;
  }
  last_name = std::string(name);
  last_zone = found;
  return found;
}

std::optional<IcalDateTime> ical_parse_date_time(std::string_view line) {
  const auto colon = content_line_colon(line);
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view value = trim_ascii(line.substr(colon + 1));
  IcalDateTime out;
  // The length of the value alone selects the date form; a VALUE parameter is not consulted. The
  // wall time is midnight, and a TZID on such a line is ignored.
  if (value.size() == 8) {
    auto day = read_date(value);
    if (!day) return std::nullopt;
    out.wall = WallSeconds(*day);
    out.kind = ZoneKind::floating;
    out.all_day = true;
    return out;
  }
  // The suffix is tested before the parameters are looked at, so a value ending in Z is UTC even
  // when its line carries a TZID.
  if (!value.empty() && (value.back() == 'Z' || value.back() == 'z')) {
    auto wall = read_date_time(value.substr(0, value.size() - 1));
    if (!wall) return std::nullopt;
    out.wall = *wall;
    out.kind = ZoneKind::utc;
    return out;
  }
  auto wall = read_date_time(value);
  if (!wall) return std::nullopt;
  out.wall = *wall;
  out.zone = zone_of_head(line.substr(0, colon));
  out.kind = out.zone != nullptr ? ZoneKind::named : ZoneKind::floating;
  return out;
}

std::optional<UtcSeconds> ical_wall_to_utc(WallSeconds wall, const date::time_zone& zone) {
  const date::local_info info = zone.get_info(wall);
  switch (info.result) {
    case date::local_info::unique:
    case date::local_info::ambiguous:  // first is the offset before the change: the earlier instant
      // In Europe/Paris, 2025-10-26 02:30 happens twice; `first` holds the summer offset of two
      // hours, which gives 00:30 UTC. For a unique time `first` is the one offset that applies.
      return UtcSeconds((wall - info.first.offset).time_since_epoch());
    case date::local_info::nonexistent:
    default:
      return std::nullopt;
  }
}

std::optional<UtcSeconds> ical_to_utc(const IcalDateTime& value, const date::time_zone& local) {
  switch (value.kind) {
    case ZoneKind::utc:
      return UtcSeconds(value.wall.time_since_epoch());
    case ZoneKind::named:
      // `local` stands in only when a value marked as named carries no zone, so a hand-built value
      // does not dereference null.
      return ical_wall_to_utc(value.wall, value.zone != nullptr ? *value.zone : local);
    case ZoneKind::floating:
    default:
      return ical_wall_to_utc(value.wall, local);
  }
}

std::optional<IcalUtc> ical_parse_utc(std::string_view line, const date::time_zone& local) {
  auto parsed = ical_parse_date_time(line);
  if (!parsed) return std::nullopt;
  auto at = ical_to_utc(*parsed, local);
  if (!at) return std::nullopt;
  return IcalUtc{*at, parsed->all_day};
}

std::vector<UtcSeconds> ical_date_list_parse(std::string_view line, const date::time_zone& local) {
  std::vector<UtcSeconds> out;
  const auto colon = content_line_colon(line);
  if (colon == std::string_view::npos) return out;
  // The line's name, parameters and colon stay at the front of `item` while the values are swapped
  // behind them. So in "EXDATE;TZID=Europe/Paris:20250301T090000,20250302T090000" the second value
  // is read in Paris time too, as 08:00 UTC.
  std::string item(line.substr(0, colon + 1));
  const std::size_t head = item.size();
  const std::string_view values = line.substr(colon + 1);
  std::size_t at = 0;
  // The bound is inclusive so that the text after a final comma is visited as well; an empty item
  // simply fails to parse. After the last item `at` is one past the size, which ends the loop.
  while (at <= values.size()) {
    std::size_t end = values.find(',', at);
    if (end == std::string_view::npos) end = values.size();
    item.resize(head);
    item.append(values.substr(at, end - at));
    if (auto parsed = ical_parse_utc(item, local)) out.push_back(parsed->at);
    at = end + 1;
  }
  return out;
}

WallSeconds ical_utc_to_wall(UtcSeconds at, const date::time_zone& zone) { return zone.to_local(at); }

std::string ical_utc_text(std::chrono::system_clock::time_point instant) {
  // Flooring to whole seconds keeps %S from printing a fraction, and rounds instants before 1970
  // down rather than toward zero.
  return date::format("%Y%m%dT%H%M%SZ", std::chrono::floor<std::chrono::seconds>(instant));
}

// Sums number and unit pairs: "PT1H30M" gives 1 * 3600 + 30 * 60 = 5400.
std::optional<std::int64_t> vtodo_duration_seconds(std::string_view value) {
  bool negative = false;
  if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
    negative = value.front() == '-';
    value.remove_prefix(1);
  }
  if (value.empty() || value.front() != 'P') return std::nullopt;
  value.remove_prefix(1);
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t total = 0;
  bool time_part = false;
  std::int64_t number = 0;
  bool have_digits = false;
  for (const char c : value) {
    if (c >= '0' && c <= '9') {
      // Tested before the multiplication, because signed overflow would be undefined: this
      // guarantees that number * 10 plus the digit still fits.
      if (number > (kMax - (c - '0')) / 10) return std::nullopt;
      number = number * 10 + (c - '0');
      have_digits = true;
      continue;
    }
    // T is accepted once and only between pairs. In "P1T" the 1 has no unit yet, so T falls
    // through to the unit table, matches nothing and the value is refused.
    if (c == 'T' && !have_digits && !time_part) {
      time_part = true;
      continue;
    }
    std::int64_t unit = 0;
    if (!time_part && c == 'W') unit = 604'800;
    if (!time_part && c == 'D') unit = 86'400;
    if (time_part && c == 'H') unit = 3'600;
    // M counts minutes, and only after T; before it, M finds no unit and the value is refused.
    if (time_part && c == 'M') unit = 60;
    if (time_part && c == 'S') unit = 1;
    if (unit == 0 || !have_digits) return std::nullopt;
    if (number > kMax / unit || total > kMax - number * unit) return std::nullopt;
    total += number * unit;
    number = 0;
    have_digits = false;
  }
  // Trailing digits without a unit, as in "PT15", make the whole value unreadable.
  if (have_digits) return std::nullopt;
  // `total` never exceeds the largest positive value, so its negation always fits.
  return negative ? -total : total;
}

}  // namespace mervok::dav
