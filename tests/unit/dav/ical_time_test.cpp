/*
 * Checks how iCalendar dates, date lists and durations become wall times, UTC instants and
 * seconds. The first test looks at the wall time, kind and zone read from a line; the next ones
 * resolve lines to instants, passing Paris as the local zone so that the results do not depend on
 * the machine. Unreadable input is expected as nullopt, or as an item left out of a list.
 */
#include "engine/dav/ical_time.hpp"

#include <gtest/gtest.h>

namespace mervok::dav {
namespace {

using namespace date::literals;
using namespace std::chrono_literals;

// locate_zone throws if the time zone database lacks the name. The zone belongs to that database,
// so the reference outlives this call.
const date::time_zone& paris() { return *date::locate_zone("Europe/Paris"); }

UtcSeconds utc(date::year_month_day day, std::chrono::seconds time) { return date::sys_days(day) + time; }

TEST(IcalTime, ReadsDatesUtcFloatingAndZonedValues) {
  struct Case {
    std::string_view line;
    std::optional<std::string> expected;  // "kind wall zone all-day", none when unreadable
  };
  const auto describe = [](const IcalDateTime& v) {
    const char* kind = v.kind == ZoneKind::utc ? "utc" : v.kind == ZoneKind::named ? "named" : "floating";
    return std::string(kind) + " " + date::format("%Y%m%dT%H%M%S", v.wall) + " " +
           (v.zone != nullptr ? std::string(v.zone->name()) : "-") + (v.all_day ? " day" : "");
  };
  // Blanks around the value and a lower-case z are accepted. A TZID written in lower case or
  // naming no known zone does not spoil the line; the value is then read as floating. Days and
  // hours that do not exist, such as 30 February or hour 25, give nothing.
  const Case cases[] = {
      {"DTSTART;VALUE=DATE:20250310", "floating 20250310T000000 - day"},
      {"DTSTART:20250310T090000Z", "utc 20250310T090000 -"},
      {"DTSTART:20250310T090000z", "utc 20250310T090000 -"},
      {"DTSTART: 20250310T090000 ", "floating 20250310T090000 -"},
      {"DTSTART;TZID=Europe/Paris:20250310T090000", "named 20250310T090000 Europe/Paris"},
      {"DTSTART;TZID=\"Europe/Paris\":20250310T090000", "named 20250310T090000 Europe/Paris"},
      {"DTSTART;X-A=1;TZID=America/New_York:20250310T090000", "named 20250310T090000 America/New_York"},
      {"DTSTART;TZID=Paris:20250310T090000", "floating 20250310T090000 -"},
      {"DTSTART;tzid=Europe/Paris:20250310T090000", "floating 20250310T090000 -"},
      // A date value with a TZID is still a date; the form of the value alone decides.
      {"DTSTART;TZID=Europe/Paris:20250310", "floating 20250310T000000 - day"},
      {"DTSTART;VALUE=DATE-TIME:20250310", "floating 20250310T000000 - day"},
      {"DTSTART:20250230", std::nullopt},
      {"DTSTART:20250310T250000", std::nullopt},
      {"DTSTART:2025031T090000Z", std::nullopt},
      {"DTSTART:20250310 090000", std::nullopt},
      {"DTSTART20250310", std::nullopt},
      {"DTSTART:", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto parsed = ical_parse_date_time(c.line);
    EXPECT_EQ(parsed ? std::optional<std::string>(describe(*parsed)) : std::nullopt, c.expected) << c.line;
  }
}

TEST(IcalTime, SkippedHoursHaveNoInstantAndRepeatedOnesTheEarlier) {
  struct Case {
    std::string_view line;
    std::optional<UtcSeconds> expected;
  };
  // Paris is one hour ahead of UTC in winter and two in summer. On 30 March 2025 its clocks jump
  // from 02:00 to 03:00, so 02:30 does not exist. On 26 October 02:30 comes twice, at 00:30 and
  // 01:30 UTC, and the first is expected. New York already has summer time on 10 March, so 09:00
  // there is 13:00 UTC.
  const Case cases[] = {
      {"DTSTART;TZID=Europe/Paris:20250310T090000", utc(2025_y / 3 / 10, 8h)},
      {"DTSTART;TZID=Europe/Paris:20250710T090000", utc(2025_y / 7 / 10, 7h)},
      {"DTSTART;TZID=Europe/Paris:20250330T023000", std::nullopt},
      {"DTSTART;TZID=Europe/Paris:20251026T023000", utc(2025_y / 10 / 26, 30min)},
      {"DTSTART;TZID=Europe/Paris:20251026T033000", utc(2025_y / 10 / 26, 2h + 30min)},
      // Floating times and dates are the local zone's, here Paris.
      {"DTSTART:20250330T023000", std::nullopt},
      {"DTSTART:20250310T090000", utc(2025_y / 3 / 10, 8h)},
      {"DTSTART;VALUE=DATE:20250310", utc(2025_y / 3 / 9, 23h)},
      {"DTSTART:20250330T023000Z", utc(2025_y / 3 / 30, 2h + 30min)},
      {"DTSTART;TZID=America/New_York:20250310T090000", utc(2025_y / 3 / 10, 13h)},
  };
  for (const Case& c : cases) {
    const auto parsed = ical_parse_utc(c.line, paris());
    EXPECT_EQ(parsed ? std::optional<UtcSeconds>(parsed->at) : std::nullopt, c.expected) << c.line;
  }
  EXPECT_EQ(ical_parse_utc("DTSTART;VALUE=DATE:20250310", paris())->all_day, true);
  EXPECT_EQ(ical_utc_text(utc(2025_y / 3 / 10, 8h)), "20250310T080000Z");
  // The way back: at 00:30 UTC Paris is still two hours ahead, hence 02:30.
  EXPECT_EQ(date::format("%H:%M", ical_utc_to_wall(utc(2025_y / 10 / 26, 30min), paris())), "02:30");
}

TEST(IcalTime, DateListsReadEachItemWithTheLineParameters) {
  // The malformed item and the hour skipped on 30 March drop out without ending the list.
  EXPECT_EQ(
      ical_date_list_parse("EXDATE;TZID=Europe/Paris:20250317T090000,bad,20250330T023000,20250324T090000", paris()),
      (std::vector<UtcSeconds>{utc(2025_y / 3 / 17, 8h), utc(2025_y / 3 / 24, 8h)}));
  // Items may differ in form: a UTC time, then a date, which starts at Paris midnight, 23:00 UTC
  // on the day before.
  EXPECT_EQ(ical_date_list_parse("RDATE:20250317T090000Z,20250318", paris()),
            (std::vector<UtcSeconds>{utc(2025_y / 3 / 17, 9h), utc(2025_y / 3 / 17, 23h)}));
  EXPECT_TRUE(ical_date_list_parse("EXDATE", paris()).empty());
}

TEST(IcalTime, LocalZoneFollowsTzWhenItNamesAZone) {
  // The leading colon that TZ may carry is not part of the zone name.
  EXPECT_EQ(local_time_zone_for(":Europe/Paris").name(), "Europe/Paris");
  EXPECT_EQ(local_time_zone_for("America/New_York").name(), "America/New_York");
  // Anything else falls back to the system's setting, the same as no TZ at all.
  EXPECT_EQ(local_time_zone_for("CET-1CEST").name(), local_time_zone_for(nullptr).name());
  EXPECT_EQ(local_time_zone_for("").name(), local_time_zone_for(nullptr).name());
}

TEST(IcalTime, Durations) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> seconds;
  };
  // One week and two days are nine days, 777600 seconds. Days belong before the T and hours after
  // it, so PT1D and P1H are refused. The week count is the smallest whose seconds pass the 64-bit
  // maximum; one week fewer would still fit. The maximum itself is accepted, but not one second
  // more.
  const Case cases[] = {
      {"PT1H", 3600},
      {"-PT15M", -900},
      {"+P1W2D", 777'600},
      {"P1DT2H3M4S", 93'784},
      {"P", 0},
      {"PT1D", std::nullopt},
      {"P1H", std::nullopt},
      {"PT1h", std::nullopt},
      {"PTH", std::nullopt},
      {"PT15", std::nullopt},
      {"1H", std::nullopt},
      {"PT1H T2M", std::nullopt},
      {"P99999999999999999999D", std::nullopt},
      {"P15250284452472W", std::nullopt},
      {"PT9223372036854775807S", 9'223'372'036'854'775'807},
      {"PT9223372036854775807S1S", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(vtodo_duration_seconds(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace mervok::dav
