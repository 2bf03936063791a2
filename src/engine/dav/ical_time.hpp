#pragma once
// Date-times as iCalendar writes them, and the time zones they name.
//
// A value is a wall-clock date and time with a zone kind: UTC ("…Z"), floating (the local
// zone of this computer) or a zone of the system's time-zone database (TZID). The local zone
// is always passed in, so that tests and callers pick it; `local_time_zone` is the one the
// program uses, the one the web view shows its times in. A wall-clock time that a change of summer and winter time
// skips has no instant; one that it repeats has two, and the earlier is taken.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <date/date.h>
#include <date/tz.h>

namespace mervok::dav {

using UtcSeconds = date::sys_seconds;
using WallSeconds = date::local_seconds;

enum class ZoneKind { utc, floating, named };

struct IcalDateTime {
  WallSeconds wall;
  ZoneKind kind = ZoneKind::floating;
  const date::time_zone* zone = nullptr;  // set for ZoneKind::named
  bool all_day = false;                   // the value was a date
  friend bool operator==(const IcalDateTime&, const IcalDateTime&) = default;
};

struct IcalUtc {
  UtcSeconds at;
  bool all_day = false;
  friend bool operator==(const IcalUtc&, const IcalUtc&) = default;
};

// The zone local wall-clock times are shown in: the one TZ names (a leading ":" allowed)
// when it is a zone of the database, else the system's setting, else UTC. Read once.
const date::time_zone& local_time_zone();
// The same choice for a given TZ value (null: unset).
const date::time_zone& local_time_zone_for(const char* tz);

// A zone of the database by its exact name, or null.
const date::time_zone* find_time_zone(std::string_view name);

// One whole content line (name and parameters included): its value after the first ":" as a
// date (floating, all-day), a UTC date-time or a wall-clock date-time in the zone of its TZID
// parameter (a quoted name loses its quotes; an unknown name counts as floating).
std::optional<IcalDateTime> ical_parse_date_time(std::string_view line);

// The instant of a wall-clock time in a zone; none when the time does not exist there.
std::optional<UtcSeconds> ical_wall_to_utc(WallSeconds wall, const date::time_zone& zone);
std::optional<UtcSeconds> ical_to_utc(const IcalDateTime& value, const date::time_zone& local);

// ical_parse_date_time then ical_to_utc.
std::optional<IcalUtc> ical_parse_utc(std::string_view line, const date::time_zone& local);

// The values of an EXDATE or RDATE line, each read with the line's own parameters; items that
// cannot be read or do not exist in their zone are skipped.
std::vector<UtcSeconds> ical_date_list_parse(std::string_view line, const date::time_zone& local);

// The wall-clock time of an instant in a zone.
WallSeconds ical_utc_to_wall(UtcSeconds at, const date::time_zone& zone);

// "20250301T090000Z".
std::string ical_utc_text(std::chrono::system_clock::time_point instant);

// A DURATION value ("PT1H30M", "-P1W", "P2DT3H"): signed seconds; none when unreadable or
// beyond 64 bits.
std::optional<std::int64_t> vtodo_duration_seconds(std::string_view value);

}  // namespace mervok::dav
