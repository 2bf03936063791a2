#include "engine/dav/dav_snapshot.hpp"

#include <algorithm>

#include "util/json_write.hpp"
#include "util/time.hpp"

namespace mervok::dav {

Result<std::chrono::system_clock::time_point> dav_period_parse(std::string_view text) {
  std::string normal(text);
  if (normal.size() > 10 && normal[10] == ' ') normal[10] = 'T';
  auto parsed = parse_rfc3339(normal);
  if (!parsed) return error_new(code::invalid_configuration, kDavPeriodInvalid);
  return *parsed;
}

DavSnapshot dav_snapshot_build(std::string_view account_id, const DavCache& cache, const DavPeriod& period,
                               std::vector<std::string> errors, const date::time_zone& local) {
  DavSnapshot out;
  for (const auto& entry : cache.calendar_resources) {
    const auto& resource = entry.second;
    const auto calendar = std::find_if(cache.calendars.begin(), cache.calendars.end(),
                                       [&resource](const DavCalendar& c) { return c.url == resource.collection_url; });
    if (calendar == cache.calendars.end()) continue;
    auto events =
        vevent_expand(resource.body, account_id, *calendar, resource.resource_url, resource.etag, period, local);
    out.events.insert(out.events.end(), std::make_move_iterator(events.begin()), std::make_move_iterator(events.end()));
  }
  std::stable_sort(out.events.begin(), out.events.end(), [](const DavEventOccurrence& a, const DavEventOccurrence& b) {
    if (a.occurrence_start != b.occurrence_start) return a.occurrence_start < b.occurrence_start;
    return a.title < b.title;
  });
  auto read = vcard_read_contacts(account_id, cache);
  out.contacts = std::move(read.contacts);
  out.groups = std::move(read.groups);
  out.calendars = cache.calendars;
  out.address_books = cache.address_books;
  out.errors = std::move(errors);
  out.synced_at = cache.synced_at;
  out.ignored = cache.ignored;
  return out;
}

std::string dav_snapshot_write_json(const DavSnapshot& snapshot) {
  std::string out = "{";
  calendars_write_json(out, snapshot.calendars);
  out += ",\"events\":[";
  for (std::size_t i = 0; i < snapshot.events.size(); ++i) {
    if (i > 0) out += ',';
    occurrence_write_json(out, snapshot.events[i]);
  }
  out += "],";
  address_books_write_json(out, snapshot.address_books);
  out += ',';
  contacts_write_json(out, snapshot.contacts);
  out += ',';
  groups_write_json(out, snapshot.groups);
  out += ",\"errors\":[";
  for (std::size_t i = 0; i < snapshot.errors.size(); ++i) {
    if (i > 0) out += ',';
    json_append_string(out, snapshot.errors[i]);
  }
  out += "],\"syncedAt\":";
  if (snapshot.synced_at) {
    json_append_string(out, *snapshot.synced_at);
  } else {
    out += "null";
  }
  out += ",\"ignored\":[";
  for (std::size_t i = 0; i < snapshot.ignored.size(); ++i) {
    if (i > 0) out += ',';
    json_append_string(out, snapshot.ignored[i]);
  }
  out += "]}";
  return out;
}

}  // namespace mervok::dav
