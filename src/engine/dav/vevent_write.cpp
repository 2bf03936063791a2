/*
 * Turns an edited event into iCalendar text, either as a new object or as a merge into the stored
 * one. event_times first converts the sent start and end into the form a DTSTART or DTEND line
 * holds; write_vevent and vevent_merge both take that result and expect it to come from the same
 * event. The merge picks one block of the UID, compares what the user sent with what that block
 * shows, and collects replacement lines for the differences only. A changed hour on a series is
 * applied as a wall-clock shift to the stored lines that depend on it.
 */
#include "engine/dav/vevent_write.hpp"

#include <array>
#include <cstdio>

#include "engine/dav/content_lines.hpp"
#include "engine/dav/content_replace.hpp"
#include "engine/dav/dav_exchanges.hpp"
#include "engine/dav/dav_write.hpp"
#include "engine/dav/vevent_read.hpp"
#include "util/text.hpp"

namespace mervok::dav {

namespace {

using std::chrono::seconds;

EngineError invalid(std::string_view message) { return error_new(code::invalid_configuration, message); }

// Takes ASCII digits only, so a sign or a space fails. out is written only on success, and the two
// or four digits the callers ask for cannot overflow it.
bool digits_at(std::string_view s, std::size_t at, std::size_t count, unsigned& out) {
  if (at + count > s.size()) return false;
  unsigned v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + static_cast<unsigned>(s[i] - '0');
  }
  out = v;
  return true;
}

// "YYYY-MM-DD", the whole text.
std::optional<date::local_days> read_day(std::string_view s) {
  unsigned y = 0, m = 0, d = 0;
  // The length is tested first, so the fixed positions exist when they are read.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digits_at(s, 0, 4, y) || !digits_at(s, 5, 2, m) ||
      !digits_at(s, 8, 2, d)) {
    return std::nullopt;
  }
  const date::year_month_day ymd{date::year(static_cast<int>(y)), date::month(m), date::day(d)};
  // Refuses dates the calendar lacks, such as 30 February.
  if (!ymd.ok()) return std::nullopt;
  return date::local_days(ymd);
}

// "YYYY-MM-DDTHH:MM", the whole text: no seconds.
std::optional<WallSeconds> read_minute(std::string_view s) {
  unsigned h = 0, mi = 0;
  // Hour 24 is refused: midnight must be sent as 00:00 of the next day.
  if (s.size() != 16 || s[10] != 'T' || s[13] != ':' || !digits_at(s, 11, 2, h) || !digits_at(s, 14, 2, mi) || h > 23 ||
      mi > 59) {
    return std::nullopt;
  }
  auto day = read_day(s.substr(0, 10));
  if (!day) return std::nullopt;
  return WallSeconds(*day) + std::chrono::hours(h) + std::chrono::minutes(mi);
}

// Tabs and line breaks count as control characters, so a text that passes is a single line.
// Accented letters pass: "é" is C3 A9, and a no-break space is C2 A0, just above the range
// refused.
bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // U+0080 to U+009F: C2 80 … C2 9F.
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

std::string date_text(date::local_days day) { return date::format("%Y%m%d", day); }
std::string wall_text(WallSeconds wall) { return date::format("%Y%m%dT%H%M%S", wall); }

// The all-day form needs VALUE=DATE because times.start is then a bare date; a timed start is UTC
// text and needs no parameter.
std::string start_line(const DavEventWrite& event, const EventTimes& times) {
  return std::string(event.all_day ? "DTSTART;VALUE=DATE:" : "DTSTART:") + times.start;
}
std::string end_line(const DavEventWrite& event, const EventTimes& times) {
  return std::string(event.all_day ? "DTEND;VALUE=DATE:" : "DTEND:") + times.end;
}

// One value in its stored form moved by a wall-clock difference: a date stays (a time of day
// does not move it), a UTC value moves in UTC, any other in its own zone's wall clock.
std::string shifted_value(std::string_view value, seconds delta) {
  // The parser takes a whole line, so a dummy name is put in front. The line's TZID is not needed:
  // the shift is added to the digits as written, and shifted_line keeps the parameters.
  // "20250310T090000" moved by 1800 s becomes "20250310T093000".
  const std::string probe = "X:" + std::string(value);
  auto parsed = ical_parse_date_time(probe);
  // A value that cannot be read is kept as it stands rather than lost.
  if (!parsed || parsed->all_day) return std::string(value);
  return wall_text(parsed->wall + delta) + (parsed->kind == ZoneKind::utc ? "Z" : "");
}

// A DTSTART, DTEND, EXDATE, RDATE or RECURRENCE-ID line with every value moved.
std::string shifted_line(std::string_view line, seconds delta) {
  const auto colon = content_line_colon(line);
  if (colon == std::string_view::npos) return std::string(line);
  std::string out(line.substr(0, colon + 1));
  const std::string_view values = line.substr(colon + 1);
  std::size_t at = 0;
  bool first = true;
  // Using <= lets the last piece be handled when it is empty, so a trailing comma survives. After
  // the last piece, at is one past the size and the loop ends.
  while (at <= values.size()) {
    std::size_t end = values.find(',', at);
    if (end == std::string_view::npos) end = values.size();
    if (!first) out += ',';
    first = false;
    out += shifted_value(values.substr(at, end - at), delta);
    at = end + 1;
  }
  return out;
}

// An RRULE line with its UNTIL moved.
std::string shifted_rule(std::string_view line, seconds delta) {
  const auto colon = content_line_colon(line);
  if (colon == std::string_view::npos) return std::string(line);
  std::string out(line.substr(0, colon + 1));
  const std::string_view value = line.substr(colon + 1);
  std::size_t at = 0;
  bool first = true;
  while (at <= value.size()) {
    std::size_t end = value.find(';', at);
    if (end == std::string_view::npos) end = value.size();
    const std::string_view part = value.substr(at, end - at);
    if (!first) out += ';';
    first = false;
    // UNTIL has to follow the start. With a daily 09:00 series ending at UNTIL 09:00, a move to
    // 10:00 would put the last start after the limit and lose it. The other parts of the rule are
    // copied unchanged.
    if (part.starts_with("UNTIL=")) {
      out += "UNTIL=" + shifted_value(part.substr(6), delta);
    } else {
      out += part;
    }
    at = end + 1;
  }
  return out;
}

// Written in seconds, with negative lengths raised to zero: 5400 s gives "DURATION:PT5400S".
std::string duration_value(seconds length) {
  const auto total = std::max<long long>(0, length.count());
  std::array<char, 64> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), "DURATION:PT%lldS", total);
  return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Null stands for UTC, which wall_in relies on; a floating series is read in the local zone.
const date::time_zone* series_zone(const IcalDateTime& first, const date::time_zone& local) {
  switch (first.kind) {
    case ZoneKind::utc:
      return nullptr;
    case ZoneKind::named:
      return first.zone;
    case ZoneKind::floating:
    default:
      return &local;
  }
}

WallSeconds wall_in(UtcSeconds at, const date::time_zone* zone) {
  return zone == nullptr ? WallSeconds(at.time_since_epoch()) : ical_utc_to_wall(at, *zone);
}

// Reads back the text held in EventTimes, so that it can be compared with stored instants. all_day
// must match the form of the text.
std::optional<UtcSeconds> utc_of_times_text(std::string_view text, bool all_day, const date::time_zone& local) {
  const std::string line = std::string(all_day ? "X;VALUE=DATE:" : "X:") + std::string(text);
  auto parsed = ical_parse_utc(line, local);
  if (!parsed) return std::nullopt;
  return parsed->at;
}

}  // namespace

JsonResult<DavEventWrite> dav_event_write_from_json(const boost::json::value& v) {
  auto object = json_as_object(v);
  if (!object) return std::move(object).error();
  const boost::json::object& o = **object;
  DavEventWrite e;
  JsonFields f;
  f.get(json_required<std::string>(o, "calendarId"), e.calendar_id);
  f.get(json_optional<std::string>(o, "resourceId"), e.resource_id);
  f.get(json_optional<std::string>(o, "etag"), e.etag);
  f.get(json_optional<std::string>(o, "uid"), e.uid);
  f.get(json_required<std::string>(o, "title"), e.title);
  f.get(json_required<std::string>(o, "start"), e.start);
  f.get(json_required<std::string>(o, "end"), e.end);
  // Required for all-day events too, although event_times uses the zone only for timed ones.
  f.get(json_required<std::string>(o, "timeZone"), e.time_zone);
  f.get(json_or<bool>(o, "allDay", false), e.all_day);
  f.get(json_or<std::string>(o, "location", ""), e.location);
  f.get(json_or<std::string>(o, "memo", ""), e.memo);
  f.get(json_optional<std::string>(o, "occurrenceStart"), e.occurrence_start);
  return f.finish(std::move(e));
}

Status event_content_check(const DavEventWrite& event) {
  // Limits are in bytes, not characters. The memo is not tested for control characters, as it may
  // hold several lines; ical_escape_text handles it when it is written.
  if (trim_white_space(event.title).empty() || event.title.size() > kEventTitleBytes ||
      event.location.size() > kEventLocationBytes || event.memo.size() > kEventMemoBytes || has_control(event.title) ||
      has_control(event.location)) {
    return invalid(kEventInvalid);
  }
  return {};
}

Result<EventTimes> event_times(const DavEventWrite& event) {
  if (event.all_day) {
    auto start = read_day(event.start);
    if (!start) return invalid("Date de début invalide.");
    auto end = read_day(event.end);
    if (!end) return invalid("Date de fin invalide.");
    return EventTimes{date_text(*start), date_text(*end)};
  }
  // A timed event is converted to UTC here, so the zone's name does not reach the stored text.
  const date::time_zone* zone = find_time_zone(event.time_zone);
  if (zone == nullptr) return invalid("Le fuseau horaire de l’événement est invalide.");
  auto start = read_minute(event.start);
  if (!start) return invalid("Début de l’événement invalide.");
  auto end = read_minute(event.end);
  if (!end) return invalid("Fin de l’événement invalide.");
  const auto start_info = zone->get_info(*start);
  // In the spring gap 02:30 may not exist, and in autumn it may come twice. Neither gives one
  // instant, so the user is asked again rather than having one chosen.
  if (start_info.result != date::local_info::unique) {
    return invalid("Le début tombe dans une heure inexistante ou ambiguë du fait du changement d’heure.");
  }
  const auto end_info = zone->get_info(*end);
  if (end_info.result != date::local_info::unique) {
    return invalid("La fin tombe dans une heure inexistante ou ambiguë du fait du changement d’heure.");
  }
  // With a unique result, first holds the offset in force: 09:00 at +01:00 becomes 08:00 UTC.
  const UtcSeconds start_utc((*start - start_info.first.offset).time_since_epoch());
  const UtcSeconds end_utc((*end - end_info.first.offset).time_since_epoch());
  return EventTimes{ical_utc_text(start_utc), ical_utc_text(end_utc)};
}

std::string write_vevent(std::string_view uid, const DavEventWrite& event, const EventTimes& times, UtcSeconds now) {
  // Times are UTC or bare dates, so the object carries no VTIMEZONE. LOCATION and DESCRIPTION are
  // written even when empty.
  const std::vector<std::string> lines{
      "BEGIN:VCALENDAR",
      "VERSION:2.0",
      "PRODID:-//Mervok Desktop//CalDAV//FR",
      "CALSCALE:GREGORIAN",
      "BEGIN:VEVENT",
      "UID:" + std::string(uid),
      "DTSTAMP:" + ical_utc_text(now),
      start_line(event, times),
      end_line(event, times),
      "SUMMARY:" + ical_escape_text(event.title),
      "LOCATION:" + ical_escape_text(event.location),
      "DESCRIPTION:" + ical_escape_text(event.memo),
      "END:VEVENT",
      "END:VCALENDAR",
  };
  return ical_fold_lines(lines);
}

bool event_uid_present(const std::optional<std::string>& uid, std::string_view text) {
  // Without an expected UID there is nothing to contradict, so the answer is yes.
  if (!uid) return true;
  const std::string unfolded = unfold_lines(text);
  for (const auto line : content_lines(unfolded)) {
    if (auto value = property_value(line, "UID"); value && *value == *uid) return true;
  }
  return false;
}

Result<std::string> vevent_merge(std::string_view stored, const DavEventWrite& event, const EventTimes& times,
                                 const date::time_zone& local) {
  // Without a UID no block can be picked out, which is reported as a conflict, like a UID the
  // stored object does not hold.
  if (!event.uid) return error_new(code::dav_conflict, kDavConflict);
  const std::string& uid = *event.uid;
  // Must stay alive to the end: lines, blocks and the pointers in same all lead back to this text.
  const std::string unfolded = unfold_lines(stored);
  const auto lines = content_lines(unfolded);
  const auto blocks = vevent_blocks(lines);
  std::vector<const VeventBlock*> same;
  for (const auto& block : blocks) {
    if (block_value(block, "UID") == uid) same.push_back(&block);
  }
  if (same.empty()) return error_new(code::dav_conflict, kDavConflict);

  // The edited occurrence: the one the agenda names, else the one at the times sent.
  std::optional<UtcSeconds> edited;
  // Normally the local minute text the reader puts in occurrence_start; a bare date is read as
  // midnight. If neither form fits, the times sent are used instead.
  if (event.occurrence_start) {
    auto wall = read_minute(*event.occurrence_start);
    if (!wall) {
      if (auto day = read_day(*event.occurrence_start)) wall = WallSeconds(*day);
    }
    if (wall) edited = ical_wall_to_utc(*wall, local);
  }
  if (!edited) edited = utc_of_times_text(times.start, event.all_day, local);

  // The override of that occurrence, else the series.
  std::size_t target = 0;
  bool chosen = false;
  for (std::size_t i = 0; i < same.size() && !chosen; ++i) {
    if (!block_line(*same[i], "RECURRENCE-ID")) continue;
    auto timing = vevent_timing(*same[i], local);
    // An override is matched by its own DTSTART, not its RECURRENCE-ID, because the agenda shows
    // it at the time it was moved to.
    if (timing && edited && timing->first_utc == *edited) {
      target = i;
      chosen = true;
    }
  }
  // Falls back to the first block without RECURRENCE-ID. If the object holds only overrides and
  // none matched, target stays 0.
  for (std::size_t i = 0; i < same.size() && !chosen; ++i) {
    if (block_line(*same[i], "RECURRENCE-ID")) continue;
    target = i;
    chosen = true;
  }
  const VeventBlock& block = *same[target];

  PropertyReplacements replacements;
  // "Sans titre" is what the reader shows when SUMMARY is missing. Comparing with the same
  // fallback keeps an untouched event from gaining that text as a real title.
  if (block_value(block, "SUMMARY").value_or("Sans titre") != event.title) {
    replacements["SUMMARY"] = {"SUMMARY:" + ical_escape_text(event.title)};
  }
  if (block_value(block, "LOCATION").value_or("") != event.location) {
    replacements["LOCATION"] = {"LOCATION:" + ical_escape_text(event.location)};
  }
  if (block_value(block, "DESCRIPTION").value_or("") != event.memo) {
    replacements["DESCRIPTION"] = {"DESCRIPTION:" + ical_escape_text(event.memo)};
  }

  // Lines of other blocks that move with the series: its overrides' RECURRENCE-ID.
  std::vector<std::pair<std::size_t, std::string>> moved_elsewhere;
  const auto timing = vevent_timing(block, local);
  // Wider than timing->recurring, which looks at RRULE alone: a block with only RDATE lines also
  // has several starts.
  const bool recurring = block_line(block, "RRULE") || block_line(block, "RDATE");
  const auto replace_times = [&] {
    replacements["DTSTART"] = {start_line(event, times)};
    replacements["DTEND"] = {end_line(event, times)};
    // DTEND now gives the length; a DURATION beside it would contradict it.
    replacements["DURATION"] = {};
  };

  // With no readable stored start there is nothing to shift from. A single event simply takes the
  // times sent; a series is refused.
  if (!timing) {
    if (recurring) return invalid(kRecurringDateChange);
    replace_times();
  } else {
    // The times the occurrence showed.
    UtcSeconds occurrence = timing->first_utc;
    if (recurring && edited) {
      // A one-second period is enough to find the edited instant, but the list can also hold
      // earlier starts, hence the exact search. If the instant is not a start of the block, the
      // first one stands.
      const DavPeriod around{*edited, *edited + seconds(1)};
      const auto starts = vevent_block_starts(block, *timing, around, local);
      if (std::find(starts.begin(), starts.end(), *edited) != starts.end()) occurrence = *edited;
    }
    // Uses the length as the reader shows it. An event stored without length appears as one minute
    // long, and sending that minute back counts as no change.
    UtcSeconds occurrence_end = occurrence + timing->duration;
    if (timing->first.all_day) {
      occurrence_end = ical_wall_to_utc(local.to_local(occurrence) + timing->all_day_span, local)
                           .value_or(occurrence + timing->all_day_span);
    }
    // Stays false when the user switched between all-day and timed, as neither comparison below
    // then applies.
    bool same_times = false;
    if (event.all_day && timing->first.all_day) {
      same_times = times.start == date_text(date::floor<date::days>(local.to_local(occurrence))) &&
                   times.end == date_text(date::floor<date::days>(local.to_local(occurrence_end)));
    } else if (!event.all_day && !timing->first.all_day) {
      same_times = utc_of_times_text(times.start, false, local) == occurrence &&
                   utc_of_times_text(times.end, false, local) == occurrence_end;
    }

    if (!same_times && !recurring) {
      replace_times();
    } else if (!same_times) {
      if (event.all_day != timing->first.all_day) return invalid(kRecurringDateChange);
      const date::time_zone* zone = series_zone(timing->first, local);
      seconds start_delta{0};
      seconds end_delta{0};
      if (event.all_day) {
        // For an all-day series only the end may move; a new first day is refused.
        if (times.start != date_text(date::floor<date::days>(local.to_local(occurrence)))) {
          return invalid(kRecurringDateChange);
        }
        auto end_day = read_day(event.end);
        if (!end_day) return invalid(kRecurringDateChange);
        end_delta = *end_day - date::floor<date::days>(local.to_local(occurrence_end));
      } else {
        const auto new_start = utc_of_times_text(times.start, false, local);
        const auto new_end = utc_of_times_text(times.end, false, local);
        if (!new_start || !new_end) return invalid(kRecurringDateChange);
        // Both instants are read in the series' own zone, because the shift is added to wall-clock
        // values. A start moved from 09:00 to 09:30 gives 1800 s, whatever the UTC offset of that
        // date.
        const WallSeconds was = wall_in(occurrence, zone);
        const WallSeconds now = wall_in(*new_start, zone);
        // The shift does not touch rule parts such as BYDAY, which would no longer fit a start on
        // another day.
        if (date::floor<date::days>(was) != date::floor<date::days>(now)) return invalid(kRecurringDateChange);
        start_delta = now - was;
        end_delta = wall_in(*new_end, zone) - wall_in(occurrence_end, zone);
      }
      // Every stored value that names a start must move together. An EXDATE left at the old hour
      // would exclude nothing, and the deleted occurrence would come back.
      if (start_delta != seconds(0)) {
        std::vector<std::string> exdates;
        std::vector<std::string> rdates;
        for (const auto line : block.own) {
          const std::string_view name = property_name(line);
          if (name == "DTSTART") replacements.try_emplace("DTSTART", std::vector{shifted_line(line, start_delta)});
          // All lines of the name are gathered, since a series may have several EXDATE or RDATE
          // lines and the replacement stands for the whole set.
          if (name == "EXDATE") exdates.push_back(shifted_line(line, start_delta));
          if (name == "RDATE") rdates.push_back(shifted_line(line, start_delta));
          if (name == "RRULE") replacements.try_emplace("RRULE", std::vector{shifted_rule(line, start_delta)});
        }
        if (!exdates.empty()) replacements["EXDATE"] = std::move(exdates);
        if (!rdates.empty()) replacements["RDATE"] = std::move(rdates);
        // An override finds its occurrence by instant. If its RECURRENCE-ID kept the old hour, the
        // moved series would show that occurrence as well as the override.
        for (std::size_t i = 0; i < same.size(); ++i) {
          if (i == target) continue;
          for (std::size_t k = same[i]->begin + 1; k < same[i]->end; ++k) {
            if (property_name(lines[k]) == "RECURRENCE-ID") {
              moved_elsewhere.emplace_back(k, shifted_line(lines[k], start_delta));
            }
          }
        }
      }
      if (end_delta != seconds(0)) {
        if (auto end = block_line(block, "DTEND")) {
          replacements["DTEND"] = {event.all_day ? std::string(end->substr(0, content_line_colon(*end) + 1)) +
                                                       date_text(*read_day(event.end))
                                                 : shifted_line(*end, end_delta)};
        } else if (event.all_day) {
          // The length in days comes from the two dates sent: the 10th to the 13th gives
          // "DURATION:P3D".
          replacements["DURATION"] = {"DURATION:P" +
                                      std::to_string((*read_day(event.end) - *read_day(event.start)).count()) + "D"};
        } else {
          // The new length is the old one plus the end's move minus the start's: one hour, with
          // the start 30 minutes later and the end 60, gives 3600 + 3600 - 1800 = 5400 s.
          replacements["DURATION"] = {duration_value(timing->duration + end_delta - start_delta)};
        }
      }
    }
  }

  // With nothing changed, the stored text goes back byte for byte, without being folded again.
  if (replacements.empty() && moved_elsewhere.empty()) return std::string(stored);
  std::string text;
  if (moved_elsewhere.empty()) {
    text = std::string(stored);
  } else {
    // The recorded indices count the lines of the whole object, so all lines are copied before any
    // is replaced. No line is added or removed here, which keeps target valid for the call below.
    std::vector<std::string> all(lines.begin(), lines.end());
    for (auto& [index, line] : moved_elsewhere) all[index] = std::move(line);
    text = ical_fold_lines(all);
  }
  // The target's place among the blocks of its UID, as the merge counts them.
  auto merged = content_replace_properties(text, "BEGIN:VEVENT", "END:VEVENT", uid, replacements, target);
  if (!merged) return error_new(code::dav_conflict, kDavConflict);
  return std::move(*merged);
}

}  // namespace mervok::dav
