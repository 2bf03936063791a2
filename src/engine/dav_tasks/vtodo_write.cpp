/*
 * Builds the text of a new task and rewrites a stored one for an edit. Both write_vtodo and
 * patch_vtodo take the changed lines from vtodo_properties, so a task is written by the same rules
 * either way. patch_vtodo first reads the stored object with read_vtodo, then walks its logical
 * lines, copies what it must keep as stored, leaves out the managed lines and puts the new ones
 * just before END:VTODO. Its output list holds views, so the buffers behind them must stay
 * unchanged until the result is joined.
 */
#include "engine/dav_tasks/vtodo_write.hpp"

#include <fmt/format.h>

#include "engine/dav/content_lines.hpp"
#include "engine/dav/dav_client.hpp"
#include "engine/dav/ical_time.hpp"
#include "engine/dav_tasks/task_error.hpp"
#include "util/text.hpp"

namespace mervok::dav {

namespace {

using std::chrono::system_clock;

// The instants a UTC time form can hold (years 0000 to 9999), in milliseconds.
constexpr std::int64_t kFirstWritable = -62167219200000;
// The last millisecond of 9999-12-31, so a completion time that rounds down to 23:59:59 still
// passes.
constexpr std::int64_t kLastWritable = 253402300799999;

// Digits at [at, at + n) as a number, or -1.
int digits(std::string_view text, std::size_t at, std::size_t n) {
  // There is no bounds test here: the caller has to have checked that at + n lies within the text.
  int out = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    out = out * 10 + (text[i] - '0');
  }
  return out;
}

std::optional<date::sys_days> date_of(std::string_view text) {
  // Expects at least ten characters; vtodo_due_parse checks the length before it calls.
  if (text[4] != '-' || text[7] != '-') return std::nullopt;
  const int y = digits(text, 0, 4);
  const int m = digits(text, 5, 2);
  const int d = digits(text, 8, 2);
  if (y < 0 || m < 0 || d < 0) return std::nullopt;
  const date::year_month_day ymd{date::year{y}, date::month{static_cast<unsigned>(m)},
                                 date::day{static_cast<unsigned>(d)}};
  // Refuses a day that its month lacks, such as 2023-02-29, because the conversion to sys_days
  // does not check it.
  if (!ymd.ok()) return std::nullopt;
  return date::sys_days{ymd};
}

// The due as UTC: a timed due read in the local zone (a skipped local time taken as UTC),
// a date as its local midnight.
date::sys_seconds due_instant(const TaskDue& due, const date::time_zone& local) {
  const date::local_seconds wall = std::holds_alternative<date::sys_days>(due)
                                       ? date::local_seconds{std::get<date::sys_days>(due).time_since_epoch()}
                                       : std::get<date::local_seconds>(due);
  if (auto instant = ical_wall_to_utc(wall, local)) return *instant;
  return date::sys_seconds{wall.time_since_epoch()};
}

std::string utc_text(date::sys_seconds instant) { return ical_utc_text(system_clock::time_point{instant}); }

// One property in two forms: text is what names and values are read from, physical is what gets
// copied back so that the stored folding survives.
struct LogicalLine {
  std::string text;                        // unfolded
  std::vector<std::string_view> physical;  // as stored
};

// The views in physical point into normalised, which the caller must keep alive and unchanged for
// as long as the lines are used.
std::vector<LogicalLine> logical_lines(const std::string& normalised) {
  std::vector<LogicalLine> out;
  std::size_t at = 0;
  while (at <= normalised.size()) {
    std::size_t end = normalised.find('\n', at);
    if (end == std::string::npos) end = normalised.size();
    const std::string_view line = std::string_view(normalised).substr(at, end - at);
    at = end + 1;
    if (line.empty()) {
      if (end == normalised.size()) break;
      continue;
    }
    // A leading space or tab marks a continuation: "SUMMARY:Buy" followed by "  milk" becomes
    // "SUMMARY:Buy milk", with only the first blank removed. With no line before it, such a line
    // stands on its own.
    if ((line.front() == ' ' || line.front() == '\t') && !out.empty()) {
      out.back().text.append(line.substr(1));
      out.back().physical.push_back(line);
    } else {
      out.push_back(LogicalLine{std::string(line), {line}});
    }
    if (end == normalised.size()) break;
  }
  return out;
}

std::string normalised_of(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // CR LF and a lone CR both become one LF, so "a\r\nb\rc" gives three lines and logical_lines
    // has a single separator to look for.
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string upper_value(std::string_view line) {
  const auto colon = content_line_colon(line);
  if (colon == std::string_view::npos) return {};
  return ascii_upper(trim_white_space(line.substr(colon + 1)));
}

// The TZID parameter of a line's head, up to the next ";".
std::optional<std::string_view> tzid_of(std::string_view line) {
  auto head = property_head(line);
  if (!head) return std::nullopt;
  std::string_view rest = *head;
  std::optional<std::string_view> found;
  while (true) {
    const auto semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) break;
    // Cutting through the first semicolon before looking skips the property name, so only
    // parameters are compared with TZID.
    rest.remove_prefix(semicolon + 1);
    const std::string_view segment = rest.substr(0, rest.find(';'));
    if (segment.starts_with("TZID=")) {
      found = segment.substr(5);
      break;
    }
  }
  return found;
}

// These lines are dropped from the stored task, so whatever should survive an edit must be written
// again by vtodo_properties. DURATION is dropped without a successor, since iCalendar does not
// allow it beside DUE. The comparison is exact: pass the name in upper case.
bool is_managed(std::string_view name) {
  static constexpr std::string_view kManaged[] = {
      "SUMMARY",   "DESCRIPTION",      "DUE",     "DURATION",      "STATUS",
      "COMPLETED", "PERCENT-COMPLETE", "DTSTAMP", "LAST-MODIFIED", "SEQUENCE"};
  for (auto managed : kManaged) {
    if (name == managed) return true;
  }
  return false;
}

EngineError not_editable() { return task_error(code::task_not_editable); }

}  // namespace

std::optional<TaskDue> vtodo_due_parse(std::string_view text, bool all_day) {
  if (all_day) {
    if (text.size() != 10) return std::nullopt;
    auto day = date_of(text);
    if (!day) return std::nullopt;
    return TaskDue{*day};
  }
  // The length is tested first because the fixed positions after it are read without a check of
  // their own.
  if (text.size() != 16 || text[10] != 'T' || text[13] != ':') return std::nullopt;
  auto day = date_of(text.substr(0, 10));
  const int hour = digits(text, 11, 2);
  const int minute = digits(text, 14, 2);
  if (!day || hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  return TaskDue{date::local_seconds{day->time_since_epoch()} + std::chrono::hours{hour} +
                 std::chrono::minutes{minute}};
}

// A null stored means a new task, a null due_zone means the due is written in UTC, and an empty
// sequence leaves the SEQUENCE line to the caller.
std::vector<std::string> vtodo_properties(const DavTaskWrite& write, const VtodoTask* stored,
                                          const date::time_zone* due_zone, std::optional<std::int64_t> sequence,
                                          system_clock::time_point now, const date::time_zone& local) {
  const std::string stamp = ical_utc_text(now);
  std::vector<std::string> lines;
  lines.push_back("DTSTAMP:" + stamp);
  lines.push_back("LAST-MODIFIED:" + stamp);
  if (sequence) lines.push_back(fmt::format("SEQUENCE:{}", *sequence));
  lines.push_back("SUMMARY:" + ical_escape_text(trim_white_space(write.title)));
  if (!write.notes.empty()) lines.push_back("DESCRIPTION:" + ical_escape_text(write.notes));
  if (write.due) {
    if (auto due = vtodo_due_parse(*write.due, write.due_all_day)) {
      if (const auto* day = std::get_if<date::sys_days>(&*due)) {
        // A date alone is written as the same calendar day, with no zone conversion that could
        // move it to the day before or after.
        lines.push_back("DUE;VALUE=DATE:" + date::format("%Y%m%d", *day));
      } else {
        const date::sys_seconds instant = due_instant(*due, local);
        if (due_zone != nullptr) {
          // The typed time is local to the computer and is converted to the zone the task already
          // used. With a Paris computer and a New York task, 09:00 on 1 July 2024 is 07:00 UTC and
          // is written as 20240701T030000.
          const date::local_seconds there = due_zone->to_local(instant);
          lines.push_back(fmt::format("DUE;TZID={}:{}", due_zone->name(), date::format("%Y%m%dT%H%M%S", there)));
        } else {
          lines.push_back("DUE:" + utc_text(instant));
        }
      }
    }
  }
  const bool was_completed = stored != nullptr && vtodo_is_completed(*stored);
  if (write.completed) {
    lines.emplace_back("STATUS:COMPLETED");
    std::string when = stamp;
    // Saving a task that was already completed keeps its first completion time; otherwise the
    // title of an old task could not be edited without making it look finished today. Without a
    // usable stored time the current stamp is written.
    if (was_completed && stored->completed_at) {
      const std::int64_t millis = *stored->completed_at;
      if (millis >= kFirstWritable && millis <= kLastWritable) {
        // Rounds towards the past, also before 1970: -1500 ms becomes -2 s, not -1 s.
        when = utc_text(date::sys_seconds{std::chrono::floor<std::chrono::seconds>(std::chrono::milliseconds{millis})});
      }
    }
    lines.push_back("COMPLETED:" + when);
    lines.emplace_back("PERCENT-COMPLETE:100");
  } else {
    // Progress is carried over only from a task that was still open. Reopening a completed one
    // starts again at NEEDS-ACTION with no percentage, while an IN-PROCESS task at 40 keeps both.
    const bool keeps_progress = stored != nullptr && !was_completed;
    lines.emplace_back(keeps_progress && stored->status == "IN-PROCESS" ? "STATUS:IN-PROCESS" : "STATUS:NEEDS-ACTION");
    // Zero says nothing worth a line, and values outside 1 to 99 are not carried over. A cancelled
    // task becomes NEEDS-ACTION and loses its percentage.
    if (keeps_progress && stored->status != "CANCELLED" && stored->percent && *stored->percent >= 1 &&
        *stored->percent <= 99) {
      lines.push_back(fmt::format("PERCENT-COMPLETE:{}", *stored->percent));
    }
  }
  return lines;
}

std::string write_vtodo(std::string_view uid, const DavTaskWrite& write, system_clock::time_point now,
                        const date::time_zone& local) {
  std::vector<std::string> lines{"BEGIN:VCALENDAR",
                                 "VERSION:2.0",
                                 "PRODID:" + std::string(kTaskProductId),
                                 "CALSCALE:GREGORIAN",
                                 "BEGIN:VTODO",
                                 "UID:" + std::string(uid),
                                 "CREATED:" + ical_utc_text(now),
                                 "SEQUENCE:0"};
  // CREATED and SEQUENCE:0 are written above, so no sequence is passed here; passing one would
  // produce a second SEQUENCE line.
  for (auto& line : vtodo_properties(write, nullptr, nullptr, std::nullopt, now, local))
    lines.push_back(std::move(line));
  lines.emplace_back("END:VTODO");
  lines.emplace_back("END:VCALENDAR");
  return ical_fold_lines(lines);
}

Result<std::string> patch_vtodo(std::string_view stored, const DavTaskWrite& write, system_clock::time_point now,
                                const date::time_zone& local) {
  const auto tasks = read_vtodo(stored, local);
  // Must come before front(), since an object without a task is refused here too.
  if (vtodo_block_reason(tasks)) return not_editable();
  const VtodoTask& task = tasks.front();

  const std::string normalised = normalised_of(stored);
  const std::vector<LogicalLine> lines = logical_lines(normalised);

  // Stays null when no DUE line names a zone, and a timed due is then written in UTC.
  const date::time_zone* zone = nullptr;
  std::int64_t old_sequence = 0;
  for (const auto& line : lines) {
    const std::string name = ascii_upper(property_name(line.text));
    if (name == "DUE") {
      if (auto tzid = tzid_of(line.text)) zone = find_time_zone(*tzid);
    } else if (name == "SEQUENCE") {
      const auto colon = content_line_colon(line.text);
      if (auto read = ical_integer_parse(trim_white_space(std::string_view(line.text).substr(colon + 1)))) {
        old_sequence = *read;
      }
    }
  }
  std::int64_t sequence = 0;
  // A stored 4 becomes 5, and a missing or unreadable number counts as 0 and becomes 1. At the
  // 64-bit limit the number stays as it is instead of wrapping to a negative one.
  if (__builtin_add_overflow(old_sequence, std::int64_t{1}, &sequence)) sequence = old_sequence;

  bool drop_start = false;
  if (write.due && task.start) {
    if (auto due = vtodo_due_parse(*write.due, write.due_all_day)) {
      const date::local_seconds wall = std::holds_alternative<date::sys_days>(*due)
                                           ? date::local_seconds{std::get<date::sys_days>(*due).time_since_epoch()}
                                           : std::get<date::local_seconds>(*due);
      auto due_utc = ical_wall_to_utc(wall, local);
      auto start_utc = ical_to_utc(*task.start, local);
      // iCalendar wants the due later than the start, so moving the due of a task that starts on
      // 10 May to 8 May removes its DTSTART. The start is kept when the two are equal or when
      // either cannot be placed in UTC.
      drop_start = due_utc && start_utc && *due_utc < *start_utc;
    }
  }

  std::vector<std::string_view> out;
  enum class Where { before, inside, after } where = Where::before;
  std::size_t depth = 0;
  const auto copy = [&out](const LogicalLine& line) {
    for (auto physical : line.physical) out.push_back(physical);
  };
  // Filled once, because where moves on to after at the same time; filling it again would
  // invalidate the views already in out.
  std::string folded;  // the new properties; out points into it
  for (const auto& line : lines) {
    const std::string name = ascii_upper(property_name(line.text));
    if (where != Where::inside) {
      copy(line);
      if (where == Where::before && name == "BEGIN" && upper_value(line.text) == "VTODO") {
        where = Where::inside;
        depth = 0;
      }
      continue;
    }
    // Nested components are handled before the managed names are tested, so the DESCRIPTION or
    // DURATION of an alarm is copied and not taken for the task's own.
    if (name == "BEGIN") {
      copy(line);
      ++depth;
      continue;
    }
    if (name == "END" && depth > 0) {
      copy(line);
      --depth;
      continue;
    }
    if (depth > 0) {
      copy(line);
      continue;
    }
    if (name == "END" && upper_value(line.text) == "VTODO") {
      folded = ical_fold_lines(vtodo_properties(write, &task, zone, sequence, now, local));
      std::string_view rest = folded;
      // The folded block is cut back into physical lines without their CR LF, because the final
      // join adds one to every piece.
      while (!rest.empty()) {
        const auto end = rest.find("\r\n");
        out.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 2);
      }
      copy(line);
      where = Where::after;
      continue;
    }
    // Skipping the logical line also drops its continuation lines, so no folded remainder of an
    // old title is left behind.
    if (is_managed(name) || (drop_start && name == "DTSTART")) continue;
    copy(line);
  }
  // Without the closing line the new properties were never inserted, so the edit is refused
  // instead of returning an object that has lost its managed lines.
  if (where != Where::after) return not_editable();

  std::string result;
  std::size_t size = 2;
  // Two more bytes per piece for its CR LF; every line ends that way, whatever ending was stored.
  for (auto piece : out) size += piece.size() + 2;
  result.reserve(size);
  for (auto piece : out) {
    result.append(piece);
    result.append("\r\n");
  }
  return text_value(std::move(result));
}

}  // namespace mervok::dav
