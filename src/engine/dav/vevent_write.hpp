#pragma once
// Writing events: the record the agenda sends, the times it names, a new calendar object, and
// the merge of an edit into a stored one.
//
// The agenda edits an occurrence, not the stored object: a merge changes only what the user
// changed. Texts are rewritten only when they differ from what the occurrence showed; times
// equal to the occurrence's stay as stored (TZID and all). In a recurring series a new time
// of day moves the whole series (its exceptions, additions, end and overrides with it); a new
// date is refused, since one occurrence cannot be moved alone from here.

#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "engine/dav/ical_time.hpp"
#include "util/error.hpp"
#include "util/json.hpp"

namespace mervok::dav {

inline constexpr std::string_view kEventInvalid = "Les informations de l’événement sont invalides.";
inline constexpr std::string_view kEventEndBeforeStart = "La fin de l’événement doit être postérieure à son début.";
inline constexpr std::string_view kRecurringDateChange =
    "Événement récurrent : seuls son heure, son titre, son lieu et sa description peuvent être modifiés depuis "
    "Mervok.";
inline constexpr std::size_t kEventTitleBytes = 1024;
inline constexpr std::size_t kEventLocationBytes = 2048;
inline constexpr std::size_t kEventMemoBytes = 20'000;

struct DavEventWrite {
  std::string calendar_id;
  std::optional<std::string> resource_id;
  std::optional<std::string> etag;
  std::optional<std::string> uid;
  std::string title;
  std::string start;  // "YYYY-MM-DDTHH:MM", or "YYYY-MM-DD" all day
  std::string end;
  std::string time_zone;
  bool all_day = false;
  std::string location;
  std::string memo;
  // The start of the occurrence the agenda edited, as it showed it (local time).
  std::optional<std::string> occurrence_start;
  friend bool operator==(const DavEventWrite&, const DavEventWrite&) = default;
};

JsonResult<DavEventWrite> dav_event_write_from_json(const boost::json::value& v);

// Both "%Y%m%d" (all day) or both "%Y%m%dT%H%M%SZ": a byte comparison orders them.
struct EventTimes {
  std::string start;
  std::string end;
  friend bool operator==(const EventTimes&, const EventTimes&) = default;
};

// The title, location and memo checks; invalid_configuration.
Status event_content_check(const DavEventWrite& event);

// The times of the event, refusing an hour that a change of time skips or repeats.
Result<EventTimes> event_times(const DavEventWrite& event);

// A new calendar object, lines folded and ended with CR LF; `now` gives DTSTAMP.
std::string write_vevent(std::string_view uid, const DavEventWrite& event, const EventTimes& times, UtcSeconds now);

// The stored object with the edit merged in; dav_conflict when it holds no event of that UID,
// invalid_configuration when a recurring event would change its date.
Result<std::string> vevent_merge(std::string_view stored, const DavEventWrite& event, const EventTimes& times,
                                 const date::time_zone& local);

// True without a uid; else whether an (unfolded) UID line of the text has exactly that value.
bool event_uid_present(const std::optional<std::string>& uid, std::string_view text);

}  // namespace mervok::dav
