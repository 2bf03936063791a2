#include "util/time.hpp"

#include <date/date.h>

#include <cstdio>

namespace mervok {

std::string rfc3339_utc(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  auto ns = time_point_cast<nanoseconds>(t);
  auto day = date::floor<date::days>(ns);
  date::year_month_day ymd(day);
  date::hh_mm_ss<nanoseconds> hms(ns - day);
  long long fraction = hms.subseconds().count();

  char buffer[64];
  int n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                        static_cast<int>(hms.seconds().count()));
  std::string out(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  if (fraction != 0) {
    if (fraction % 1'000'000 == 0) {
      n = std::snprintf(buffer, sizeof buffer, ".%03lld", fraction / 1'000'000);
    } else if (fraction % 1'000 == 0) {
      n = std::snprintf(buffer, sizeof buffer, ".%06lld", fraction / 1'000);
    } else {
      n = std::snprintf(buffer, sizeof buffer, ".%09lld", fraction);
    }
    out.append(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
  }
  out += "+00:00";
  return out;
}

std::string rfc3339_utc_now() { return rfc3339_utc(std::chrono::system_clock::now()); }

namespace {

struct Cursor {
  std::string_view s;
  std::size_t i = 0;

  bool digits(std::size_t count, int& out) {
    if (s.size() - i < count) return false;
    int v = 0;
    for (std::size_t k = 0; k < count; ++k) {
      char c = s[i + k];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    i += count;
    out = v;
    return true;
  }
  bool one_of(std::string_view chars, char& out) {
    if (i >= s.size() || chars.find(s[i]) == std::string_view::npos) return false;
    out = s[i++];
    return true;
  }
  bool literal(char c) {
    char got;
    return one_of(std::string_view(&c, 1), got);
  }
};

}  // namespace

std::optional<std::chrono::system_clock::time_point> parse_rfc3339(std::string_view text) {
  using namespace std::chrono;
  Cursor c{text};
  int year, month, day, hour, minute, second;
  char sep;
  if (!c.digits(4, year) || !c.literal('-') || !c.digits(2, month) || !c.literal('-') || !c.digits(2, day) ||
      !c.one_of("Tt", sep) || !c.digits(2, hour) || !c.literal(':') || !c.digits(2, minute) || !c.literal(':') ||
      !c.digits(2, second)) {
    return std::nullopt;
  }
  long long fraction_ns = 0;
  if (c.i < text.size() && text[c.i] == '.') {
    ++c.i;
    int digits = 0;
    while (c.i < text.size() && text[c.i] >= '0' && text[c.i] <= '9') {
      if (++digits > 9) return std::nullopt;
      fraction_ns = fraction_ns * 10 + (text[c.i] - '0');
      ++c.i;
    }
    if (digits == 0) return std::nullopt;
    for (int k = digits; k < 9; ++k) fraction_ns *= 10;
  }
  int offset_minutes = 0;
  char zone;
  if (!c.one_of("Zz+-", zone)) return std::nullopt;
  if (zone == '+' || zone == '-') {
    int oh, om;
    if (!c.digits(2, oh) || !c.literal(':') || !c.digits(2, om) || oh > 23 || om > 59) return std::nullopt;
    offset_minutes = (oh * 60 + om) * (zone == '-' ? -1 : 1);
  }
  if (c.i != text.size()) return std::nullopt;

  date::year_month_day ymd{date::year(year), date::month(static_cast<unsigned>(month)),
                           date::day(static_cast<unsigned>(day))};
  // A leap second (":60") is read as the first instant of the next minute.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;
  sys_time<nanoseconds> t = date::sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second) +
                            nanoseconds(fraction_ns) - minutes(offset_minutes);
  return time_point_cast<system_clock::duration>(t);
}

}  // namespace mervok
