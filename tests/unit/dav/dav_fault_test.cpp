// The DAV client and pass against scripted HTTPS servers, for what Radicale won't do on
// demand: redirects, foreign hrefs, odd discovery answers, deep books, refused queries,
// incomplete multigets, unreadable cards, bodies at the cap, stalls, write answers, and groups
// that come back otherwise than written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>

#include "contacts_test_support.hpp"
#include "dav_fake_peer.hpp"
#include "engine/dav/contact_groups.hpp"
#include "engine/dav/contact_writes.hpp"
#include "engine/dav/contacts_snapshot.hpp"
#include "engine/dav/content_lines.hpp"
#include "engine/dav/dav_sync.hpp"
#include "engine/dav/dav_write.hpp"
#include "engine/dav/vevent_read.hpp"

namespace mervok::dav {
namespace {

using namespace std::chrono_literals;
using namespace fake_peer;
using test::FakeServer;
using test::HttpExpect;
using test::Transcript;
using ::testing::Contains;

// Spliced into calendar_props, so calendars built by that helper grant write access. The mount
// point answers further down are written out by hand without it, and the readable one is expected
// to come out read_only.
constexpr std::string_view kWritable =
    "<d:current-user-privilege-set><d:privilege><d:write/></d:privilege></d:current-user-privilege-set>";

// The default component set makes an event calendar. A test passes a vtodo component instead to
// get a collection the walk must leave out as a task list; it is written in lower case there, so
// the component name has to be matched without regard to case.
std::string calendar_props(std::string_view name, std::string_view components = "<c:comp name=\"VEVENT\"/>") {
  return fmt::format(
      "<d:displayname>{}</d:displayname><d:resourcetype><d:collection/><c:calendar/></d:resourcetype>{}"
      "<c:supported-calendar-component-set>{}</c:supported-calendar-component-set>",
      name, kWritable, components);
}

// Unlike calendar_props, this gives no privilege set, so nothing in a book's listing says whether
// it can be written.
std::string book_props(std::string_view name) {
  return fmt::format(
      "<d:displayname>{}</d:displayname><d:resourcetype><d:collection/><a:addressbook/></d:resourcetype>", name);
}

// Starts on 10 January 2026, inside the period that sync() asks for. Lines end in a bare LF
// because the text is embedded in XML answers or put straight into the cache.
std::string event(std::string_view uid) {
  return fmt::format("BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:{}\nDTSTART:20260110T100000Z\nEND:VEVENT\nEND:VCALENDAR\n",
                     uid);
}

// The body stays nullopt, so a script built from this names the method, target and Depth and says
// nothing of the XML sent. The Depth matters: the same URL may be read at 0 for its own properties
// and at 1 for its members.
HttpExpect propfind(std::string target, std::string depth) {
  return HttpExpect{"PROPFIND", std::move(target), {{"Depth", std::move(depth)}}, std::nullopt};
}
// Serves for the query that lists a collection and for the multiget that fetches its bodies, since
// both are REPORTs on the collection URL at Depth 1. What tells them apart in a script is their
// order: the listing first, then the multigets.
HttpExpect report(std::string target) {
  return HttpExpect{"REPORT", std::move(target), {{"Depth", "1"}}, std::nullopt};
}

// Principal answer naming the home directly.
std::string home_first(std::string_view home_set, std::string_view home) {
  // Positional arguments let one element name both open and close the tag. The href in the answer
  // sends the walk straight to the home, without a request for a principal.
  return answer(multistatus({response_xml("/", fmt::format("<{0}><d:href>{1}</d:href></{0}>", home_set, home))}));
}

// Builds a listing without bodies. The empty resourcetype marks each entry as a plain resource and
// not a nested collection. Etags are inserted as given, so callers include the quotes. An empty
// list gives a multistatus without responses, that is, a collection with nothing in it.
std::string members(const std::vector<std::pair<std::string, std::string>>& hrefs_and_etags) {
  std::vector<std::string> responses;
  responses.reserve(hrefs_and_etags.size());
  for (const auto& [href, etag] : hrefs_and_etags) {
    responses.push_back(response_xml(href, "<d:getetag>" + etag + "</d:getetag><d:resourcetype/>"));
  }
  return answer(multistatus(responses));
}

// The multiget counterpart of members(): each uid becomes folder + uid + ".ics", so the folder
// must end in a slash, and its etag is the uid in quotes. For "e1" in "/cal/a/" the href is
// "/cal/a/e1.ics" and the etag "e1" with its quotes.
std::string calendar_data(const std::vector<std::string>& uids, std::string_view folder) {
  std::vector<std::string> responses;
  responses.reserve(uids.size());
  for (const auto& uid : uids) {
    responses.push_back(
        response_xml(fmt::format("{}{}.ics", folder, uid),
                     "<d:getetag>\"" + uid + "\"</d:getetag><c:calendar-data>" + event(uid) + "</c:calendar-data>"));
  }
  return answer(multistatus(responses));
}

// Keeps the two levels of failure apart. The status fails when the pass as a whole ends, as on a
// 401; errors gathers collections that failed alone, and the status can then still be a success.
struct PassOutcome {
  Status status;
  std::vector<std::string> errors;
};

// The pass is taken by value so that it lives in the coroutine frame, which may be resumed after
// the caller's expression has moved on. The cache is a reference and must outlive the run; the
// tests inspect it afterwards, even when the pass failed.
asio::awaitable<PassOutcome> pass_task(DavPass pass, DavCache& cache) {
  PassOutcome out;
  out.status = co_await dav_sync_collections(std::move(pass), cache, out.errors);
  co_return out;
}

// Runs one whole pass: discovery, walk, then the reading of each collection. It leaves
// occurs_in_period unset; the test that needs that predicate builds its own DavPass.
PassOutcome sync(const FakeServer& server, DavKind kind, DavCache& cache) {
  DavPass pass;
  pass.account_id = "acc";
  pass.user = "marie";
  pass.password = "pw";
  pass.base_url = base_of(server);
  pass.kind = kind;
  // Days counted from the Unix epoch: 20454 is 1 January 2026 and 20485 is 1 February 2026, 31
  // days later. The events made by event() fall on the 10th, so they lie inside.
  pass.period = DavPeriod{std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 20454),
                          std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 20485)};
  pass.client = fast_options();
  return run(pass_task(std::move(pass), cache));
}

Result<std::string> request(const FakeServer& server, runtime::Duration exchange) {
  // The captures live in the closure object and not in the coroutine frame. The closure is a
  // temporary that lasts until the end of the full expression, which includes run(). Storing the
  // awaitable and running it in a later statement would leave the captures dangling. The other
  // inline coroutines here rely on the same rule.
  return run([&server, exchange]() -> asio::awaitable<Result<std::string>> {
    DavClient client = client_for(server, exchange);
    const std::string target = "/";
    auto url = resolve_dav_href(client, target);
    // An href that cannot be resolved is returned as the error before any request is made.
    if (!url) co_return url.error();
    co_return co_await dav_request(client, "PROPFIND", *url, std::string("0"), std::string());
  }());
}

// ---- The client ---------------------------------------------------------------------------

TEST(DavFaults, StatusesBodiesAndStalls) {
  // 33554432 is 32 × 1024 × 1024, and 2000000 in hexadecimal, which is the chunk size written in
  // the chunked replies below. The announced reply that is too long says 33554433, one more.
  const std::string at_cap(33554432, 'a');  // NOLINT(bugprone-string-constructor): the 32 MiB cap itself
  struct Case {
    const char* name;
    std::string reply;
    // Leaves the connection open after the reply, so the client has to reach its result by itself
    // instead of being helped by a close.
    bool hang_after = false;
    std::optional<ErrorCode> code;  // none: success
    std::string_view message;
  };
  // The cap is inclusive: exactly 32 MiB succeeds, one byte more is too_large, whether the length
  // is announced or found while reading chunks. In the announced case no body follows, so the
  // refusal has to come from the header. A stall before the head is a timeout, while one inside
  // the body is a network error. An empty 207 counts as success at this level, where the XML is
  // not yet parsed.
  const Case cases[] = {
      {"redirect on the same host", test::http_response(302, "Found", {{"Location", "/elsewhere/"}}, ""), false,
       code::dav_redirect_refused, kDavRedirect},
      {"401", test::http_response(401, "Unauthorized", {}, ""), false, code::auth_failed, kDavAuthFailed},
      {"403 on a read", test::http_response(403, "Forbidden", {}, ""), false, code::dav_http,
       "Le serveur DAV a répondu avec le code HTTP 403."},
      {"500", test::http_response(500, "Oops", {}, ""), false, code::dav_http,
       "Le serveur DAV a répondu avec le code HTTP 500."},
      {"empty 207", test::http_response(207, "Multi-Status", {}, ""), false, std::nullopt, ""},
      {"invalid UTF-8", test::http_response(207, "Multi-Status", {}, "<a>\xC3</a>"), false, code::dav_protocol,
       kDavUnreadable},
      {"32 MiB announced", test::http_response(207, "Multi-Status", {}, at_cap), false, std::nullopt, ""},
      {"one byte more announced", "HTTP/1.1 207 Multi-Status\r\nContent-Length: 33554433\r\n\r\n", true,
       code::too_large, kDavTooLarge},
      {"one byte more chunked",
       "HTTP/1.1 207 Multi-Status\r\nTransfer-Encoding: chunked\r\n\r\n2000000\r\n" + at_cap +
           "\r\n1\r\nb\r\n0\r\n\r\n",
       true, code::too_large, kDavTooLarge},
      {"32 MiB chunked",
       "HTTP/1.1 207 Multi-Status\r\nTransfer-Encoding: chunked\r\n\r\n2000000\r\n" + at_cap + "\r\n0\r\n\r\n", false,
       std::nullopt, ""},
      {"stalled head", "", true, code::timeout, kDavTimeout},
      {"stalled body", "HTTP/1.1 207 Multi-Status\r\nContent-Length: 10\r\n\r\nabc", true, code::network, kDavNetwork},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty string demands an empty body, which is what request() sends; other expectations in
    // these tests use nullopt and leave the body open.
    auto script = Transcript().expect_http(
        HttpExpect{"PROPFIND", "/", {{"Authorization", "Basic bWFyaWU6cHc="}, {"Depth", "0"}}, ""});
    // An empty reply means that nothing at all is sent, which makes the stalled head. The empty
    // 207 is not concerned, as its reply still has a status line and headers.
    if (!c.reply.empty()) script.send(c.reply);
    if (c.hang_after) script.hang();
    auto server = tls_server({script});
    // Moving 32 MiB through TLS under the sanitizers takes a while; only stalls wait the limit.
    auto got = request(server, c.reply.size() < 1000 ? 300ms : 30s);
    if (!c.code) {
      ASSERT_TRUE(got.has_value()) << got.error().message;
    } else {
      // The ASSERT must come first: reading error() from a result that holds a value is not
      // allowed. It leaves the whole test, so the remaining cases do not run, whereas the EXPECTs
      // below let the loop go on.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().code, *c.code);
      EXPECT_EQ(got.error().message, c.message);
    }
    // Waiting for the script to end and checking the verdict are a pair. The wait shows that no
    // expected request is still outstanding, and an empty verdict that the server found nothing to
    // report about those it got.
    EXPECT_TRUE(server.wait_until_done(kDone));
    EXPECT_EQ(server.verdict(), "");
  }
}

// ---- Discovery and the walk ---------------------------------------------------------------

TEST(DavFaults, AForeignHrefIsRefusedAndNeverRequested) {
  auto server =
      tls_server({Transcript()
                      .expect_http(propfind("/", "0"))
                      .send(home_first("c:calendar-home-set", "/cal/"))
                      .expect_http(propfind("/cal/", "1"))
                      .send(answer(multistatus({response_xml("https://evil.example/cal/x/", calendar_props("x"))})))});
  DavCache cache;
  auto outcome = sync(server, DavKind::calendars, cache);
  // The foreign href fails the whole pass, not just that one calendar. The script ends with the
  // listing, so a request for the calendar would have no answer prepared, and the untouched cache
  // shows that nothing was stored before the refusal.
  ASSERT_FALSE(outcome.status.has_value());
  EXPECT_EQ(outcome.status.error().message, kDavOffOrigin);
  EXPECT_EQ(cache, DavCache{});
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

// The first answer names neither a home nor a principal, so the base URL is read again at Depth 1
// as if it were the home. Its own entry there claims to be a calendar called root and must not be
// counted. /tasks/ gets a note and no REPORT.
TEST(DavFaults, WithoutHomeOrPrincipalTheBaseIsWalkedAndItsOwnResponseSkipped) {
  auto server =
      tls_server({Transcript()
                      .expect_http(propfind("/", "0"))
                      .send(answer(multistatus({response_xml("/", "<d:displayname>root</d:displayname>")})))
                      .expect_http(propfind("/", "1"))
                      .send(answer(multistatus(
                          {response_xml("/", calendar_props("root")), response_xml("/Work/", calendar_props("work")),
                           response_xml("/tasks/", calendar_props("Tâches", "<c:comp name=\"vtodo\"/>"))})))
                      .expect_http(report("/Work/"))
                      .send(members({}))});
  DavCache cache;
  // One note concerns a book (Carnet) and the other a calendar (Agenda). A calendar pass may
  // replace the calendar notes but must keep those of the books, which it did not look at. So the
  // first survives, the second goes, and the new note on tasks is added after the first.
  cache.ignored = {"Carnet « b » : sous-carnets non explorés (limite atteinte)", "Agenda old note"};
  auto outcome = sync(server, DavKind::calendars, cache);
  ASSERT_TRUE(outcome.status.has_value()) << outcome.status.error().message;
  ASSERT_EQ(cache.calendars.size(), 1u);
  EXPECT_EQ(cache.calendars[0].name, "work");
  EXPECT_EQ(cache.ignored, (std::vector<std::string>{"Carnet « b » : sous-carnets non explorés (limite atteinte)",
                                                     "Agenda « Tâches » : liste de tâches (hors périmètre)"}));
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

// Takes the longer way in: base, then principal, then home. Each listing of a folder reveals one
// more nested book, until the depth limit stops the walk.
TEST(DavFaults, BooksNestedSevenDeepAreListedToTheSixthLevel) {
  Transcript script;
  script.expect_http(propfind("/", "0"))
      .send(answer(multistatus(
          {response_xml("/", "<d:current-user-principal><d:href>/p/</d:href></d:current-user-principal>")})))
      .expect_http(propfind("/p/", "0"))
      .send(home_first("a:addressbook-home-set", "/h/"))
      .expect_http(propfind("/h/", "1"));
  std::string folder = "/h/";
  // Round n answers the listing of the current folder with that folder itself and its child bn.
  // The first round answers /h/ with b1, the seventh answers /h/b1/b2/b3/b4/b5/b6/ with b7. The
  // entry called self must be skipped each time, or the count would exceed seven.
  for (int level = 1; level <= 7; ++level) {
    const std::string child = folder + "b" + std::to_string(level) + "/";
    script.send(answer(multistatus(
        {response_xml(folder, book_props("self")), response_xml(child, book_props("b" + std::to_string(level)))})));
    folder = child;
    // No request is scripted for b7: it is found through the listing of b6 but not opened, which
    // is the limit under test.
    if (level < 7) script.expect_http(propfind(folder, "1"));
  }
  auto server = tls_server({script});
  auto walked = run([&server]() -> asio::awaitable<Result<DavWalk>> {
    DavClient client = client_for(server);
    co_return co_await dav_walk(client, DavKind::address_books);
  }());
  ASSERT_TRUE(walked.has_value()) << walked.error().message;
  // The book at the limit is still returned; what is given up is the search below it, and the note
  // says so for b7 alone.
  ASSERT_EQ(walked->collections.size(), 7u);
  EXPECT_EQ(walked->collections[6].path, "b1 › b2 › b3 › b4 › b5 › b6 › b7");
  // The parent of b7 is the URL of b6. base_of() already ends in a slash, which is why paths are
  // appended without one, here and in the other tests.
  EXPECT_EQ(walked->collections[6].parent_url, base_of(server) + "h/b1/b2/b3/b4/b5/b6/");
  // A book found directly in the home has no parent, and the home itself is not given as one.
  EXPECT_EQ(walked->collections[0].parent_url, std::nullopt);
  EXPECT_EQ(
      walked->notes,
      (std::vector<std::string>{"« b1 › b2 › b3 › b4 › b5 › b6 › b7 » : sous-carnets non explorés (limite atteinte)"}));
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

// %61 is the escape for the letter a, so both homes are the same folder and must be listed once,
// as /ha/. Of the two mount points, the one with a getctag is read as a shared calendar and the
// one without gets a note instead.
TEST(DavFaults, MountPointsAndHomesThatDifferOnlyInEscapes) {
  auto server =
      tls_server({Transcript()
                      .expect_http(propfind("/", "0"))
                      .send(answer(multistatus({response_xml(
                          "/",
                          "<c:calendar-home-set><d:href>/h%61/</d:href></"
                          "c:calendar-home-set><c:calendar-home-set><d:href>/ha/</d:href></c:calendar-home-set>")})))
                      .expect_http(propfind("/ha/", "1"))
                      .send(answer(multistatus({
                          response_xml("/ha/shared/",
                                       "<d:displayname>Partage</d:displayname><d:resourcetype><d:collection/"
                                       "><x:mountpoint/></d:resourcetype><x:getctag>1</x:getctag>"),
                          response_xml("/ha/dead/",
                                       "<d:displayname>Mort</d:displayname><d:resourcetype><d:collection/"
                                       "><x:mountpoint/></d:resourcetype>"),
                          response_xml("/ha/b/", calendar_props("b")),
                      })))
                      .expect_http(report("/ha/b/"))
                      .send(members({}))
                      .expect_http(report("/ha/shared/"))
                      .send(members({}))});
  DavCache cache;
  auto outcome = sync(server, DavKind::calendars, cache);
  ASSERT_TRUE(outcome.status.has_value()) << outcome.status.error().message << server.verdict();
  ASSERT_EQ(cache.calendars.size(), 2u);
  // The answer lists the shared calendar first, yet b is queried first and stored first: readable
  // mount points come after the ordinary calendars. The two REPORTs are scripted in that same
  // order.
  EXPECT_EQ(cache.calendars[0].name, "b");
  EXPECT_EQ(cache.calendars[1].name, "Partage");
  EXPECT_TRUE(cache.calendars[1].shared);
  EXPECT_TRUE(cache.calendars[1].read_only);
  EXPECT_THAT(cache.ignored, Contains("Agenda « Mort » : partage Zimbra non lisible en CalDAV"));
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

// ---- The pass -----------------------------------------------------------------------------

Transcript calendars_walk(const std::vector<std::string>& names) {
  // Scripts discovery and the walk for calendars below /cal/, then stops. Callers append the
  // REPORTs of the pass to the returned transcript, so these are expected on the same connection.
  // A calendar's name is also its path segment, and must therefore need no escaping.
  std::vector<std::string> listed;
  listed.reserve(names.size());
  for (const auto& name : names) listed.push_back(response_xml("/cal/" + name + "/", calendar_props(name)));
  Transcript script;
  script.expect_http(propfind("/", "0"))
      .send(home_first("c:calendar-home-set", "/cal/"))
      .expect_http(propfind("/cal/", "1"))
      .send(answer(multistatus(listed)));
  return script;
}

TEST(DavFaults, ARefusedQueryListsTheWholeCalendarAndRemovesWhatIsGone) {
  auto script = calendars_walk({"a"});
  script.expect_http(report("/cal/a/")).send(test::http_response(501, "Not Implemented", {}, ""));
  // A second transcript is a second connection: after the 501 the client does not go on with the
  // first. The fallback is a PROPFIND on the calendar, followed by the usual multiget.
  Transcript second;
  second.expect_http(propfind("/cal/a/", "1"))
      .send(members({{"/cal/a/e1.ics", "\"e1\""}}))
      .expect_http(report("/cal/a/"))
      .send(calendar_data({"e1"}, "/cal/a/"));
  auto server = tls_server({script, second});
  DavCache cache;
  const std::string collection = base_of(server) + "cal/a/";
  // The key must come from dav_resource_key with the same collection URL that the pass will use,
  // otherwise the pass would not recognise the entry as belonging to this calendar.
  cache.calendar_resources[dav_resource_key(collection, collection + "outside.ics")] =
      CachedResource{collection, collection + "outside.ics", "\"o\"", event("outside")};
  auto outcome = sync(server, DavKind::calendars, cache);
  ASSERT_TRUE(outcome.status.has_value()) << outcome.status.error().message;
  // Falling back is not reported as an error when the listing then succeeds.
  EXPECT_TRUE(outcome.errors.empty());
  // The fallback lists the whole calendar, so a cached resource missing from it is gone from the
  // server and is removed without asking when it occurs. Just the listed e1.ics is left.
  ASSERT_EQ(cache.calendar_resources.size(), 1u);
  EXPECT_EQ(cache.calendar_resources.begin()->second.resource_url, collection + "e1.ics");
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

// A query limited to a period says nothing about events outside it. A cached resource missing from
// the answer may be removed if it occurs in the period and must be kept otherwise. The same body
// with extreme rules also checks that deciding on occurrences and expanding them both come to an
// end.
TEST(DavFaults, ATimeRangedListingRemovesOnlyWhatOccursInThePeriodAndAbsurdRulesStayBounded) {
  // Rules no real server would store: a billion daily occurrences, a rule on every second.
  const std::string absurd =
      "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:a\nDTSTART:20260101T000000Z\nRRULE:FREQ=DAILY;COUNT=1000000000\n"
      "END:VEVENT\nBEGIN:VEVENT\nUID:b\nDTSTART:20260101T000000Z\nRRULE:FREQ=YEARLY;BYSECOND=0,1,2,3,4,5\n"
      "END:VEVENT\nEND:VCALENDAR\n";
  auto script = calendars_walk({"a"});
  script.expect_http(report("/cal/a/"))
      .send(members({{"/cal/a/absurd.ics", "\"x\""}}))
      .expect_http(report("/cal/a/"))
      .send(answer(multistatus({response_xml(
          "/cal/a/absurd.ics", "<d:getetag>\"x\"</d:getetag><c:calendar-data>" + absurd + "</c:calendar-data>")})));
  auto server = tls_server({script});
  DavCache cache;
  const std::string collection = base_of(server) + "cal/a/";
  // Puts a resource in the cache that the server's answer will not mention. inside.ics is dated
  // January 2026 and outside.ics January 2020, so the pass must drop the first and keep the
  // second.
  const auto cached = [&](std::string name, std::string body) {
    cache.calendar_resources[dav_resource_key(collection, collection + name)] =
        CachedResource{collection, collection + name, "\"o\"", std::move(body)};
  };
  cached("inside.ics", event("inside"));
  cached("outside.ics", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:o\nDTSTART:20200110T100000Z\nEND:VEVENT\nEND:VCALENDAR\n");
  // A fixed zone keeps the result independent of the machine's own. locate_zone returns a pointer
  // into the time zone database, so the reference stays valid after this statement.
  const date::time_zone& utc = *date::locate_zone("UTC");
  DavPass pass;
  pass.account_id = "acc";
  pass.user = "marie";
  pass.password = "pw";
  pass.base_url = base_of(server);
  pass.kind = DavKind::calendars;
  pass.period = DavPeriod{std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 20454),
                          std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 20485)};
  // This predicate lets the pass tell an event deleted on the server from one that merely lies
  // outside the queried period.
  pass.occurs_in_period = [&utc](std::string_view body, const DavPeriod& p) { return vevent_occurs_in(body, p, utc); };
  pass.client = fast_options();
  // Copied now because the pass is moved from on the next line, and the period is needed again for
  // the expansion below.
  const DavPeriod period = *pass.period;
  auto outcome = run(pass_task(std::move(pass), cache));
  ASSERT_TRUE(outcome.status.has_value()) << outcome.status.error().message;
  std::vector<std::string> kept;
  for (const auto& [key, resource] : cache.calendar_resources) kept.push_back(resource.resource_url);
  // Sorted so that the comparison does not depend on the order in which the cache keeps its keys.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{collection + "absurd.ics", collection + "outside.ics"}));
  // The window of 5000 days is wider than the thousand occurrences that come back, so it is the
  // expansion's own bound that ends the daily rule, not the end of the window or its COUNT of a
  // billion.
  const auto shown = vevent_expand(absurd, "acc", DavCalendar{}, "u", "e",
                                   DavPeriod{period.start, period.start + std::chrono::hours(24 * 5000)}, utc);
  EXPECT_EQ(shown.size(), 1001u);  // the thousand days of the first rule, the one start of the second
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

// A multiget may leave out a resource that the listing announced, or return one that cannot be
// read. Both count as unread: the calendar gets an error, and what could be read is stored all the
// same.
TEST(DavFaults, AMultigetThatLeavesEventsOutFailsTheCalendarAndKeepsTheOthers) {
  std::vector<std::pair<std::string, std::string>> listed;
  std::vector<std::string> returned;
  for (int i = 0; i < 41; ++i) {
    listed.emplace_back(fmt::format("/cal/a/e{}.ics", i), fmt::format("\"{}\"", i));
    // 41 events are announced. e3 is left out of the first multiget's answer, and e40 comes back
    // in the second with a body that is no calendar, so 41 - 2 = 39 are stored. The two multigets
    // here and the four for 150 cards further down both fit batches of forty.
    if (i != 3 && i != 40) returned.push_back(fmt::format("e{}", i));
  }
  auto script = calendars_walk({"a"});
  script.expect_http(report("/cal/a/"))
      .send(members(listed))
      .expect_http(report("/cal/a/"))
      .send(calendar_data(std::vector<std::string>(returned.begin(), returned.end() - 0), "/cal/a/"))
      .expect_http(report("/cal/a/"))
      .send(answer(multistatus({response_xml("/cal/a/e40.ics", "<c:calendar-data>not a calendar</c:calendar-data>")})));
  auto server = tls_server({script});
  DavCache cache;
  auto outcome = sync(server, DavKind::calendars, cache);
  ASSERT_TRUE(outcome.status.has_value());
  const std::string message = "2 événement(s) annoncé(s) n’ont pas pu être lus ; les autres sont à jour.";
  // The pass puts the calendar's name in front for its list of errors, while the calendar's own
  // error field holds the bare message.
  EXPECT_EQ(outcome.errors, (std::vector<std::string>{"a : " + message}));
  ASSERT_EQ(cache.calendars.size(), 1u);
  EXPECT_EQ(cache.calendars[0].error, message);
  EXPECT_EQ(cache.calendar_resources.size(), 39u);
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

// Both halves refuse the second of three calendars. A 403 concerns that calendar alone, but a 401
// puts the credentials in doubt, so going on to the third would be pointless and the pass ends.
TEST(DavFaults, RefusalsOnTheSecondCalendar) {
  // 403: that calendar alone fails, the third is read.
  {
    auto script = calendars_walk({"a", "b", "c"});
    script.expect_http(report("/cal/a/"))
        .send(members({{"/cal/a/1.ics", "\"1\""}}))
        .expect_http(report("/cal/a/"))
        .send(calendar_data({"1"}, "/cal/a/"))
        .expect_http(report("/cal/b/"))
        .send(test::http_response(403, "Forbidden", {}, ""));
    // A refused query is retried as a listing of the whole calendar, refused the same way.
    Transcript listing;
    // Each refusal ends its connection, hence three transcripts: up to the refused query, the
    // refused listing, and the third calendar.
    listing.expect_http(propfind("/cal/b/", "1")).send(test::http_response(403, "Forbidden", {}, ""));
    Transcript after;
    after.expect_http(report("/cal/c/")).send(members({}));
    auto server = tls_server({script, listing, after});
    DavCache cache;
    auto outcome = sync(server, DavKind::calendars, cache);
    ASSERT_TRUE(outcome.status.has_value());
    EXPECT_EQ(outcome.errors, (std::vector<std::string>{"b : Le serveur DAV a répondu avec le code HTTP 403."}));
    ASSERT_EQ(cache.calendars.size(), 3u);
    EXPECT_EQ(cache.calendars[1].error, "Le serveur DAV a répondu avec le code HTTP 403.");
    EXPECT_EQ(cache.calendars[2].error, std::nullopt);
    // The single event of calendar a is kept even though b failed after it.
    EXPECT_EQ(cache.calendar_resources.size(), 1u);
    EXPECT_TRUE(server.wait_until_done(kDone));
    EXPECT_EQ(server.verdict(), "");
  }
  // 401: the pass ends; what the first calendar stored stays, the list is not replaced.
  {
    auto script = calendars_walk({"a", "b", "c"});
    script.expect_http(report("/cal/a/"))
        .send(members({{"/cal/a/1.ics", "\"1\""}}))
        .expect_http(report("/cal/a/"))
        .send(calendar_data({"1"}, "/cal/a/"))
        .expect_http(report("/cal/b/"))
        .send(test::http_response(401, "Unauthorized", {}, ""));
    // One transcript is enough: after a 401 there is neither a fallback listing of b nor a request
    // for c.
    auto server = tls_server({script});
    DavCache cache;
    // A calendar the server does not list, so that replacing the list too early would show. The
    // list is to be swapped once the pass has gone through, while resources are stored calendar by
    // calendar, which is why the event of a is there afterwards beside the old list.
    cache.calendars.push_back(DavCalendar{"old", "acc", "Ancien", "https://x/", "green", false, false, std::nullopt});
    const auto previous = cache.calendars;
    auto outcome = sync(server, DavKind::calendars, cache);
    ASSERT_FALSE(outcome.status.has_value());
    EXPECT_EQ(outcome.status.error().message, kDavAuthFailed);
    EXPECT_EQ(cache.calendars, previous);
    EXPECT_EQ(cache.calendar_resources.size(), 1u);
    EXPECT_TRUE(server.wait_until_done(kDone));
    EXPECT_EQ(server.verdict(), "");
  }
}

// Cards that the multiget does not deliver are then asked for one by one. That must stay bounded,
// or a large broken book would cost one request per card.
TEST(DavFaults, UnreadableCardsGetAtMostAHundredRequests) {
  std::vector<std::string> responses;
  responses.reserve(150);
  for (int i = 0; i < 150; ++i) {
    responses.push_back(
        response_xml(fmt::format("/book/{}.vcf", i),
                     "<d:getetag>\"x\"</d:getetag><d:getcontenttype>text/vcard</d:getcontenttype><d:resourcetype/>"));
  }
  // Not a card by its content type, so it is counted as ignored and is neither among the 150
  // members nor requested.
  responses.push_back(response_xml("/book/note.txt", "<d:getcontenttype>text/plain</d:getcontenttype>"));
  Transcript script;
  script.expect_http(propfind("/", "0"))
      .send(home_first("a:addressbook-home-set", "/home/"))
      .expect_http(propfind("/home/", "1"))
      .send(answer(multistatus({response_xml("/book/", book_props("Carnet"))})))
      .expect_http(propfind("/book/", "1"))  // the walk looks for nested books
      .send(answer(multistatus({response_xml("/book/", book_props("Carnet"))})))
      .expect_http(propfind("/book/", "1"))
      .send(answer(multistatus(responses)));
  // 150 cards in batches of forty make four multigets: 40, 40, 40 and 30. Each is answered with an
  // href that was not asked for, so every card remains missing while the requests themselves
  // succeed.
  for (int batch = 0; batch < 4; ++batch)
    script.expect_http(report("/book/")).send(answer(multistatus({response_xml("/none", "")})));
  // The first GET goes on the kept connection; each refusal closes the connection it came on.
  const auto get = [](int i) {
    return HttpExpect{
        "GET", fmt::format("/book/{}.vcf", i), {{"Accept", "text/vcard, text/x-vcard, text/directory"}}, std::nullopt};
  };
  script.expect_http(get(0)).send(test::http_response(404, "Not Found", {}, ""));
  std::vector<Transcript> connections{script};
  // Together with the GET above this makes exactly 100, for cards 0 to 99. There is no transcript
  // for a 101st, so asking for card 100 would fail the test.
  for (int i = 1; i < 100; ++i) {
    connections.push_back(Transcript().expect_http(get(i)).send(test::http_response(404, "Not Found", {}, "")));
  }
  auto server = tls_server(connections);
  DavCache cache;
  auto outcome = sync(server, DavKind::address_books, cache);
  ASSERT_TRUE(outcome.status.has_value()) << outcome.status.error().message;
  ASSERT_EQ(cache.address_books.size(), 1u);
  const auto& book = cache.address_books[0];
  EXPECT_EQ(book.member_count, 150u);
  EXPECT_EQ(book.ignored_members, 1u);
  // All 150 count as unreadable, including the last 50 that were not requested singly. Without a
  // single readable card the book gets an error, yet it stays in the list and the pass succeeds.
  EXPECT_EQ(book.unreadable_members, 150u);
  EXPECT_EQ(book.error, "150 fiche(s) annoncée(s) par le serveur, aucune lisible.");
  EXPECT_EQ(outcome.errors,
            (std::vector<std::string>{"Carnet : 150 fiche(s) annoncée(s) par le serveur, aucune lisible."}));
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

// ---- Writes -------------------------------------------------------------------------------

TEST(DavFaults, PutAnswers) {
  struct Case {
    const char* name;
    // No etag means a creation and is sent as If-None-Match: *, which refuses to overwrite an
    // existing resource. An etag means a replacement and is sent as If-Match.
    std::optional<std::string> etag;
    std::pair<std::string, std::string> condition;
    std::string reply;
    std::string result;  // the etag, or the error code and message
  };
  // The etag goes out exactly as stored, even when weak or containing a space. An ETag with bytes
  // outside printable ASCII is treated like a missing one and gives an empty string. A 403 is
  // auth_failed on a write, whereas on a read it is a plain dav_http error.
  const Case cases[] = {
      {"created without ETag", std::nullopt, {"If-None-Match", "*"}, test::http_response(201, "Created", {}, ""), ""},
      {"replaced, etag verbatim",
       "W/\"a b\"",
       {"If-Match", "W/\"a b\""},
       test::http_response(204, "No Content", {{"ETag", "\"n\""}}, ""),
       "\"n\""},
      {"unprintable ETag",
       "\"1\"",
       {"If-Match", "\"1\""},
       test::http_response(204, "No Content", {{"ETag", "\"\xC3\xA9\""}}, ""),
       ""},
      {"412",
       "\"1\"",
       {"If-Match", "\"1\""},
       test::http_response(412, "Precondition Failed", {}, ""),
       "dav_conflict " + std::string(kDavConflict)},
      {"404",
       "\"1\"",
       {"If-Match", "\"1\""},
       test::http_response(404, "Not Found", {}, ""),
       "dav_http Le serveur DAV a refusé l’écriture (HTTP 404)."},
      {"403 on a write",
       "\"1\"",
       {"If-Match", "\"1\""},
       test::http_response(403, "Forbidden", {}, ""),
       "auth_failed " + std::string(kDavAuthFailed)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server =
        tls_server({Transcript()
                        .expect_http(HttpExpect{
                            "PUT", "/cal/e.ics", {c.condition, {"Content-Type", "text/calendar"}}, "BEGIN:VCALENDAR"})
                        .send(c.reply)});
    const auto etag = c.etag;
    auto got = run([&server, etag]() -> asio::awaitable<std::string> {
      DavClient client = client_for(server);
      std::optional<std::string_view> condition;
      // The view points into the captured copy of the etag, which lives in the closure and so
      // remains valid across the co_await.
      if (etag) condition = *etag;
      auto put = co_await dav_put(client, "/cal/e.ics", "text/calendar", condition, "BEGIN:VCALENDAR");
      // Both outcomes become one string, so a single field of the case can hold either the new
      // etag or the error.
      if (put) co_return *put;
      co_return std::string(error_code_name(put.error().code)) + " " + put.error().message;
    }());
    EXPECT_EQ(got, c.result);
    EXPECT_TRUE(server.wait_until_done(kDone));
    EXPECT_EQ(server.verdict(), "");
  }
}

// An empty etag is what a write answered without an ETag leaves behind. Sending it would give a
// condition that means nothing, so the client reports a conflict without connecting. The server
// has no transcript at all.
TEST(DavFaults, AnEmptyEtagIsAConflictAndNothingIsSent) {
  FakeServer server(std::vector<Transcript>{});
  auto got = run([&server]() -> asio::awaitable<std::vector<std::string>> {
    DavClient client = client_for(server);
    std::vector<std::string> out;
    // An empty view is not the same as nullopt: nullopt would ask for a creation, while this
    // stands for a known resource whose etag is unknown.
    auto put = co_await dav_put(client, "/cal/e.ics", "text/calendar", std::string_view(""), "x");
    out.push_back(put ? "sent" : std::string(error_code_name(put.error().code)));
    auto removed = co_await dav_delete(client, "/cal/e.ics", "");
    out.push_back(removed ? "sent" : std::string(error_code_name(removed.error().code)));
    // The etag is a proper one here, so that the refusal comes from the foreign origin and not
    // from the check on empty etags.
    auto foreign = co_await dav_delete(client, "https://elsewhere.example/e.ics", "\"1\"");
    out.push_back(foreign ? "sent" : foreign.error().message);
    co_return out;
  }());
  EXPECT_EQ(got, (std::vector<std::string>{"dav_conflict", "dav_conflict", std::string(kDavOffOrigin)}));
  EXPECT_EQ(server.verdict(), "");
}

// ---- Contact and group writes -------------------------------------------------------------

struct ContactsServer {
  explicit ContactsServer(const FakeServer& server) {
    // The book's URL is built from the server's base, so the server has to exist before the world
    // is filled. The cache is seeded last, once the book and its three resources are in it.
    account = world.add_account("acc", "marie", "pw", base_of(server));
    book.id = "book";
    book.account_id = "acc";
    book.name = "Contacts";
    book.url = base_of(server) + "book/";
    DavCache cache;
    cache.address_books = {book};
    add(cache, "a", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:a\r\nFN:Ann\r\nEMAIL:ann@example.org\r\nEND:VCARD\r\n");
    add(cache, "b", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:b\r\nFN:Bob\r\nEMAIL:bob@example.org\r\nEND:VCARD\r\n");
    add(cache, "g", vcard_group_write("g1", "Amis", {"a", "b"}));
    world.seed("acc", cache);
  }

  void add(DavCache& cache, std::string name, std::string body) {
    const std::string url = book.url + name + ".vcf";
    // Every resource starts with the etag "1", which the scripts then expect in If-Match.
    cache.contact_resources[dav_resource_key(book.url, url)] = CachedResource{book.url, url, "\"1\"", std::move(body)};
  }

  std::string url(std::string_view name) const { return book.url + std::string(name) + ".vcf"; }

  // Always rewrites the seeded group g with its cached etag, so the write is a replacement.
  // Members are given as card UIDs, not as addresses.
  Result<DavContactGroup> save_group(std::string name, std::vector<std::string> members) {
    auto ctx = world.context(fast_options());
    DavGroupWrite group{book.id, url("g"), "\"1\"", std::move(name), std::move(members)};
    return run(dav_group_save(ctx, "acc", std::move(group)));
  }

  testing::ContactsWorld world;
  AccountConfig account;
  DavAddressBook book;
};

std::string card_data(std::string_view href, std::string_view etag, std::string_view card) {
  return answer(multistatus(
      {response_xml(href, fmt::format("<d:getetag>{}</d:getetag><a:address-data>{}</a:address-data>", etag, card))}));
}

// The body is compared with the full vCard text, so this expectation also checks how the name and
// the members were written, besides the condition and the content type.
HttpExpect group_put(std::string body) {
  return HttpExpect{
      "PUT", "/book/g.vcf", {{"If-Match", "\"1\""}, {"Content-Type", "text/vcard; charset=utf-8"}}, std::move(body)};
}

// A server can accept a PUT and still store something else. The group is therefore read back and
// compared before the cache changes. The first card has lost both its KIND and a member, and the
// reason given is the KIND, so that is reported first.
TEST(DavFaults, AGroupThatComesBackOtherwiseIsNotRecorded) {
  struct Case {
    const char* name;
    std::string card;  // as the server answers the multiget
    std::string reason;
  };
  const Case cases[] = {
      {"KIND dropped", "BEGIN:VCARD\nVERSION:4.0\nUID:g1\nFN:Amis\nMEMBER:urn:uuid:a\nEND:VCARD\n",
       "nature de groupe perdue"},
      {"a MEMBER dropped", "BEGIN:VCARD\nVERSION:4.0\nUID:g1\nKIND:group\nFN:Amis\nMEMBER:urn:uuid:a\nEND:VCARD\n",
       "membres différents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The answer to a PUT is not read, so its connection is not used again.
    Transcript put;
    put.expect_http(group_put(vcard_group_write("g1", "Amis", {"a", "b"})))
        .send(test::http_response(204, "No Content", {{"ETag", "\"2\""}}, ""));
    Transcript read_back;
    read_back.expect_http(HttpExpect{"GET", "/book/g.vcf", {}, std::nullopt})
        .send(test::http_response(200, "OK", {{"ETag", "\"2\""}}, c.card));
    auto server = tls_server({put, read_back});
    ContactsServer contacts(server);
    const DavCache before = contacts.world.cache("acc");
    // The name is trimmed, and of the four members "a", " b", "a" and the empty one, a and b
    // remain. That is the body the PUT above expects.
    auto saved = contacts.save_group(" Amis ", {"a", " b", "a", ""});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().code, code::dav_group_unverified);
    EXPECT_EQ(saved.error().message,
              "Relecture du groupe non conforme (" + c.reason + ") : il n’est pas marqué comme synchronisé.");
    // The server did take the write, but the cache keeps the old group and its etag "1", since
    // what the server now holds is not what was asked for.
    EXPECT_EQ(contacts.world.cache("acc"), before);
    EXPECT_TRUE(server.wait_until_done(kDone));
    EXPECT_EQ(server.verdict(), "");
  }
}

// Some servers choose their own file name on a PUT. The group must then be looked for in the book
// and the cache entry moved to the URL found, or later writes would go to a resource that does not
// exist.
TEST(DavFaults, AGroupStoredUnderAnotherNameIsFoundInTheBookAndMovesInTheCache) {
  const std::string kept =
      "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:g1\r\nKIND:group\r\nFN:Amis\r\nMEMBER:urn:uuid:b\r\nEND:VCARD\r\n";
  Transcript put;
  put.expect_http(group_put(vcard_group_write("g1", "Amis", {"b"}))).send(test::http_response(201, "Created", {}, ""));
  // Not at the URL written: the whole book is listed and fetched.
  Transcript gone;
  gone.expect_http(HttpExpect{"GET", "/book/g.vcf", {}, std::nullopt})
      .send(test::http_response(404, "Not Found", {}, ""));
  Transcript script;
  // a and b are listed with the etag "1" they have in the cache. elsewhere.vcf is new, and its
  // card carries the UID g1 that was written, along with the same name and member.
  script.expect_http(propfind("/book/", "1"))
      .send(members({{"/book/a.vcf", "\"1\""}, {"/book/b.vcf", "\"1\""}, {"/book/elsewhere.vcf", "\"9\""}}))
      .expect_http(report("/book/"))
      .send(card_data("/book/elsewhere.vcf", "\"9\"", kept));
  auto server = tls_server({put, gone, script});
  ContactsServer contacts(server);
  auto saved = contacts.save_group("Amis", {"b"});
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->resource_id, contacts.url("elsewhere"));
  EXPECT_EQ(saved->etag, "\"9\"");
  // The caller gave the UID b and gets Bob's address back: members are resolved through the cards
  // in the cache.
  EXPECT_EQ(saved->members, (std::vector<std::string>{"bob@example.org"}));
  const DavCache cache = contacts.world.cache("acc");
  // The old key must go as well, otherwise the group would appear twice in the book.
  EXPECT_EQ(cache.contact_resources.count(dav_resource_key(contacts.book.url, contacts.url("g"))), 0u);
  const CachedResource& moved =
      cache.contact_resources.at(dav_resource_key(contacts.book.url, contacts.url("elsewhere")));
  EXPECT_EQ(moved.resource_url, contacts.url("elsewhere"));
  EXPECT_EQ(moved.etag, "\"9\"");
  EXPECT_EQ(unfold_lines(moved.body), unfold_lines(kept));  // the XML reader's line ends
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

TEST(DavFaults, ContactWriteAnswers) {
  struct Case {
    const char* name;
    std::string method;
    std::string reply;
    std::string result;  // the cached etag afterwards, or the error
  };
  // A 201 without an ETag is a success that leaves an empty etag in the cache, and dav_put and
  // dav_delete turn an empty etag into a conflict. A DELETE answered with 404 is an error, not
  // taken as already done.
  const Case cases[] = {
      {"201 without ETag", "PUT", test::http_response(201, "Created", {}, ""), "etag "},
      {"412", "PUT", test::http_response(412, "Precondition Failed", {}, ""),
       "dav_conflict " + std::string(kDavConflict)},
      {"DELETE 404", "DELETE", test::http_response(404, "Not Found", {}, ""),
       "dav_http Le serveur DAV a refusé la suppression (HTTP 404)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server =
        tls_server({Transcript()
                        .expect_http(HttpExpect{c.method, "/book/a.vcf", {{"If-Match", "\"1\""}}, std::nullopt})
                        .send(c.reply)});
    ContactsServer contacts(server);
    const DavCache before = contacts.world.cache("acc");
    auto ctx = contacts.world.context(fast_options());
    Status done;
    if (c.method == "PUT") {
      DavContactWrite change;
      change.address_book_id = "book";
      change.resource_id = contacts.url("a");
      change.etag = "\"1\"";
      change.display_name = "Ann";
      change.note = "nouvelle";
      done = run(dav_contact_save(ctx, "acc", std::move(change)));
    } else {
      done = run(dav_contact_delete(ctx, "acc", "book", contacts.url("a"), "\"1\""));
    }
    const DavCache after = contacts.world.cache("acc");
    if (done) {
      const auto& stored = after.contact_resources.at(dav_resource_key(contacts.book.url, contacts.url("a")));
      EXPECT_EQ("etag " + stored.etag, c.result);
      // The cached body holds the new note although the script has no read after the PUT: for a
      // contact, unlike a group, the text sent is what gets stored.
      EXPECT_NE(stored.body.find("NOTE:nouvelle"), std::string::npos);
    } else {
      EXPECT_EQ(std::string(error_code_name(done.error().code)) + " " + done.error().message, c.result);
      // On a refusal the cache stays exactly as it was. After the DELETE answered with 404, the
      // card is therefore still in it.
      EXPECT_EQ(after, before);
    }
    EXPECT_TRUE(server.wait_until_done(kDone));
    EXPECT_EQ(server.verdict(), "");
  }
}

// The walk first opens each book to look for nested ones, then the pass lists each book again for
// its cards. It is this second listing of Bureau that is refused. Perso returns just its own
// entry, so there is nothing to fetch and no REPORT follows.
TEST(DavFaults, ARefreshWithAFailedBookKeepsItsIntervalAndTheLastSyncedAt) {
  Transcript script;
  script.expect_http(propfind("/", "0"))
      .send(home_first("a:addressbook-home-set", "/home/"))
      .expect_http(propfind("/home/", "1"))
      .send(answer(multistatus(
          {response_xml("/home/ok/", book_props("Perso")), response_xml("/home/bad/", book_props("Bureau"))})))
      .expect_http(propfind("/home/ok/", "1"))
      .send(answer(multistatus({response_xml("/home/ok/", book_props("Perso"))})))
      .expect_http(propfind("/home/bad/", "1"))
      .send(answer(multistatus({response_xml("/home/bad/", book_props("Bureau"))})))
      .expect_http(propfind("/home/ok/", "1"))
      .send(answer(multistatus({response_xml("/home/ok/", book_props("Perso"))})))
      .expect_http(propfind("/home/bad/", "1"))
      .send(test::http_response(403, "Forbidden", {}, ""));
  auto server = tls_server({script});
  testing::ContactsWorld world;
  world.add_account("acc", "marie", "pw", base_of(server));
  DavCache before;
  // A fixed past time, so that any update of synced_at by the partial pass would show.
  before.synced_at = "2026-01-01T00:00:00+00:00";
  world.seed("acc", before);
  auto ctx = world.context(fast_options());

  auto partial = run(contacts_refresh(ctx, "acc"));
  ASSERT_TRUE(partial) << partial.error().message;
  EXPECT_TRUE(partial->refreshed);
  // A book that fails does not fail the refresh: the call succeeds, counts as refreshed and
  // carries the error. synced_at does not move, because it stands for a pass in which everything
  // could be read.
  EXPECT_EQ(partial->errors, (std::vector<std::string>{"Bureau : Le serveur DAV a répondu avec le code HTTP 403."}));
  EXPECT_EQ(partial->synced_at, before.synced_at);
  EXPECT_EQ(partial->address_books.size(), 2u);
  EXPECT_EQ(world.cache("acc").address_books.size(), 2u);
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");

  // The pass ended: the interval holds, and the next call asks nothing of the server.
  world.now += std::chrono::seconds(899);
  // 899 seconds later the call is still within the interval, although the last pass had an error.
  // The script is used up, so the answer has to come from the cache.
  auto cached = run(contacts_refresh(ctx, "acc"));
  ASSERT_TRUE(cached);
  EXPECT_FALSE(cached->refreshed);
  // The errors belong to the refresh that met them and are not repeated with a cached answer.
  EXPECT_TRUE(cached->errors.empty());
  EXPECT_EQ(server.verdict(), "");
}

}  // namespace
}  // namespace mervok::dav
