// dav_cached over a month: a cache of 5,000 single events spread over a year plus four old
// recurring series (a 10-year daily one with 50 exceptions, a weekly BYDAY one, a monthly
// second Tuesday, a 40-year yearly one). Beside it, in the same run: Boost.JSON parsing the
// cache file alone, our expansion of the four series alone, and python3-dateutil's rrule
// expanding the same four rules over the same period.
//
//   build/main/bench/dav/dav_cached_bench
//
// Goals: the series faster than dateutil; dav_cached within twice the parse.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/json/parse.hpp>

#include "engine/dav/dav_cache.hpp"
#include "engine/dav/dav_snapshot.hpp"
#include "engine/dav/vevent_read.hpp"
#include "util/time.hpp"

namespace {

using namespace mervok;
using namespace mervok::dav;
using Clock = std::chrono::steady_clock;

constexpr int kEvents = 5000;
constexpr int kRounds = 30;

const std::string kParis =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "TZNAME:CEST\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

std::string object(std::string_view uid, std::string_view lines) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n" + kParis +
         "BEGIN:VEVENT\r\nUID:" + std::string(uid) + "\r\nDTSTAMP:20250101T000000Z\r\n" + std::string(lines) +
         "SUMMARY:Réunion de suivi\r\nDESCRIPTION:Ordre du jour\\, points ouverts et décisions.\r\n"
         "LOCATION:Salle 2\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// The four series and their rules as dateutil reads them.
struct Series {
  std::string uid;
  std::string start;  // Paris wall time
  std::string rule;
  std::vector<std::string> exdates;
};

std::vector<Series> series() {
  Series daily{"daily", "20160301T090000", "FREQ=DAILY", {}};
  for (int i = 0; i < 50; ++i) {
    const date::year_month_day day(date::sys_days(date::year(2024) / 10 / 1) + date::days(7 * i));
    daily.exdates.push_back(date::format("%Y%m%dT090000", date::sys_days(day)));
  }
  return {daily,
          {"weekly", "20200106T100000", "FREQ=WEEKLY;BYDAY=MO,WE,FR", {}},
          {"monthly", "20150113T140000", "FREQ=MONTHLY;BYDAY=2TU", {}},
          {"yearly", "19850615T080000", "FREQ=YEARLY", {}}};
}

std::string series_object(const Series& s) {
  std::string lines = "DTSTART;TZID=Europe/Paris:" + s.start + "\r\nDURATION:PT1H\r\nRRULE:" + s.rule + "\r\n";
  if (!s.exdates.empty()) {
    lines += "EXDATE;TZID=Europe/Paris:";
    for (std::size_t i = 0; i < s.exdates.size(); ++i) lines += (i ? "," : "") + s.exdates[i];
    lines += "\r\n";
  }
  return object(s.uid, lines);
}

DavCache cache_of(const std::vector<Series>& all) {
  DavCache cache;
  DavCalendar calendar;
  calendar.id = "c0ffee";
  calendar.account_id = "acc";
  calendar.name = "Calendrier";
  calendar.url = "https://dav.example/u/calendar/";
  calendar.color = "green";
  cache.calendars.push_back(calendar);
  const auto add = [&](const std::string& uid, std::string body) {
    CachedResource r{calendar.url, calendar.url + uid + ".ics", "\"" + uid + "\"", std::move(body)};
    cache.calendar_resources.emplace(dav_resource_key(r.collection_url, r.resource_url), std::move(r));
  };
  const auto first = date::sys_days(date::year(2025) / 1 / 1) + std::chrono::hours(8);
  for (int i = 0; i < kEvents; ++i) {
    const auto at = first + std::chrono::minutes(105LL * i);
    const std::string start = date::format("%Y%m%dT%H%M00", at);
    const std::string end = date::format("%Y%m%dT%H%M00", at + std::chrono::hours(1));
    add(fmt::format("e{}", i),
        object(fmt::format("e{}", i),
               fmt::format("DTSTART;TZID=Europe/Paris:{}\r\nDTEND;TZID=Europe/Paris:{}\r\n", start, end)));
  }
  for (const auto& s : all) add(s.uid, series_object(s));
  return cache;
}

// Median seconds of a round.
double median_of(const std::function<void()>& round) {
  std::vector<double> took;
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    round();
    took.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::sort(took.begin(), took.end());
  return took[took.size() / 2];
}

// dateutil over the same rules and period: the median of its rounds, in seconds, or -1.
double dateutil_seconds(const std::vector<Series>& all, const DavPeriod& period, std::size_t& shown) {
  std::string script =
      "import time, statistics\n"
      "from datetime import datetime, timezone\n"
      "from zoneinfo import ZoneInfo\n"
      "from dateutil.rrule import rrulestr, rruleset\n"
      "P = ZoneInfo('Europe/Paris')\n"
      "def d(t): return datetime.strptime(t, '%Y%m%dT%H%M%S').replace(tzinfo=P)\n"
      "rules = [\n";
  for (const auto& s : all) {
    script += "  ('" + s.start + "', '" + s.rule + "', [";
    for (const auto& x : s.exdates) script += "'" + x + "',";
    script += "]),\n";
  }
  script += fmt::format(
      "]\n"
      "a = datetime.fromtimestamp({}, timezone.utc)\n"
      "b = datetime.fromtimestamp({}, timezone.utc)\n"
      "took = []\n"
      "for _ in range({}):\n"
      "  t = time.perf_counter()\n"
      "  n = 0\n"
      "  for start, rule, ex in rules:\n"
      "    s = rruleset()\n"
      "    s.rrule(rrulestr(rule, dtstart=d(start)))\n"
      "    for x in ex: s.exdate(d(x))\n"
      "    n += len(s.between(a, b, inc=True))\n"
      "  took.append(time.perf_counter() - t)\n"
      "print(statistics.median(took), n)\n",
      std::chrono::duration_cast<std::chrono::seconds>(period.start.time_since_epoch()).count(),
      std::chrono::duration_cast<std::chrono::seconds>(period.end.time_since_epoch()).count(), kRounds);
  const auto path = std::filesystem::temp_directory_path() / "mervok-dateutil-bench.py";
  std::ofstream(path) << script;
  FILE* pipe = popen(("python3 " + path.string()).c_str(), "r");
  if (pipe == nullptr) return -1;
  std::array<char, 256> line{};
  double seconds = -1;
  if (std::fgets(line.data(), line.size(), pipe) != nullptr) {
    std::istringstream in(line.data());
    in >> seconds >> shown;
  }
  pclose(pipe);
  std::filesystem::remove(path);
  return seconds;
}

}  // namespace

int main() {
  const auto& paris = *date::locate_zone("Europe/Paris");
  const auto all = series();
  const DavCache cache = cache_of(all);
  const auto dir = std::filesystem::temp_directory_path() / "mervok-dav-cached-bench";
  std::filesystem::create_directories(dir);
  if (!dav_cache_save(dir, "acc", cache)) {
    std::fprintf(stderr, "the cache could not be written\n");
    return 1;
  }
  std::string file;
  {
    std::ifstream in(dav_cache_path(dir, "acc"), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    file = s.str();
  }
  const DavPeriod march{*parse_rfc3339("2025-03-01T00:00:00+01:00"), *parse_rfc3339("2025-04-01T00:00:00+02:00")};

  std::size_t events = 0;
  const double cached = median_of([&] {
    auto loaded = dav_cache_load(dir, "acc");
    auto snapshot = dav_snapshot_build("acc", *loaded, march, {}, paris);
    events = snapshot.events.size();
    auto text = dav_snapshot_write_json(snapshot);
    if (text.empty()) std::abort();
  });
  const double load = median_of([&] {
    auto loaded = dav_cache_load(dir, "acc");
    if (!loaded) std::abort();
  });
  const double build = median_of([&] {
    auto snapshot = dav_snapshot_build("acc", cache, march, {}, paris);
    if (snapshot.events.empty()) std::abort();
  });
  const double parse = median_of([&] {
    auto value = boost::json::parse(file);
    if (!value.is_object()) std::abort();
  });
  std::vector<std::string> bodies;
  bodies.reserve(all.size());
  for (const auto& s : all) bodies.push_back(series_object(s));
  std::size_t ours_shown = 0;
  const double ours = median_of([&] {
    ours_shown = 0;
    for (const auto& body : bodies) {
      ours_shown += vevent_expand(body, "acc", cache.calendars[0], "u", "e", march, paris).size();
    }
  });
  std::size_t theirs_shown = 0;
  const double theirs = dateutil_seconds(all, march, theirs_shown);

  std::printf("cache file: %zu bytes, %d single events and %zu series\n", file.size(), kEvents, all.size());
  std::printf("dav_cached of March:        %8.3f ms (%zu occurrences)\n", cached * 1e3, events);
  std::printf("  of which the cache load:  %8.3f ms, the snapshot: %8.3f ms\n", load * 1e3, build * 1e3);
  std::printf("Boost.JSON parse alone:     %8.3f ms  -> ratio %.2f (goal at most 2)\n", parse * 1e3, cached / parse);
  std::printf("the four series, ours:      %8.3f ms (%zu occurrences)\n", ours * 1e3, ours_shown);
  if (theirs < 0) {
    std::printf("the four series, dateutil:  not measured (python3-dateutil missing)\n");
  } else {
    std::printf("the four series, dateutil:  %8.3f ms (%zu occurrences) -> ours %.1f times faster\n", theirs * 1e3,
                theirs_shown, theirs / ours);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
