#pragma once
// Events of a calendar object turned into the occurrences a period shows, each with its start
// and end in the local zone and its display texts ready. The views never read iCalendar.
//
// Each VEVENT block is read from its own lines only (an alarm's DESCRIPTION is the alarm's).
// A block with a RECURRENCE-ID replaces one start of the series of the same UID, which then
// loses that start. Texts are cut at kOccurrenceTextCap: a huge DESCRIPTION on a daily event
// would otherwise be copied into every occurrence; a cut text is longer than any write accepts,
// so it can never be saved back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dav/dav_cache.hpp"
#include "engine/dav/dav_sync.hpp"
#include "engine/dav/ical_time.hpp"

namespace mervok::dav {

inline constexpr std::size_t kOccurrenceTextCap = 64 * 1024;

struct DavEventOccurrence {
  std::uint64_t id = 0;
  std::string uid;
  std::string title;
  std::string location;
  std::string memo;
  std::string occurrence_start;  // local "%Y-%m-%dT%H:%M"
  std::string occurrence_end;
  std::string date;  // "%d/%m/%Y"
  std::string day;   // "Monday" … "Sunday"
  std::string time;  // "%H:%M" or "Toute la journée"
  std::string end_time;
  std::string duration;  // "1 h 00"
  bool all_day = false;
  bool recurring = false;
  std::string account_id;
  std::string calendar_id;
  std::string calendar_name;
  bool calendar_shared = false;
  bool read_only = false;
  std::string resource_id;
  std::string etag;
  friend bool operator==(const DavEventOccurrence&, const DavEventOccurrence&) = default;
};

// Never fails: what cannot be read is skipped. In block order, each block's by start.
std::vector<DavEventOccurrence> vevent_expand(std::string_view text, std::string_view account_id,
                                              const DavCalendar& calendar, std::string_view resource_url,
                                              std::string_view etag, const DavPeriod& period,
                                              const date::time_zone& local);

// Whether the object has at least one occurrence in the period (the synchronisation's test).
bool vevent_occurs_in(std::string_view text, const DavPeriod& period, const date::time_zone& local);

// The occurrence as a JSON object, keys in the views' order.
void occurrence_write_json(std::string& out, const DavEventOccurrence& occurrence);

// The occurrences' identity: SipHash of calendar id, URL, UID and start, as a number.
std::uint64_t occurrence_id(std::string_view calendar_id, std::string_view resource_url, std::string_view uid,
                            UtcSeconds start);

// One VEVENT block as the reader and the writer see it.
struct VeventBlock {
  std::size_t begin = 0;                // index of its BEGIN line among the object's logical lines
  std::size_t end = 0;                  // index of its END line
  std::vector<std::string_view> own;    // its own lines (depth 0), into the unfolded text
  std::vector<std::string_view> names;  // property_name of each own line
};

// The closed VEVENT blocks of an unfolded object's logical lines.
std::vector<VeventBlock> vevent_blocks(const std::vector<std::string_view>& lines);

// The first own line of a block with that name (exact, upper case), or none.
std::optional<std::string_view> block_line(const VeventBlock& block, std::string_view name);

// A block's timing: its first start, the length of a timed occurrence, the span of an
// all-day one, and its starts in a window (RRULE, EXDATE, RDATE; not the overrides).
struct VeventTiming {
  IcalDateTime first;
  UtcSeconds first_utc;
  std::chrono::seconds duration{3600};
  std::chrono::seconds all_day_span{86400};
  bool recurring = false;  // an RRULE line
};
std::optional<VeventTiming> vevent_timing(const VeventBlock& block, const date::time_zone& local);

// The block's own starts (RRULE, EXDATE, RDATE) that may show in the period, ascending.
std::vector<UtcSeconds> vevent_block_starts(const VeventBlock& block, const VeventTiming& timing,
                                            const DavPeriod& period, const date::time_zone& local);

// The first own line's unescaped value for that name (ASCII case ignored), or none.
std::optional<std::string> block_value(const VeventBlock& block, std::string_view name);

}  // namespace mervok::dav
