/*
 * Turns the text of an iCalendar object into VtodoTask values and answers questions about them.
 * read_vtodo unfolds the text once, splits each logical line with parts_of, follows BEGIN and END
 * to know which lines belong to the task itself, and hands those to read_property, which picks the
 * field through property_of. No state outlives a call. Code that wants to edit a task asks
 * vtodo_block_reason first and can then rely on there being exactly one.
 */
#include "engine/dav_tasks/vtodo.hpp"

#include <charconv>

#include "engine/dav/content_lines.hpp"
#include "util/text.hpp"

namespace mervok::dav {

namespace {

// What the reader needs of one logical line: its name and its raw value.
struct LineParts {
  std::string_view name;
  std::string_view value;
  bool is(std::string_view wanted) const { return ascii_iequals(name, wanted); }
};

// One scan for the separating colon; the name as property_name gives it.
LineParts parts_of(std::string_view line) {
  // "a.DUE;VALUE=DATE:20240501" gives the name "DUE" and the value "20240501". Parameters are cut
  // off before the group prefix, so a dot inside a parameter is not taken for the end of that
  // prefix. A line without a colon gives an empty name, which matches no property.
  const auto colon = content_line_colon(line);
  if (colon == std::string_view::npos) return {};
  std::string_view name = line.substr(0, colon);
  name = name.substr(0, name.find(';'));
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) name.remove_prefix(dot + 1);
  return {name, line.substr(colon + 1)};
}

bool names_vtodo(std::string_view value) { return ascii_iequals(trim_white_space(value), "VTODO"); }

// The properties the reader takes, by their upper-case name.
enum class Property : std::uint8_t {
  other,
  summary,
  description,
  status,
  start,
  due,
  duration,
  completed,
  created,
  modified,
  priority,
  percent,
  recurrence
};

// Names compared without regard to ASCII case and without a copy, the candidates picked by
// length first: this runs for every line of every cached task at each snapshot.
Property property_of(const LineParts& parts) {
  // A name listed under the wrong length would never match, so a new property goes in the case for
  // its own character count, as LAST-MODIFIED does under 13.
  switch (parts.name.size()) {
    case 3:
      if (parts.is("DUE")) return Property::due;
      break;
    case 5:
      if (parts.is("RRULE") || parts.is("RDATE")) return Property::recurrence;
      break;
    case 6:
      if (parts.is("STATUS")) return Property::status;
      if (parts.is("EXDATE")) return Property::recurrence;
      break;
    case 7:
      if (parts.is("SUMMARY")) return Property::summary;
      if (parts.is("DTSTART")) return Property::start;
      if (parts.is("CREATED")) return Property::created;
      break;
    case 8:
      if (parts.is("DURATION")) return Property::duration;
      if (parts.is("PRIORITY")) return Property::priority;
      break;
    case 9:
      if (parts.is("COMPLETED")) return Property::completed;
      break;
    case 11:
      if (parts.is("DESCRIPTION")) return Property::description;
      break;
    case 13:
      if (parts.is("LAST-MODIFIED")) return Property::modified;
      if (parts.is("RECURRENCE-ID")) return Property::recurrence;
      break;
    case 16:
      if (parts.is("PERCENT-COMPLETE")) return Property::percent;
      break;
    default:
      break;
  }
  return Property::other;
}

// A repeated property replaces the earlier value, even with nothing when the later line cannot be
// read; recurring alone is never cleared. Dates are parsed from the whole line because their
// parameters stand before the colon.
void read_property(VtodoTask& task, const LineParts& parts, std::string_view line, const date::time_zone& local) {
  switch (property_of(parts)) {
    case Property::summary:
      task.summary = ical_unescape_text(parts.value);
      break;
    case Property::description:
      task.description = ical_unescape_text(parts.value);
      break;
    case Property::status:
      task.status = ascii_upper(trim_white_space(parts.value));
      break;
    case Property::start:
      task.start = ical_parse_date_time(line);
      break;
    case Property::due:
      task.due = ical_parse_date_time(line);
      break;
    case Property::duration:
      task.duration = vtodo_duration_seconds(trim_white_space(parts.value));
      break;
    case Property::completed:
      task.completed_at = ical_epoch_millis(line, local);
      break;
    case Property::created:
      task.created = ical_epoch_millis(line, local);
      break;
    case Property::modified:
      task.modified = ical_epoch_millis(line, local);
      break;
    case Property::priority:
      task.priority = ical_integer_parse(trim_white_space(parts.value));
      break;
    case Property::percent:
      task.percent = ical_integer_parse(trim_white_space(parts.value));
      break;
    case Property::recurrence:
      task.recurring = true;
      break;
    case Property::other:
      break;
  }
}

}  // namespace

std::vector<VtodoTask> read_vtodo(std::string_view text, const date::time_zone& local) {
  // Holds the unfolded text that the views in lines may refer to, so it has to live as long as the
  // loop.
  std::string unfolded;
  const std::vector<std::string_view> lines = unfolded_content_lines(text, unfolded);
  std::vector<VtodoTask> out;
  std::optional<VtodoTask> current;
  std::size_t depth = 0;
  for (std::string_view line : lines) {
    const LineParts parts = parts_of(line);
    if (!current) {
      if (parts.is("BEGIN") && names_vtodo(parts.value)) {
        current.emplace();
        depth = 0;
      }
      continue;
    }
    // For an alarm inside the task, BEGIN:VALARM raises depth to 1, its lines are passed over, and
    // END:VALARM brings depth back to 0, so a DUE after it is read again.
    if (parts.is("BEGIN")) {
      ++depth;
    } else if (parts.is("END")) {
      // Only an END:VTODO at depth 0 closes the task; another END at that depth is ignored. A task
      // whose END never comes is not added to the result.
      if (depth == 0 && names_vtodo(parts.value)) {
        out.push_back(std::move(*current));
        current.reset();
      } else if (depth > 0) {
        --depth;
      }
    } else if (depth == 0) {
      read_property(*current, parts, line, local);
    }
  }
  return out;
}

std::optional<std::string_view> vtodo_block_reason(const std::vector<VtodoTask>& tasks) {
  if (tasks.size() == 1 && !tasks.front().recurring) return std::nullopt;
  return kRecurringTaskReason;
}

bool vtodo_is_completed(const VtodoTask& task) {
  // One sign is enough: a task with status NEEDS-ACTION and a readable COMPLETED date counts as
  // completed. The comparison can be exact because read_property has already trimmed and
  // upper-cased the status.
  return task.status == "COMPLETED" || task.completed_at.has_value() || (task.percent && *task.percent == 100);
}

std::optional<std::int64_t> ical_integer_parse(std::string_view text) {
  // std::from_chars accepts a minus sign but no plus, so the plus is removed here; the digit test
  // stops "+-5" from being read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t out = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be consumed, so "12x" is refused although 12 was read from it.
  if (read.ec != std::errc{} || read.ptr != text.data() + text.size()) return std::nullopt;
  return out;
}

std::optional<std::int64_t> ical_epoch_millis(std::string_view line, const date::time_zone& local) {
  auto instant = ical_parse_utc(line, local);
  if (!instant) return std::nullopt;
  const std::int64_t seconds = instant->at.time_since_epoch().count();
  std::int64_t millis = 0;
  // A date too distant to be scaled to milliseconds becomes absent instead of wrapping to a false
  // one.
  if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &millis)) return std::nullopt;
  return millis;
}

}  // namespace mervok::dav
