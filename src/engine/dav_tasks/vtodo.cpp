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

LineParts parts_of(std::string_view line) {
  LineParts out{property_name(line), {}};
  const auto colon = content_line_colon(line);
  if (colon != std::string_view::npos) out.value = line.substr(colon + 1);
  return out;
}

bool names_vtodo(std::string_view value) { return ascii_iequals(trim_white_space(value), "VTODO"); }

// Names compared without regard to ASCII case and without a copy: this runs for every line
// of every cached task at each snapshot.
void read_property(VtodoTask& task, const LineParts& parts, std::string_view line, const date::time_zone& local) {
  if (parts.is("SUMMARY")) {
    task.summary = ical_unescape_text(parts.value);
  } else if (parts.is("DESCRIPTION")) {
    task.description = ical_unescape_text(parts.value);
  } else if (parts.is("STATUS")) {
    task.status = ascii_upper(trim_white_space(parts.value));
  } else if (parts.is("DTSTART")) {
    task.start = ical_parse_date_time(line);
  } else if (parts.is("DUE")) {
    task.due = ical_parse_date_time(line);
  } else if (parts.is("DURATION")) {
    task.duration = vtodo_duration_seconds(trim_white_space(parts.value));
  } else if (parts.is("COMPLETED")) {
    task.completed_at = ical_epoch_millis(line, local);
  } else if (parts.is("CREATED")) {
    task.created = ical_epoch_millis(line, local);
  } else if (parts.is("LAST-MODIFIED")) {
    task.modified = ical_epoch_millis(line, local);
  } else if (parts.is("PRIORITY")) {
    task.priority = ical_integer_parse(trim_white_space(parts.value));
  } else if (parts.is("PERCENT-COMPLETE")) {
    task.percent = ical_integer_parse(trim_white_space(parts.value));
  } else if (parts.is("RRULE") || parts.is("RDATE") || parts.is("EXDATE") || parts.is("RECURRENCE-ID")) {
    task.recurring = true;
  }
}

}  // namespace

std::vector<VtodoTask> read_vtodo(std::string_view text, const date::time_zone& local) {
  const std::string unfolded = unfold_lines(text);
  std::vector<VtodoTask> out;
  std::optional<VtodoTask> current;
  std::size_t depth = 0;
  for (std::string_view line : content_lines(unfolded)) {
    const LineParts parts = parts_of(line);
    if (!current) {
      if (parts.is("BEGIN") && names_vtodo(parts.value)) {
        current.emplace();
        depth = 0;
      }
      continue;
    }
    if (parts.is("BEGIN")) {
      ++depth;
    } else if (parts.is("END")) {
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
  return task.status == "COMPLETED" || task.completed_at.has_value() || (task.percent && *task.percent == 100);
}

std::optional<std::int64_t> ical_integer_parse(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  std::int64_t out = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), out);
  if (read.ec != std::errc{} || read.ptr != text.data() + text.size()) return std::nullopt;
  return out;
}

std::optional<std::int64_t> ical_epoch_millis(std::string_view line, const date::time_zone& local) {
  auto instant = ical_parse_utc(line, local);
  if (!instant) return std::nullopt;
  const std::int64_t seconds = instant->at.time_since_epoch().count();
  std::int64_t millis = 0;
  if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &millis)) return std::nullopt;
  return millis;
}

}  // namespace mervok::dav
