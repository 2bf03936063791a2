#pragma once
// Reading tasks (VTODO components) out of a stored iCalendar object: the fields the task
// view shows, whether the program may edit the task, and whether it counts as completed.
// Nothing here fails: what cannot be read is absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dav/ical_time.hpp"

namespace mervok::dav {

inline constexpr std::string_view kRecurringTaskReason =
    "Tâche répétitive : modification depuis Mervok non prise en charge, pour ne pas risquer d’endommager la série.";

struct VtodoTask {
  std::string summary;      // unescaped, not trimmed
  std::string description;  // likewise
  std::string status;       // trimmed, upper case
  std::optional<IcalDateTime> start;
  std::optional<IcalDateTime> due;
  std::optional<std::int64_t> duration;      // seconds
  std::optional<std::int64_t> completed_at;  // milliseconds since the epoch
  std::optional<std::int64_t> created;
  std::optional<std::int64_t> modified;
  std::optional<std::int64_t> priority;
  std::optional<std::int64_t> percent;
  bool recurring = false;  // RRULE, RDATE, EXDATE or RECURRENCE-ID
  friend bool operator==(const VtodoTask&, const VtodoTask&) = default;
};

// The tasks of the object in the order of their END lines. Nesting is counted, never
// recursed: properties of an alarm or any component inside the task are left out.
// Floating times are read in the local zone.
std::vector<VtodoTask> read_vtodo(std::string_view text, const date::time_zone& local);

// None for exactly one task without recurrence; a reason otherwise (none read included).
std::optional<std::string_view> vtodo_block_reason(const std::vector<VtodoTask>& tasks);

bool vtodo_is_completed(const VtodoTask& task);

// An optional sign and decimal digits, nothing else, within 64 bits.
std::optional<std::int64_t> ical_integer_parse(std::string_view text);

// The line's date or date-time as milliseconds since 1970-01-01T00:00:00Z.
std::optional<std::int64_t> ical_epoch_millis(std::string_view line, const date::time_zone& local);

}  // namespace mervok::dav
