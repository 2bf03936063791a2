#pragma once
// One synchronisation pass over one kind of collection: discovery and walk, then collection
// by collection the member listing, a multiget of what is new or changed (40 at a time), the
// removal of what the server no longer lists, and what was left unread. Only "auth_failed"
// and discovery failures end the pass; any other failure is that collection's alone.

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dav/dav_cache.hpp"
#include "engine/dav/dav_client.hpp"
#include "engine/dav/dav_exchanges.hpp"
#include "engine/dav/dav_walk.hpp"

namespace mervok::dav {

struct DavPeriod {
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point end;
};

// Whether a stored calendar object has at least one occurrence in the period (the event
// reader's expansion). An object the server no longer lists in a time-ranged answer is
// removed only then: one with no occurrence in the period may simply lie outside it.
using OccursInPeriod = std::function<bool(std::string_view body, const DavPeriod& period)>;

inline constexpr std::size_t kCardRequestFailures = 100;
inline constexpr std::array<std::string_view, 5> kCalendarColours{"green", "blue", "orange", "pink", "purple"};

struct DavSyncLimits {
  std::size_t card_failures = kCardRequestFailures;  // individual card GETs that may fail per book
  DavWalkLimits walk = {};
};

struct DavPass {
  std::string account_id;
  std::string user;      // the account's IMAP user name
  std::string password;  // the account's IMAP password
  std::string base_url;  // baseUrl of the kind's DAV settings
  DavKind kind = DavKind::calendars;
  std::optional<DavPeriod> period;  // calendars: the time range listed (none: whole calendars)
  OccursInPeriod occurs_in_period;  // calendars with a period
  DavClientOptions client;
  DavSyncLimits limits = {};
};

// What one pass sent and received, for tests and benchmarks.
struct DavPassStats {
  http::HttpStats http;
};

// Updates the cache in place for the pass's kind; appends "{name} : {message}" to errors for
// each collection that failed. Answers the error that ended the pass, if any.
Task<Status> dav_sync_collections(DavPass pass, DavCache& cache, std::vector<std::string>& errors,
                                  DavPassStats* stats = nullptr);

// True when the resource must be fetched: no etag, not cached, or cached under another etag.
bool dav_resource_changed(const CachedResources& cached, std::string_view collection_url,
                          const ListedResource& resource);

}  // namespace mervok::dav
