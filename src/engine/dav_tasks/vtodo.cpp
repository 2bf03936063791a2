#include "engine/dav_tasks/vtodo.hpp"

#include <charconv>

#include "engine/dav/content_lines.hpp"
#include "util/text.hpp"

namespace mervok::dav {

namespace {

// What the reader needs of one logical line: its name in upper case and its raw value.
struct LineParts {
  std::string name;
  std::string_view value;
};

LineParts parts_of(std::string_view line) {
  LineParts out{ascii_upper(property_name(line)), {}};
  const auto colon = content_line_colon(line);
  if (colon != std::string_view::npos) out.value = line.substr(colon + 1);
  return out;
}

void read_property(VtodoTask& task, const LineParts& parts, std::string_view line, const date::time_zone& local) {
  const std::string& name = parts.name;
  if (name == "SUMMARY") {
    task.summary = ical_unescape_text(parts.value);
  } else if (name == "DESCRIPTION") {
    task.description = ical_unescape_text(parts.value);
  } else if (name == "STATUS") {
    task.status = ascii_upper(trim_white_space(parts.value));
  } else if (name == "DTSTART") {
    task.start = ical_parse_date_time(line);
  } else if (name == "DUE") {
    task.due = ical_parse_date_time(line);
  } else if (name == "DURATION") {
    task.duration = vtodo_duration_seconds(trim_white_space(parts.value));
  } else if (name == "COMPLETED") {
    task.completed_at = ical_epoch_millis(line, local);
  } else if (name == "CREATED") {
    task.created = ical_epoch_millis(line, local);
  } else if (name == "LAST-MODIFIED") {
    task.modified = ical_epoch_millis(line, local);
  } else if (name == "PRIORITY") {
    task.priority = ical_integer_parse(trim_white_space(parts.value));
  } else if (name == "PERCENT-COMPLETE") {
    task.percent = ical_integer_parse(trim_white_space(parts.value));
  } else if (name == "RRULE" || name == "RDATE" || name == "EXDATE" || name == "RECURRENCE-ID") {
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
      if (parts.name == "BEGIN" && ascii_upper(trim_white_space(parts.value)) == "VTODO") {
        current.emplace();
        depth = 0;
      }
      continue;
    }
    if (parts.name == "BEGIN") {
      ++depth;
    } else if (parts.name == "END") {
      if (depth == 0 && ascii_upper(trim_white_space(parts.value)) == "VTODO") {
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
