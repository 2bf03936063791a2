// Synchronisation passes against the real Radicale: what the first pass stores, that an idle
// pass fetches nothing, that one change on the server fetches one object, and the refusals.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dav_test_support.hpp"
#include "engine/dav/content_lines.hpp"
#include "engine/dav/dav_write.hpp"

namespace mervok::dav::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Joins name and colour into one string per calendar, in the order given, so a single vector
// comparison checks order, names and colours together.
std::vector<std::string> names_of(const std::vector<DavCalendar>& calendars) {
  std::vector<std::string> out;
  out.reserve(calendars.size());
  for (const auto& c : calendars) out.push_back(c.name + " " + c.color);
  return out;
}

// Looks an entry up by the end of its URL, since the key is built from the collection URL and the
// resource URL and is awkward to spell in a test. The loop binds by reference, so the pointer
// refers to the entry held by the container; it must not be used once that entry is erased or
// replaced. Null means no match.
const CachedResource* find_resource(const CachedResources& resources, std::string_view resource_suffix) {
  for (const auto& [key, resource] : resources) {
    if (resource.resource_url.ends_with(resource_suffix)) return &resource;
  }
  return nullptr;
}

// The passes build on one another through the same cache, so their order matters. Costs are
// checked as differences between passes: requests that both passes make cancel out, and the test
// needs no absolute count.
TEST(RadicaleSync, FirstPassIdlePassAndOneChange) {
  Radicale server(test::test_peers().claim_user());
  const std::string& user = server.user().name;
  server.make_calendar("alpha", "alpha");
  server.make_calendar("zebre", "Zèbre");
  // The etag the server gave for this version is kept, to be compared with the one the pass
  // stores.
  const std::string first_etag = server.put_event("calendar", "e1", "Réunion");
  server.put_event("calendar", "e2", "Déjeuner");
  server.put_event("calendar", "old", "Il y a longtemps", "20200110T100000Z");
  server.put_event("alpha", "a1", "Alpha");
  const std::string card_etag = server.put_card("c1", "Ann");
  server.put_card("c2", "Bob");
  server.put_card("c3", "Chloé");

  DavCache cache;
  auto first = sync(server, DavKind::calendars, cache);
  ASSERT_TRUE(first.status.has_value()) << first.status.error().message;
  EXPECT_TRUE(first.errors.empty());
  // The expected order is not byte order: uppercase letters sort before lowercase ones there,
  // which would put "Calendrier" and "Zèbre" ahead of "alpha".
  EXPECT_EQ(names_of(cache.calendars), (std::vector<std::string>{"alpha green", "Calendrier blue", "Zèbre orange"}));
  for (const auto& calendar : cache.calendars) {
    // The id is derived from the account id and the calendar URL, joined by a line feed, so the
    // same account and URL give the same id on each pass.
    EXPECT_EQ(calendar.id, stable_id("acc-" + user + "\n" + calendar.url));
    EXPECT_FALSE(calendar.read_only);
    EXPECT_EQ(calendar.error, std::nullopt);
  }
  // The task list is absent from the three calendars above; a note is the trace it leaves.
  EXPECT_THAT(cache.ignored, Contains("Agenda « Tâches » : liste de tâches (hors périmètre)"));
  // The period's events only: the 2020 one is not listed by the time-ranged query.
  EXPECT_EQ(cache.calendar_resources.size(), 3u);
  const CachedResource* e1 = find_resource(cache.calendar_resources, "/calendar/e1.ics");
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(e1->etag, first_etag);
  EXPECT_THAT(e1->body, HasSubstr("SUMMARY:Réunion"));
  // The entry must be filed under the key computed from its own two URLs, otherwise a later lookup
  // by key would miss it.
  EXPECT_EQ(cache.calendar_resources.count(dav_resource_key(e1->collection_url, e1->resource_url)), 1u);

  auto books = sync(server, DavKind::address_books, cache);
  ASSERT_TRUE(books.status.has_value()) << books.status.error().message;
  ASSERT_EQ(cache.address_books.size(), 1u);
  EXPECT_EQ(cache.address_books[0].name, "Contacts");
  EXPECT_EQ(cache.address_books[0].member_count, 3u);
  EXPECT_EQ(cache.address_books[0].parent_id, std::nullopt);
  EXPECT_EQ(cache.contact_resources.size(), 3u);
  // Checked with ASSERT because the next line dereferences the result of the same lookup.
  ASSERT_NE(find_resource(cache.contact_resources, "/contacts/c1.vcf"), nullptr);
  EXPECT_EQ(find_resource(cache.contact_resources, "/contacts/c1.vcf")->etag, card_etag);
  // The notes of the calendar pass survive the address-book pass.
  EXPECT_THAT(cache.ignored, Contains("Agenda « Tâches » : liste de tâches (hors périmètre)"));

  // Idle: the same requests without the two calendar multigets and the card multiget.
  const DavCache before = cache;
  auto idle = sync(server, DavKind::calendars, cache);
  auto idle_books = sync(server, DavKind::address_books, cache);
  ASSERT_TRUE(idle.status.has_value() && idle_books.status.has_value());
  EXPECT_EQ(cache, before);
  // Two of the three calendars hold events in the period, "alpha" with one and "calendar" with
  // two, and each costs one multiget however many events it has. The empty "zebre" costs none.
  EXPECT_EQ(first.stats.http.requests - idle.stats.http.requests, 2u);
  EXPECT_EQ(books.stats.http.requests - idle_books.stats.http.requests, 1u);

  // One change and one removal on the server: only the changed event is fetched.
  const std::string changed_etag = server.put_event("calendar", "e1", "Réunion déplacée");
  server.remove("/" + user + "/contacts/c2.vcf");
  auto after = sync(server, DavKind::calendars, cache);
  auto after_books = sync(server, DavKind::address_books, cache);
  ASSERT_TRUE(after.status.has_value() && after_books.status.has_value());
  // One multiget more than the idle pass, for the calendar whose event has a new etag.
  EXPECT_EQ(after.stats.http.requests, idle.stats.http.requests + 1);
  // The removed card costs no extra request: its absence from the listing is enough to drop it.
  EXPECT_EQ(after_books.stats.http.requests, idle_books.stats.http.requests);
  // Looked up again, because the passes since the first lookup may have replaced the entry that
  // the old pointer refers to.
  e1 = find_resource(cache.calendar_resources, "/calendar/e1.ics");
  ASSERT_NE(e1, nullptr);
  EXPECT_EQ(e1->etag, changed_etag);
  EXPECT_THAT(e1->body, HasSubstr("déplacée"));
  EXPECT_EQ(cache.contact_resources.size(), 2u);
  EXPECT_EQ(find_resource(cache.contact_resources, "/contacts/c2.vcf"), nullptr);
  EXPECT_EQ(cache.address_books[0].member_count, 2u);

  // Saved and loaded again, the cache is the same.
  const auto folder = std::filesystem::path(test::test_peers().run_dir()) / ("dav-cache-" + user);
  ASSERT_TRUE(dav_cache_save(folder, "acc", cache).has_value());
  auto loaded = dav_cache_load(folder, "acc");
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(*loaded, cache);
}

// The server is asked for one period only, so an event missing from the answer may be deleted or
// may have moved outside it. The callback, which tells whether the cached event occurs in the
// period, settles which.
TEST(RadicaleSync, AnEventGoneFromTheServerLeavesTheCacheOnlyWhenItOccursInThePeriod) {
  Radicale server(test::test_peers().claim_user());
  server.put_event("calendar", "keep", "Dans la période");
  DavCache cache;
  ASSERT_TRUE(sync(server, DavKind::calendars, cache).status.has_value());
  ASSERT_EQ(cache.calendar_resources.size(), 1u);
  server.remove("/" + server.user().name + "/calendar/keep.ics");

  // The expander says it has no occurrence in the period: it may lie outside, it stays.
  const OccursInPeriod never = [](std::string_view, const DavPeriod&) { return false; };
  ASSERT_TRUE(sync(server, DavKind::calendars, cache, "", never).status.has_value());
  EXPECT_EQ(cache.calendar_resources.size(), 1u);
  const OccursInPeriod always = [](std::string_view, const DavPeriod&) { return true; };
  // Server and cache are as the previous pass left them and only the callback's answer differs, so
  // the fall from 1 to 0 comes from that answer.
  ASSERT_TRUE(sync(server, DavKind::calendars, cache, "", always).status.has_value());
  EXPECT_EQ(cache.calendar_resources.size(), 0u);
}

TEST(RadicaleSync, AWrongPasswordEndsThePassAndKeepsTheCache) {
  Radicale server(test::test_peers().claim_user());
  DavCache cache;
  // A note is planted first, so that the final comparison is made on a cache that has something to
  // lose.
  cache.ignored = {"Carnet « x » : sous-carnets non explorés (limite atteinte)"};
  const DavCache before = cache;
  auto failed = sync(server, DavKind::calendars, cache, "not the password");
  ASSERT_FALSE(failed.status.has_value());
  EXPECT_EQ(failed.status.error().code, code::auth_failed);
  EXPECT_EQ(failed.status.error().message, "Identifiant ou mot de passe refusé par le serveur.");
  EXPECT_EQ(cache, before);
}

// Records each outcome as a string instead of asserting, since the ASSERT macros expand to a plain
// return, which a coroutine can't contain. The server is held by reference and must outlive the
// run.
asio::awaitable<std::vector<std::string>> write_sequence(const Radicale& server) {
  DavClient client = *dav_client_new(server.base(), server.user().name, server.user().password, {peers_tls()});
  std::vector<std::string> out;
  const std::string url = server.url("/" + server.user().name + "/contacts/w.vcf");
  const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:w\r\nFN:W\r\nN:W;;;;\r\nEND:VCARD\r\n";
  // No etag means "create": the write succeeds only while nothing exists at the URL, as the
  // identical second call shows by ending in a conflict.
  auto created = co_await dav_put(client, url, "text/vcard; charset=utf-8", std::nullopt, card);
  out.push_back(created ? "created " + std::string(created->empty() ? "no etag" : "etag")
                        : std::string(error_code_name(created.error().code)));
  auto again = co_await dav_put(client, url, "text/vcard; charset=utf-8", std::nullopt, card);
  out.push_back(again ? "created again" : std::string(error_code_name(again.error().code)));
  // The remaining steps need the etag from the creation. Stopping here leaves a shorter list,
  // which fails the comparison in the test.
  if (!created) co_return out;
  const std::string etag = *created;
  auto replaced = co_await dav_put(client, url, "text/vcard; charset=utf-8", std::string_view(etag),
                                   "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:w\r\nFN:W2\r\nN:W2;;;;\r\nEND:VCARD\r\n");
  out.push_back(replaced ? "replaced" : std::string(error_code_name(replaced.error().code)));
  // Must follow the replacement, which is what makes the first etag out of date.
  auto stale = co_await dav_delete(client, url, etag);
  out.push_back(stale ? "deleted with the old etag" : std::string(error_code_name(stale.error().code)));
  if (replaced) {
    // Uses the etag returned by the replacement, the one that matches the stored card.
    auto removed = co_await dav_delete(client, url, *replaced);
    out.push_back(removed ? "deleted" : std::string(error_code_name(removed.error().code)));
  }
  // The etag is arbitrary because the card is already gone. The message is recorded rather than
  // the code, so that the HTTP status shows in the expected list.
  auto gone = co_await dav_delete(client, url, "\"whatever\"");
  out.push_back(gone ? "deleted twice" : gone.error().message);
  co_return out;
}

TEST(RadicaleWrite, GuardedPutAndDelete) {
  Radicale server(test::test_peers().claim_user());
  EXPECT_EQ(run(write_sequence(server)),
            (std::vector<std::string>{"created etag", "dav_conflict", "replaced", "dav_conflict", "deleted",
                                      "Le serveur DAV a refusé la suppression (HTTP 404)."}));
}

}  // namespace
}  // namespace mervok::dav::testing
