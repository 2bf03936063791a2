#pragma once
// The answer of the calendar and contacts commands: one account's calendars, the occurrences
// of a period, address books, contacts and groups, what went wrong, and when the account was
// last synchronised completely.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dav/dav_cache.hpp"
#include "engine/dav/dav_sync.hpp"
#include "engine/dav/vcard_contacts.hpp"
#include "engine/dav/vevent_read.hpp"
#include "util/error.hpp"

namespace mervok::dav {

inline constexpr std::string_view kDavPeriodInvalid = "La période de synchronisation est invalide.";

struct DavSnapshot {
  std::vector<DavCalendar> calendars;
  std::vector<DavEventOccurrence> events;
  std::vector<DavAddressBook> address_books;
  std::vector<DavContact> contacts;
  std::vector<DavContactGroup> groups;
  std::vector<std::string> errors;
  std::optional<std::string> synced_at;
  std::vector<std::string> ignored;
};

// An RFC 3339 date-time with an offset ("T", "t" or a space between date and time, a leap
// second 60 allowed), in UTC; invalid_configuration otherwise.
Result<std::chrono::system_clock::time_point> dav_period_parse(std::string_view text);

// Every cached object of a listed calendar expanded over the period, sorted by local start
// then title (stable), and the contacts read from the cached cards.
DavSnapshot dav_snapshot_build(std::string_view account_id, const DavCache& cache, const DavPeriod& period,
                               std::vector<std::string> errors, const date::time_zone& local);

// Compact JSON, keys in the views' order.
std::string dav_snapshot_write_json(const DavSnapshot& snapshot);

}  // namespace mervok::dav
