/*
 * Works out which occurrences of a stored calendar object's events touch a period. The text is
 * unfolded and cut into VEVENT blocks, and the starts that other blocks replace are gathered over
 * the whole object. Each block then goes through its timing, its starts and an overlap test before
 * a callback receives what is left. One caller builds display records from that; the other only
 * asks whether anything came, and stops the walk. Blocks hold views into the unfolded text, so
 * that text must outlive them.
 */
#include "engine/dav/vevent_read.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <map>
#include <unordered_set>

#include "engine/dav/content_lines.hpp"
#include "engine/dav/rrule.hpp"
#include "util/file_key.hpp"
#include "util/json_write.hpp"
#include "util/text.hpp"

namespace mervok::dav {

namespace {

using std::chrono::seconds;

// Lengths beyond this are taken as this: a DURATION of a billion years must not overflow
// the instants it is added to.
constexpr seconds kLongestEvent{100LL * 366 * 86400};

std::string capped(std::string text) {
  if (text.size() <= kOccurrenceTextCap) return text;
  // text[cut] is the first byte dropped. While it is a UTF-8 continuation byte the cut moves back,
  // so a character is dropped whole: a two-byte letter that starts at byte 65535 leaves 65535
  // bytes, not 65536.
  std::size_t cut = kOccurrenceTextCap;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0U) == 0x80U) --cut;
  text.resize(cut);
  return text;
}

// The first line with a matching name decides, even when property_value gives nothing for it. Case
// is ignored here, while block_line wants the exact upper-case name.
std::optional<std::string> own_value(const VeventBlock& block, std::string_view name) {
  for (std::size_t i = 0; i < block.own.size(); ++i) {
    if (ascii_iequals(block.names[i], name)) return property_value(block.own[i], name);
  }
  return std::nullopt;
}

struct WallParts {
  int year;
  unsigned month, day, hour, minute;
  unsigned weekday;  // Sunday = 0
};

// Flooring to the day, rather than dividing, keeps instants before 1970 right: one second before
// the epoch gives 31 December 1969, 23:59. Seconds are dropped.
WallParts parts_of(WallSeconds wall) {
  const auto day = date::floor<date::days>(wall);
  const date::year_month_day ymd(day);
  const date::hh_mm_ss<seconds> hms(wall - day);
  return WallParts{static_cast<int>(ymd.year()),
                   static_cast<unsigned>(ymd.month()),
                   static_cast<unsigned>(ymd.day()),
                   static_cast<unsigned>(hms.hours().count()),
                   static_cast<unsigned>(hms.minutes().count()),
                   date::weekday(day).c_encoding()};
}

std::string local_date_time(const WallParts& p) {
  std::array<char, 40> buffer{};
  const int n =
      std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02uT%02u:%02u", p.year, p.month, p.day, p.hour, p.minute);
  return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string day_text(const WallParts& p) {
  std::array<char, 40> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), "%02u/%02u/%04d", p.day, p.month, p.year);
  return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string clock_text(const WallParts& p) {
  std::array<char, 16> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), "%02u:%02u", p.hour, p.minute);
  return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Whole minutes, rounded down: 5400 s gives "1 h 30" and 90 s gives "0 h 01". Lengths from
// vevent_timing are at least 60 s, so "0 h 00" does not appear.
std::string duration_text(seconds duration) {
  const long long minutes = duration.count() / 60;
  std::array<char, 48> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), "%lld h %02lld", minutes / 60, minutes % 60);
  return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Indexed by WallParts::weekday, so the list must start with Sunday.
constexpr std::array<std::string_view, 7> kWeekdays{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                    "Thursday", "Friday", "Saturday"};

// The UTC count is relabelled as wall time to reuse parts_of, which has no seconds; they are taken
// apart here. The result feeds occurrence_id, so changing this format changes every identity.
std::string rfc3339_seconds(UtcSeconds at) {
  const WallParts p = parts_of(WallSeconds(at.time_since_epoch()));
  const auto second = (at - date::floor<std::chrono::minutes>(at)).count();
  std::array<char, 48> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), "%04d-%02u-%02uT%02u:%02u:%02lld+00:00", p.year, p.month,
                              p.day, p.hour, p.minute, static_cast<long long>(second));
  return std::string(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
}

// The zone whose wall clock the rule is walked in. Null stands for UTC; a floating value takes the
// local zone.
const date::time_zone* walk_zone(const IcalDateTime& value, const date::time_zone& local) {
  switch (value.kind) {
    case ZoneKind::utc:
      return nullptr;
    case ZoneKind::named:
      return value.zone;
    case ZoneKind::floating:
    default:
      return &local;
  }
}

// The starts of one block that a period shows and the instants they end.
struct Shown {
  UtcSeconds start;
  UtcSeconds end;
};

// The recurrence ids that other blocks of each UID replace.
using Overrides = std::map<std::string, std::vector<UtcSeconds>, std::less<>>;

std::optional<std::string> block_uid(const VeventBlock& block) { return own_value(block, "UID"); }

// None both for a block without the line and for one whose value cannot be read; such a block then
// removes nothing from its series.
std::optional<UtcSeconds> block_recurrence_id(const VeventBlock& block, const date::time_zone& local) {
  auto line = block_line(block, "RECURRENCE-ID");
  if (!line) return std::nullopt;
  auto parsed = ical_parse_utc(*line, local);
  if (!parsed) return std::nullopt;
  return parsed->at;
}

// A lone block has no other block to replace a start of, so the usual single-event object skips
// the parsing.
Overrides overrides_of(const std::vector<VeventBlock>& blocks, const date::time_zone& local) {
  Overrides out;
  if (blocks.size() < 2) return out;
  for (const auto& block : blocks) {
    auto id = block_recurrence_id(block, local);
    if (!id) continue;
    // Blocks without a UID share the key "". The lookup in starts_of uses the same fallback, and
    // the two must stay alike.
    out[block_uid(block).value_or("")].push_back(*id);
  }
  return out;
}

// Returns candidates, not only what shows: starts from before the period stay in the list, and
// shown_of applies the final test.
std::vector<UtcSeconds> starts_of(const VeventBlock& block, const VeventTiming& timing, const Overrides& overrides,
                                  const DavPeriod& period, const date::time_zone& local) {
  const auto period_start = date::floor<seconds>(period.start);
  // An occurrence that began earlier may still be running when the period opens, so the walk
  // starts one event length plus two days before it, but at most kRecurrenceMargin. A one-hour
  // event looks back three days, as all_day_span is at least one day.
  const auto longest = std::max(timing.duration, timing.all_day_span) + seconds(2 * 86400);
  RecurrenceWindow window;
  window.collect_from = period_start - std::min<seconds>(longest, kRecurrenceMargin);
  // The period's start is rounded down and its end up, so rounding can only widen the window.
  window.stop_at = date::ceil<seconds>(period.end);

  std::vector<UtcSeconds> starts;
  if (auto rrule = block_line(block, "RRULE")) {
    const auto colon = content_line_colon(*rrule);
    const RecurrenceRule rule = rrule_parse(rrule->substr(colon + 1), local);
    starts = rrule_starts(rule, timing.first.wall, walk_zone(timing.first, local), window);
  } else {
    // Without a rule the single start is taken whatever its date; it is not checked against the
    // window here.
    starts.push_back(timing.first_utc);
  }

  // Starts are compared as UTC instants, so an EXDATE written in UTC or in another zone still
  // matches.
  std::unordered_set<std::int64_t> removed;
  for (std::size_t i = 0; i < block.own.size(); ++i) {
    if (block.names[i] != "EXDATE") continue;
    for (const auto at : ical_date_list_parse(block.own[i], local)) removed.insert(at.time_since_epoch().count());
  }
  // Only a block without RECURRENCE-ID loses the replaced starts. An override that changes just
  // the title keeps the start it replaces, say Monday 09:00; were the removal applied to it too,
  // it would delete its own start and that Monday would show nothing.
  if (!overrides.empty() && !block_line(block, "RECURRENCE-ID")) {
    auto found = overrides.find(block_uid(block).value_or(""));
    if (found != overrides.end()) {
      for (const auto at : found->second) removed.insert(at.time_since_epoch().count());
    }
  }
  if (!removed.empty()) {
    std::erase_if(starts, [&removed](UtcSeconds at) { return removed.count(at.time_since_epoch().count()) != 0; });
  }
  for (std::size_t i = 0; i < block.own.size(); ++i) {
    if (block.names[i] != "RDATE") continue;
    for (const auto at : ical_date_list_parse(block.own[i], local)) {
      if (at >= period.start && at < period.end) starts.push_back(at);
    }
  }
  // An RDATE may repeat a start the rule already gave; sorting first makes the duplicates
  // adjacent, as std::unique needs.
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

std::vector<Shown> shown_of(const VeventBlock& block, const VeventTiming& timing, const Overrides& overrides,
                            const DavPeriod& period, const date::time_zone& local) {
  std::vector<Shown> out;
  for (const auto start : starts_of(block, timing, overrides, period, local)) {
    UtcSeconds end = start + timing.duration;
    if (timing.first.all_day) {
      // An all-day end is found by adding whole days to the wall clock. On the spring night with
      // 23 hours, adding 86400 s to the instant would end the event at 01:00 the next day instead
      // of midnight. A start whose end cannot be converted is skipped.
      auto moved = ical_wall_to_utc(local.to_local(start) + timing.all_day_span, local);
      if (!moved) continue;
      end = *moved;
    }
    // Both bounds are exclusive here: an event that ends exactly when the period starts, or starts
    // exactly when it ends, is left out.
    if (start < period.end && end > period.start) out.push_back(Shown{start, end});
  }
  return out;
}

// Calls on_block once for each block with at least one occurrence in the period; returning false
// ends the walk. Blocks without a readable start are passed over.
template <class OnBlock>
void expand(std::string_view text, const DavPeriod& period, const date::time_zone& local, OnBlock&& on_block) {
  // Declared here because the lines and blocks may point into it. A callback must copy what it
  // wants to keep, as the buffer goes when expand returns.
  std::string unfolded;
  const auto lines = unfolded_content_lines(text, unfolded);
  const auto blocks = vevent_blocks(lines);
  const Overrides overrides = overrides_of(blocks, local);
  for (const auto& block : blocks) {
    auto timing = vevent_timing(block, local);
    if (!timing) continue;
    auto shown = shown_of(block, *timing, overrides, period, local);
    if (shown.empty()) continue;
    if (!on_block(block, *timing, shown)) return;
  }
}

}  // namespace

// Gives starts_of no overrides, so a start replaced by another block is still listed. Starts a
// little before the period can be listed too, so a caller after one instant must search for it.
std::vector<UtcSeconds> vevent_block_starts(const VeventBlock& block, const VeventTiming& timing,
                                            const DavPeriod& period, const date::time_zone& local) {
  return starts_of(block, timing, {}, period, local);
}

std::optional<std::string> block_value(const VeventBlock& block, std::string_view name) {
  return own_value(block, name);
}

std::vector<VeventBlock> vevent_blocks(const std::vector<std::string_view>& lines) {
  std::vector<VeventBlock> out;
  // The line of the BEGIN:VEVENT still open, or none. A plain index rather than an optional:
  // GCC's -O2 flow analysis takes the optional's value for uninitialised here.
  constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
  std::size_t open = kNone;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (ascii_iequals(lines[i], "BEGIN:VEVENT")) {
      // A second BEGIN:VEVENT before an END moves the mark, so the unclosed block is dropped. A
      // block still open at the last line is not returned either.
      open = i;
      continue;
    }
    if (open == kNone || !ascii_iequals(lines[i], "END:VEVENT")) continue;
    VeventBlock block;
    block.begin = open;
    block.end = i;
    block.own.reserve(i - open - 1);
    block.names.reserve(i - open - 1);
    // Counts the components open inside the event. BEGIN:VALARM raises it to 1, the alarm's lines
    // are passed over, and END:VALARM brings it back to 0, where lines belong to the event again.
    std::size_t depth = 0;
    for (std::size_t k = open + 1; k < i; ++k) {
      const std::string_view name = property_name(lines[k]);
      if (ascii_iequals(name, "BEGIN")) {
        ++depth;
      } else if (ascii_iequals(name, "END") && depth > 0) {
        --depth;
      } else if (depth == 0) {
        // own and names grow together; readers use one index for both.
        block.own.push_back(lines[k]);
        block.names.push_back(name);
      }
    }
    out.push_back(std::move(block));
    open = kNone;
  }
  return out;
}

std::optional<std::string_view> block_line(const VeventBlock& block, std::string_view name) {
  for (std::size_t i = 0; i < block.own.size(); ++i) {
    if (block.names[i] == name) return block.own[i];
  }
  return std::nullopt;
}

// None when DTSTART is missing, unreadable or has no UTC instant, and expand then skips the block.
// Without a usable end or duration, the defaults of VeventTiming stand: one hour, or one day for
// an all-day event.
std::optional<VeventTiming> vevent_timing(const VeventBlock& block, const date::time_zone& local) {
  auto start_line = block_line(block, "DTSTART");
  if (!start_line) return std::nullopt;
  auto first = ical_parse_date_time(*start_line);
  if (!first) return std::nullopt;
  auto first_utc = ical_to_utc(*first, local);
  if (!first_utc) return std::nullopt;
  VeventTiming out;
  out.first = *first;
  out.first_utc = *first_utc;
  out.recurring = block_line(block, "RRULE").has_value();

  std::optional<UtcSeconds> end;
  std::optional<IcalDateTime> end_value;
  std::optional<seconds> length;
  // DURATION is looked at only when there is no DTEND line at all; a DTEND that cannot be read
  // leads to the defaults.
  if (auto end_line = block_line(block, "DTEND")) {
    end_value = ical_parse_date_time(*end_line);
    if (end_value) end = ical_to_utc(*end_value, local);
  } else if (auto duration_line = block_line(block, "DURATION")) {
    const auto colon = content_line_colon(*duration_line);
    std::string_view value = duration_line->substr(colon + 1);
    value = trim_white_space(value);
    if (auto s = vtodo_duration_seconds(value)) {
      // The clamp must come before the addition on the next line, which could otherwise overflow.
      length = std::clamp(seconds(*s), -kLongestEvent, kLongestEvent);
      end = *first_utc + *length;
    }
  }
  if (end) {
    out.duration = std::clamp(*end - *first_utc, -kLongestEvent, kLongestEvent);
  }
  // Raises empty and negative lengths to one minute. An event whose DTEND equals its DTSTART would
  // otherwise fail the overlap test when it sits exactly on the period's start.
  if (out.duration <= seconds(60)) out.duration = seconds(60);

  if (end_value) {
    // Days are counted between wall dates: DTSTART on the 10th and DTEND on the 13th give three.
    // The same day or an earlier one counts as one.
    const auto days = (date::floor<date::days>(end_value->wall) - date::floor<date::days>(first->wall)).count();
    out.all_day_span = seconds(std::clamp<std::int64_t>(days, 1, kLongestEvent.count() / 86400) * 86400);
  } else if (length) {
    // Rounded down to whole days, with one as the minimum: PT36H gives one day, P2D gives two.
    out.all_day_span = seconds(std::max<std::int64_t>(1, length->count() / 86400) * 86400);
  }
  return out;
}

std::uint64_t occurrence_id(std::string_view calendar_id, std::string_view resource_url, std::string_view uid,
                            UtcSeconds start) {
  std::string text;
  // The 32 spare bytes cover the three newlines, the 25 characters of the time and the closing
  // byte.
  text.reserve(calendar_id.size() + resource_url.size() + uid.size() + 32);
  // The newlines keep the fields apart, so "a" then "bc" does not hash like "ab" then "c". The
  // order, the separators and the closing byte all shape the id.
  text.append(calendar_id).append("\n").append(resource_url).append("\n").append(uid).append("\n");
  text.append(rfc3339_seconds(start));
  text.push_back('\xFF');
  return siphash13(0, 0, text);
}

std::vector<DavEventOccurrence> vevent_expand(std::string_view text, std::string_view account_id,
                                              const DavCalendar& calendar, std::string_view resource_url,
                                              std::string_view etag, const DavPeriod& period,
                                              const date::time_zone& local) {
  std::vector<DavEventOccurrence> out;
  expand(text, period, local,
         [&](const VeventBlock& block, const VeventTiming& timing, const std::vector<Shown>& shown) {
           // What the block's occurrences have in common is read once, then copied for each start.
           DavEventOccurrence base;
           // The resource URL stands in for a missing UID. The id below is computed from this
           // text, already cut to the cap.
           base.uid = capped(own_value(block, "UID").value_or(std::string(resource_url)));
           base.title = capped(own_value(block, "SUMMARY").value_or("Sans titre"));
           base.location = capped(own_value(block, "LOCATION").value_or(""));
           base.memo = capped(own_value(block, "DESCRIPTION").value_or(""));
           base.duration = duration_text(timing.duration);
           base.all_day = timing.first.all_day;
           base.recurring = timing.recurring;
           base.account_id = std::string(account_id);
           base.calendar_id = calendar.id;
           base.calendar_name = calendar.name;
           base.calendar_shared = calendar.shared;
           base.read_only = calendar.read_only;
           base.resource_id = std::string(resource_url);
           base.etag = std::string(etag);
           for (const auto& s : shown) {
             DavEventOccurrence o = base;
             const WallParts start = parts_of(local.to_local(s.start));
             const WallParts end = parts_of(local.to_local(s.end));
             o.id = occurrence_id(calendar.id, resource_url, o.uid, s.start);
             o.occurrence_start = local_date_time(start);
             // For an all-day event this is the midnight after its last day: one day on the 10th
             // ends at the 11th, 00:00.
             o.occurrence_end = local_date_time(end);
             o.date = day_text(start);
             o.day = std::string(kWeekdays[start.weekday]);
             o.time = o.all_day ? "Toute la journée" : clock_text(start);
             o.end_time = o.all_day ? "" : clock_text(end);
             out.push_back(std::move(o));
           }
           return true;
         });
  return out;
}

bool vevent_occurs_in(std::string_view text, const DavPeriod& period, const date::time_zone& local) {
  bool found = false;
  // The callback is reached only with a non-empty list, so the first call settles the answer.
  expand(text, period, local, [&found](const VeventBlock&, const VeventTiming&, const std::vector<Shown>&) {
    found = true;
    return false;
  });
  return found;
}

void occurrence_write_json(std::string& out, const DavEventOccurrence& o) {
  // Each call writes its own leading comma, so a member must already be in place; id is written by
  // hand first for that reason. Keys go in without escaping and must need none.
  const auto member = [&out](std::string_view key, std::string_view value) {
    out += ",\"";
    out += key;
    out += "\":";
    json_append_string(out, value);
  };
  const auto flag = [&out](std::string_view key, bool value) {
    out += ",\"";
    out += key;
    out += value ? "\":true" : "\":false";
  };
  out += "{\"id\":";
  out += std::to_string(o.id);
  member("uid", o.uid);
  member("title", o.title);
  member("location", o.location);
  member("memo", o.memo);
  member("occurrenceStart", o.occurrence_start);
  member("occurrenceEnd", o.occurrence_end);
  member("date", o.date);
  member("day", o.day);
  member("time", o.time);
  member("endTime", o.end_time);
  member("duration", o.duration);
  flag("allDay", o.all_day);
  flag("recurring", o.recurring);
  member("accountId", o.account_id);
  member("calendarId", o.calendar_id);
  member("calendarName", o.calendar_name);
  flag("calendarShared", o.calendar_shared);
  flag("readOnly", o.read_only);
  member("resourceId", o.resource_id);
  member("etag", o.etag);
  out += '}';
}

}  // namespace mervok::dav
