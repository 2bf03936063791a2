/*
 * Brings one account's cached calendars or address books in line with the server, one collection
 * after another over a single DavClient. The walk supplies the collections; for each one the
 * member listing is compared with the cache by etag, the differing bodies are fetched, and entries
 * that are gone are erased. Resources change in the cache during the loop, while the list of
 * calendars or books is replaced once, after it. That order matters: the loop over books still
 * reads the previous list to keep a count, and a pass ended by auth_failed leaves the previous
 * list in place.
 */
#include "engine/dav/dav_sync.hpp"

#include <set>

#include <fmt/format.h>

#include "engine/dav/content_lines.hpp"
#include "engine/dav/ical_time.hpp"

namespace mervok::dav {

namespace {

// Puts the responses of dav_propfind back under one node, so that a full listing goes through
// dav_list_resources just as the parsed REPORT answer does.
DavXmlNode multistatus_of(std::vector<DavXmlNode> responses) {
  DavXmlNode node;
  node.name = "multistatus";
  node.children = std::move(responses);
  return node;
}

struct CalendarListing {
  std::vector<ListedResource> resources;
  // True only when the whole calendar was listed, so that a cached entry missing from resources is
  // really gone. After a time-range query, absence may just mean that the event lies outside the
  // period.
  bool complete = false;
};

Task<Result<CalendarListing>> list_calendar(DavClient& client, boost::urls::url_view url,
                                            const std::optional<DavPeriod>& period) {
  CalendarListing out;
  if (period) {
    std::string query = body::calendar_time_range_query(ical_utc_text(period->start), ical_utc_text(period->end));
    auto answer = co_await dav_request(client, "REPORT", url, std::string("1"), std::move(query));
    if (answer) {
      auto root = parse_dav_xml(*answer);
      // An answer that arrives but cannot be parsed fails the calendar; the full listing further
      // down is a fallback for dav_http alone.
      if (!root) co_return root.error();
      auto listed = dav_list_resources(client, *root, url, false);
      if (!listed) co_return listed.error();
      out.resources = std::move(*listed);
      co_return out;
    }
    // A server that refuses the query gets the whole calendar listed instead.
    if (answer.error().code != code::dav_http) co_return answer.error();
  }
  auto responses = co_await dav_propfind(client, url, "1", std::string(body::kCalendarMembers));
  if (!responses) co_return responses.error();
  auto listed = dav_list_resources(client, multistatus_of(std::move(*responses)), url, false);
  if (!listed) co_return listed.error();
  out.resources = std::move(*listed);
  out.complete = true;
  co_return out;
}

std::vector<ListedResource> changed_of(const CachedResources& cached, std::string_view collection_url,
                                       const std::vector<ListedResource>& listed) {
  std::vector<ListedResource> out;
  for (const auto& resource : listed) {
    if (dav_resource_changed(cached, collection_url, resource)) out.push_back(resource);
  }
  return out;
}

CachedResource cached_of(const std::string& collection_url, const ListedResource& resource, DavFetched fetched) {
  CachedResource out;
  out.collection_url = collection_url;
  out.resource_url = resource.url;
  // The etag that came with the body describes what is being stored, even if the resource changed
  // between listing and fetch. The listed etag serves only when the fetch gave none.
  out.etag = fetched.etag.empty() ? resource.etag : fetched.etag;
  out.body = std::move(fetched.data);
  return out;
}

// One calendar; an error fails this calendar (auth_failed ends the pass).
Task<Status> sync_calendar(DavClient& client, const DavPass& pass, const DavCollectionFound& found,
                           CachedResources& cached) {
  auto url = resolve_dav_href(client, found.url);
  if (!url) co_return url.error();
  auto listing = co_await list_calendar(client, *url, pass.period);
  if (!listing) co_return listing.error();

  const auto changed = changed_of(cached, found.url, listing->resources);
  std::size_t failures = 0;
  if (!changed.empty()) {
    auto fetched = co_await dav_multiget(client, found.url, changed, DavKind::calendars);
    if (!fetched) co_return fetched.error();
    for (const auto& resource : changed) {
      auto got = fetched->find(resource.url);
      if (got == fetched->end()) {
        // A copy cached under an older etag is left as it is, so the next pass sees the etags
        // differ and asks again.
        ++failures;
        continue;
      }
      cached.insert_or_assign(dav_resource_key(found.url, resource.url),
                              cached_of(found.url, resource, std::move(got->second)));
    }
  }

  // These are views into listing->resources, which must stay unmodified until the removal loop has
  // ended.
  std::set<std::string_view> listed;
  for (const auto& resource : listing->resources) listed.insert(resource.url);
  for (auto it = cached.begin(); it != cached.end();) {
    const CachedResource& entry = it->second;
    const bool gone = entry.collection_url == found.url && listed.count(entry.resource_url) == 0;
    bool remove = false;
    if (gone) {
      // After a time-range listing for March, an unlisted event whose stored body occurs in March
      // is removed, whereas one that occurs only in June stays cached. Without an occurs_in_period
      // function such a listing removes nothing.
      remove = listing->complete ||
               (pass.period && pass.occurs_in_period && pass.occurs_in_period(entry.body, *pass.period));
    }
    it = remove ? cached.erase(it) : std::next(it);
  }

  // Reported only after the removal, so a calendar with unread events still has its other changes
  // applied.
  if (failures > 0) {
    co_return error_new(
        code::dav_incomplete,
        fmt::format("{} événement(s) annoncé(s) n’ont pas pu être lus ; les autres sont à jour.", failures));
  }
  co_return Status{};
}

struct BookOutcome {
  // Stays empty until the listing and the multiget have both succeeded; dav_sync_collections uses
  // that to tell an early failure from a book whose cards could not be read.
  std::optional<std::uint64_t> member_count;
  std::uint64_t ignored = 0;
  std::uint64_t unreadable = 0;
};

// Cards that the multiget leaves out are asked for one by one before they count as unreadable. The
// cache is touched only once the fetching is over, so a failed listing or multiget leaves the
// book's cached cards as they were.
Task<Status> sync_book(DavClient& client, const DavPass& pass, const DavCollectionFound& found, CachedResources& cached,
                       BookOutcome& outcome) {
  auto listed = co_await dav_list_cards(client, found.url);
  if (!listed) co_return listed.error();
  const auto changed = changed_of(cached, found.url, listed->cards);
  std::map<std::string, DavFetched> fetched;
  if (!changed.empty()) {
    auto got = co_await dav_multiget(client, found.url, changed, DavKind::address_books);
    if (!got) co_return got.error();
    fetched = std::move(*got);
  }
  std::uint64_t failures = 0;
  for (const auto& card : changed) {
    if (fetched.count(card.url) != 0) continue;
    // Once the allowance is used up, the remaining missing cards are counted without a request.
    // With the default of 100 and 250 missing cards that all fail, 100 GETs are sent and failures
    // ends at 250.
    if (failures >= pass.limits.card_failures) {
      ++failures;
      continue;
    }
    auto alone = co_await dav_get_card(client, card.url);
    if (!alone) {
      ++failures;
      continue;
    }
    fetched.insert_or_assign(card.url, std::move(*alone));
  }
  for (const auto& card : changed) {
    auto got = fetched.find(card.url);
    if (got == fetched.end()) continue;
    cached.insert_or_assign(dav_resource_key(found.url, card.url), cached_of(found.url, card, std::move(got->second)));
  }

  std::set<std::string_view> listed_urls;
  for (const auto& card : listed->cards) listed_urls.insert(card.url);
  bool any_stored = false;
  for (auto it = cached.begin(); it != cached.end();) {
    if (it->second.collection_url != found.url) {
      ++it;
      continue;
    }
    if (listed_urls.count(it->second.resource_url) == 0) {
      it = cached.erase(it);
      continue;
    }
    // An older copy of a card that could not be refreshed counts too, so the error below needs a
    // book that lists cards and has none of them in the cache.
    any_stored = true;
    ++it;
  }
  outcome.member_count = listed->cards.size();
  outcome.ignored = listed->ignored;
  outcome.unreadable = failures;
  if (!listed->cards.empty() && !any_stored) {
    co_return error_new(code::dav_incomplete,
                        fmt::format("{} fiche(s) annoncée(s) par le serveur, aucune lisible.", listed->cards.size()));
  }
  co_return Status{};
}

// Built from the account and the URL alone, so renaming a collection keeps its id, and the
// parent_id computed from a parent's URL equals the id of that parent's book.
std::string collection_id(std::string_view account_id, std::string_view url) {
  return stable_id(std::string(account_id) + "\n" + std::string(url));
}

// The set comes from the walk and includes collections whose own synchronisation failed, so their
// cached entries are kept; only collections that the walk no longer finds lose theirs.
void drop_other_collections(CachedResources& cached, const std::set<std::string>& urls) {
  std::erase_if(cached, [&urls](const auto& entry) { return urls.count(entry.second.collection_url) == 0; });
}

}  // namespace

bool dav_resource_changed(const CachedResources& cached, std::string_view collection_url,
                          const ListedResource& resource) {
  if (resource.etag.empty()) return true;
  auto found = cached.find(dav_resource_key(collection_url, resource.url));
  return found == cached.end() || found->second.etag != resource.etag;
}

// The pass is taken by value so that it lives in the coroutine frame across suspensions; cache,
// errors and stats belong to the caller and must outlive the task.
Task<Status> dav_sync_collections(DavPass pass, DavCache& cache, std::vector<std::string>& errors,
                                  DavPassStats* stats) {
  auto made = dav_client_new(pass.base_url, pass.user, pass.password, pass.client);
  if (!made) co_return made.error();
  DavClient client = std::move(*made);
  const auto report = [&client, stats] {
    if (stats != nullptr) stats->http = client.http().stats();
  };

  auto walked = co_await dav_walk(client, pass.kind, pass.limits.walk);
  if (!walked) {
    report();
    co_return walked.error();
  }
  dav_replace_notes(cache.ignored, pass.kind, walked->notes);

  std::set<std::string> urls;
  for (const auto& found : walked->collections) urls.insert(found.url);

  if (pass.kind == DavKind::calendars) {
    std::vector<DavCalendar> calendars;
    for (std::size_t i = 0; i < walked->collections.size(); ++i) {
      const DavCollectionFound& found = walked->collections[i];
      DavCalendar calendar;
      calendar.id = collection_id(pass.account_id, found.url);
      calendar.account_id = pass.account_id;
      calendar.name = found.name;
      calendar.url = found.url;
      // Colours follow the position in the sorted walk and wrap round: index 0 is green, index 4
      // purple and index 5 green again.
      calendar.color = std::string(kCalendarColours[i % kCalendarColours.size()]);
      calendar.shared = found.shared;
      calendar.read_only = found.read_only;
      auto synced = co_await sync_calendar(client, pass, found, cache.calendar_resources);
      if (!synced) {
        if (synced.error().code == code::auth_failed) {
          report();
          co_return synced.error();
        }
        calendar.error = synced.error().message;
        errors.push_back(fmt::format("{} : {}", found.name, synced.error().message));
      }
      calendars.push_back(std::move(calendar));
    }
    drop_other_collections(cache.calendar_resources, urls);
    cache.calendars = std::move(calendars);
  } else {
    std::vector<DavAddressBook> books;
    for (const DavCollectionFound& found : walked->collections) {
      DavAddressBook book;
      book.id = collection_id(pass.account_id, found.url);
      book.account_id = pass.account_id;
      book.name = found.name;
      book.url = found.url;
      book.read_only = found.read_only;
      book.path = found.path;
      if (found.parent_url) book.parent_id = collection_id(pass.account_id, *found.parent_url);
      BookOutcome outcome;
      auto synced = co_await sync_book(client, pass, found, cache.contact_resources, outcome);
      if (!synced && synced.error().code == code::auth_failed) {
        report();
        co_return synced.error();
      }
      if (!synced && outcome.member_count == std::nullopt) {
        // The listing or the multiget failed: the count of the last pass stays.
        for (const auto& previous : cache.address_books) {
          if (previous.url == found.url) book.member_count = previous.member_count;
        }
      } else {
        // Also reached when no card was readable: the listing itself worked, so its counts are
        // fresh even though book.error gets set.
        book.member_count = outcome.member_count;
        book.ignored_members = outcome.ignored;
        book.unreadable_members = outcome.unreadable;
      }
      if (!synced) {
        book.error = synced.error().message;
        errors.push_back(fmt::format("{} : {}", found.path, synced.error().message));
      }
      books.push_back(std::move(book));
    }
    drop_other_collections(cache.contact_resources, urls);
    cache.address_books = std::move(books);
  }
  report();
  co_return Status{};
}

}  // namespace mervok::dav
