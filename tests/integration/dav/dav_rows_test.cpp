// The calendar commands on a real Engine against Radicale: the snapshot of an account without
// a cache, synchronisation and what it shows, a refused CalDAV login beside a working CardDAV
// pass, and the event writes with their guards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/fake_host.hpp"
#include "dav_test_support.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "engine/dav/content_lines.hpp"
#include "engine/dav/vevent_write.hpp"
#include "fake/fake_server.hpp"
#include "tls/test_certificate_authority.hpp"
#include "util/temp_dir.hpp"

namespace mervok::dav::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Built on first use and shared by the whole program. The trust given to the Engine and the
// certificates of the fake servers must come from this one instance, or the TLS handshakes would
// fail.
const test_tls::TestCertificateAuthority& authority() {
  static const test_tls::TestCertificateAuthority instance;
  return instance;
}

// March 2025 in Paris, written in UTC: midnight on 1 March is 23:00Z the day before (+01:00),
// midnight on 1 April is 22:00Z the day before (+02:00). The change to summer time on the 30th
// falls inside the period.
constexpr std::string_view kMarchStart = "2025-02-28T23:00:00.000Z";
constexpr std::string_view kMarchEnd = "2025-03-31T22:00:00.000Z";

// Each test has its own Radicale user and folder. Commands go through the command table with JSON
// arguments, and account() can be called again in the middle of a test to point the same folder,
// with its cache, at other servers.
class DavRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The local zone of every occurrence; read once by the program.
    setenv("TZ", "Europe/Paris", 1);
    // Both bases start on Radicale; a test that needs a scripted server calls account() again with
    // that server's address.
    account(server.base(), server.base());
  }

  // Writes the account (CalDAV and CardDAV bases) and builds a fresh Engine over the folder.
  void account(const std::string& caldav, const std::string& carddav) {
    // The host was built on *engine, so it goes first. Both are gone before the account file is
    // rewritten, and the new Engine starts from the new file.
    host.reset();
    engine.reset();
    AccountConfig a;
    a.id = "acc-1";
    a.display_name = server.user().name;
    a.email = server.user().name + "@example.org";
    a.imap = ImapSettings{"127.0.0.1", 993, ConnectionSecurity::tls, server.user().name};
    a.caldav = DavSettings{true, caldav};
    a.carddav = DavSettings{true, carddav};
    ASSERT_TRUE(accounts_write(dir.path() / "accounts.json", {a}));
    runtime::TlsTrust trust;
    // Two roots are trusted: the one of the run's peers and the one that signs the fake servers.
    // One Engine can then talk to Radicale and to a fake at the same time.
    trust.anchor_files.push_back(test::test_peers().ca_file());
    trust.anchors_pem.push_back(authority().certificate_pem());
    auto tls = runtime::TlsConfig::create(trust);
    ASSERT_TRUE(tls);
    // The store lives in memory and is new for each Engine, so the password has to be put again
    // here, under the account's id.
    auto keychain = std::make_shared<MemoryCredentialStore>();
    keychain->put(a.id, server.user().password);
    engine.emplace(engine_paths(dir.path()), keychain, *tls);
    host.emplace(rt, *engine);
  }

  // Turns the asynchronous reply into a return value: the callback fulfils the promise and get()
  // blocks the test's thread until then. The promise is captured by reference, which holds because
  // this frame waits for the reply. A second reply to the same call would make set_value throw.
  std::pair<bool, boost::json::value> call(std::string name, boost::json::value args) {
    std::promise<CommandReply> replied;
    auto reply = replied.get_future();
    CommandCall c{std::move(name), std::move(args), "main", [&](CommandReply r) { replied.set_value(std::move(r)); }};
    EXPECT_TRUE(table->dispatch(*host, c));
    CommandReply r = reply.get();
    return {r.ok, r.value};
  }

  // The default bounds are those synced() sends, so the two snapshots cover the same period and
  // can be compared as a whole.
  boost::json::value cached(std::string_view start = kMarchStart, std::string_view end = kMarchEnd) {
    auto [ok, value] = call("dav_cached", boost::json::object{{"accountId", "acc-1"}, {"start", start}, {"end", end}});
    EXPECT_TRUE(ok) << value;
    return value;
  }

  // A pass that fails still leaves the command itself successful: its message is in the snapshot's
  // "errors", so tests about refused logins use this helper too.
  boost::json::value synced(bool calendars = true, bool contacts = true) {
    auto [ok, value] = call("dav_sync", boost::json::object{{"accountId", "acc-1"},
                                                            {"start", kMarchStart},
                                                            {"end", kMarchEnd},
                                                            {"syncCalendars", calendars},
                                                            {"syncContacts", contacts}});
    EXPECT_TRUE(ok) << value;
    return value;
  }

  // Keeps the order of the snapshot, so a single comparison checks order and content. An entry
  // reads "2025-03-10T09:00 Atelier": local start, space, title.
  static std::vector<std::string> titles(const boost::json::value& snapshot) {
    std::vector<std::string> out;
    for (const auto& e : snapshot.at("events").as_array()) {
      out.push_back(std::string(e.at("occurrenceStart").as_string()) + " " + std::string(e.at("title").as_string()));
    }
    return out;
  }

  Radicale server{test::test_peers().claim_user()};
  runtime::Runtime rt{runtime::Runtime::Options{2, 2}};
  util_test::TempDir dir;
  // Optional so that account() can destroy and rebuild it. Declared after rt and dir and before
  // host, so at the end of a test the host goes first, then the Engine, then the folder and the
  // runtime.
  std::optional<Engine> engine;
  std::optional<mervok::testing::RuntimeHost> host;
  std::unique_ptr<CommandTable> table = command_table_build();
};

TEST_F(DavRowsTest, WithoutACacheTheSnapshotIsEmpty) {
  // Compares the serialised text, which also fixes the order of the keys and the null syncedAt.
  EXPECT_EQ(boost::json::serialize(cached()),
            R"({"calendars":[],"events":[],"addressBooks":[],"contacts":[],"groups":[],"errors":[],)"
            R"("syncedAt":null,"ignored":[]})");
  struct Case {
    std::string account;
    std::string start;
    std::string end;
    std::string code;
    std::string message;
  };
  // One fault per row: an unknown account with a good period, a start that is a date without a
  // time, and an end without "Z" or an offset.
  const Case refused[] = {
      {"nobody", std::string(kMarchStart), std::string(kMarchEnd), "not_found", "Compte introuvable."},
      {"acc-1", "2025-03-01", std::string(kMarchEnd), "invalid_configuration",
       "La période de synchronisation est invalide."},
      {"acc-1", std::string(kMarchStart), "2025-03-31T22:00:00", "invalid_configuration",
       "La période de synchronisation est invalide."},
  };
  for (const Case& c : refused) {
    auto [ok, value] =
        call("dav_cached", boost::json::object{{"accountId", c.account}, {"start", c.start}, {"end", c.end}});
    EXPECT_FALSE(ok);
    // The whole value is compared, so an error carries a code and a message and no further field.
    EXPECT_EQ(value, (boost::json::value(boost::json::object{{"code", c.code}, {"message", c.message}})));
  }
  // A space for the "T", an offset and a leap second are read.
  EXPECT_EQ(cached("2025-03-01 00:00:00+01:00", "2025-03-31T23:59:60Z").at("events").as_array().size(), 0u);
}

TEST_F(DavRowsTest, SyncShowsTheServersEventsAndForgetsDeletedOnes) {
  server.put_event("calendar", "r1", "Réunion", "20250310T080000Z");
  server.put_event("calendar", "r2", "Atelier", "20250310T080000Z");
  // 10 April is past the end of the period, so this event must be missing from the titles below.
  server.put_event("calendar", "late", "Avril", "20250410T080000Z");
  server.put_card("c1", "Ann");

  auto snapshot = synced();
  EXPECT_EQ(snapshot.at("errors").as_array().size(), 0u) << snapshot.at("errors");
  EXPECT_TRUE(snapshot.at("syncedAt").is_string());
  // 08:00Z is 09:00 in Paris before the change of hour. Both events start together and were put in
  // the other order, so the expected order here comes from the titles.
  EXPECT_EQ(titles(snapshot), (std::vector<std::string>{"2025-03-10T09:00 Atelier", "2025-03-10T09:00 Réunion"}));
  std::vector<std::string> keys;
  // Equality of two boost::json objects ignores the order of their keys, so the order is checked
  // through this separate list.
  for (const auto& entry : snapshot.as_object()) keys.emplace_back(entry.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"calendars", "events", "addressBooks", "contacts", "groups", "errors",
                                            "syncedAt", "ignored"}));
  ASSERT_EQ(snapshot.at("contacts").as_array().size(), 1u);
  EXPECT_EQ(snapshot.at("contacts").as_array()[0].at("displayName").as_string(), "Ann");
  const auto& event = snapshot.at("events").as_array()[1];
  // boost::json can hold an integer as signed or unsigned; either is accepted, a string or a
  // floating point number is not.
  EXPECT_TRUE(event.at("id").is_uint64() || event.at("id").is_int64());
  EXPECT_EQ(event.at("calendarName").as_string(), "Calendrier");
  // Equal down to syncedAt: what the synchronisation answered is what a later read of the cache
  // answers.
  EXPECT_EQ(cached(), snapshot);

  // Deleted with a direct request, so the client can learn of it in its next pass and in no other
  // way.
  server.remove("/" + server.user().name + "/calendar/r1.ics");
  EXPECT_EQ(titles(synced()), (std::vector<std::string>{"2025-03-10T09:00 Atelier"}));

  // Neither pass wanted: no server, no password, a new syncedAt.
  const auto before = cached().at("syncedAt");
  EXPECT_NE(synced(false, false).at("syncedAt"), before);

  // Start and end are both well formed but equal: an empty period is refused like a malformed one.
  auto [ok, value] = call("dav_sync", boost::json::object{{"accountId", "acc-1"},
                                                          {"start", kMarchStart},
                                                          {"end", kMarchStart},
                                                          {"syncCalendars", true},
                                                          {"syncContacts", true}});
  EXPECT_FALSE(ok);
  EXPECT_EQ(value.at("message").as_string(), "La période de synchronisation est invalide.");
}

TEST_F(DavRowsTest, ARefusedCalendarLoginStillRunsTheContactsPass) {
  server.put_event("calendar", "r1", "Réunion", "20250310T080000Z");
  server.put_card("c1", "Ann");
  const auto first = synced();
  // Without one event shown beforehand, the later check that the titles are unchanged would prove
  // nothing.
  ASSERT_EQ(titles(first).size(), 1u);

  // The calendars now answer 401 to everything; the contacts are still on Radicale.
  test::FakeServer refusing(
      {test::Transcript()
           .expect_http(test::HttpExpect{"PROPFIND", "/", {{"Depth", "0"}}, std::nullopt})
           .send(test::http_response(401, "Unauthorized", {}, ""))},
      std::make_shared<boost::asio::ssl::context>(test_tls::make_server_context(authority().issue_localhost())),
      test::FakeTls::implicit);
  // The fake comes first because its port is part of the address written here. The Engine is
  // rebuilt but the folder keeps its cache, which is where the events compared below come from.
  account("https://127.0.0.1:" + std::to_string(refusing.port()) + "/", server.base());
  // Added after the first pass: a second contact in the snapshot proves that the contacts pass
  // reached the server.
  server.put_card("c2", "Bob");

  const auto snapshot = synced();
  EXPECT_THAT(snapshot.at("errors").as_array(), Contains(boost::json::value(std::string(kDavAuthFailed))));
  // The contacts are new but the date is not: with the calendar pass refused, syncedAt stays at
  // the last complete synchronisation.
  EXPECT_EQ(snapshot.at("syncedAt"), first.at("syncedAt"));
  EXPECT_EQ(titles(snapshot), titles(first));
  EXPECT_EQ(snapshot.at("contacts").as_array().size(), 2u);
}

// Builds the "event" argument of dav_event_save from an occurrence of a snapshot. resourceId and
// etag name the stored version being edited; start and end are the times to write, while
// occurrenceStart says which occurrence is meant. Tests change title, start or end and leave
// occurrenceStart, so the command can tell the old time from the new one.
boost::json::object event_of(const boost::json::value& occurrence) {
  const auto& o = occurrence.as_object();
  return boost::json::object{{"calendarId", o.at("calendarId")},
                             {"resourceId", o.at("resourceId")},
                             {"etag", o.at("etag")},
                             {"uid", o.at("uid")},
                             {"title", o.at("title")},
                             {"start", o.at("occurrenceStart")},
                             {"end", o.at("occurrenceEnd")},
                             {"timeZone", "Europe/Paris"},
                             {"location", o.at("location")},
                             {"memo", o.at("memo")},
                             {"occurrenceStart", o.at("occurrenceStart")}};
}

TEST_F(DavRowsTest, AWriteAnsweredWithoutAnEtagIsShownAndNeverOverwrittenBlindly) {
  const std::string stored =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:u1\r\nDTSTART:20250310T080000Z\r\n"
      "DTEND:20250310T090000Z\r\nSUMMARY:Avant\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  std::string expected = stored;
  // The 5 bytes of "Avant" become the 6 of "Après" and nothing else moves: the body of the PUT
  // must be the stored text with this one value changed.
  expected.replace(expected.find("Avant"), 5, "Après");
  // The script holds a single exchange, a PUT conditional on the cached etag. The 201 that answers
  // it carries no ETag header, which is the case under test.
  test::FakeServer fake(
      {test::Transcript()
           .expect_http(test::HttpExpect{"PUT", "/cal/a/1.ics", {{"If-Match", "\"1\""}}, expected})
           .send(test::http_response(201, "Created", {}, ""))},
      std::make_shared<boost::asio::ssl::context>(test_tls::make_server_context(authority().issue_localhost())),
      test::FakeTls::implicit);
  const std::string base = "https://127.0.0.1:" + std::to_string(fake.port()) + "/";
  account(base, base);
  DavCache cache;
  cache.calendars.push_back(
      DavCalendar{"cal", "acc-1", "Agenda", base + "cal/a/", "green", false, false, std::nullopt});
  // The cache is filled by hand, so no discovery request is needed, which the fake's script would
  // not answer. The etag here is the one that If-Match must repeat.
  cache.calendar_resources[dav_resource_key(base + "cal/a/", base + "cal/a/1.ics")] =
      CachedResource{base + "cal/a/", base + "cal/a/1.ics", "\"1\"", stored};
  ASSERT_TRUE(dav_cache_save(engine_paths(dir.path()).dav_dir, "acc-1", cache));

  boost::json::object event = event_of(cached().at("events").as_array()[0]);
  event["title"] = "Après";
  auto [ok, value] = call("dav_event_save", boost::json::object{{"accountId", "acc-1"}, {"event", event}});
  ASSERT_TRUE(ok) << value;
  // The verdict is read after the script has ended, so it covers the whole exchange.
  EXPECT_TRUE(fake.wait_until_done(std::chrono::seconds(10)));
  EXPECT_EQ(fake.verdict(), "");
  const auto shown = cached().at("events").as_array()[0];
  EXPECT_EQ(shown.at("title").as_string(), "Après");
  // The old etag "1" must not survive the write: it names a version that the server has just
  // replaced.
  EXPECT_EQ(shown.at("etag").as_string(), "");

  // Without an etag the server could not check the version: refused, nothing sent.
  event = event_of(shown);
  // The title differs again, so the refusal below cannot be explained by an edit without changes.
  event["title"] = "Encore";
  auto [again, error] = call("dav_event_save", boost::json::object{{"accountId", "acc-1"}, {"event", event}});
  EXPECT_FALSE(again);
  EXPECT_EQ(error.at("code").as_string(), "dav_conflict");
}

// Defines the TZID that the series below refers to: +0200 from the last Sunday of March, +0100
// from the last Sunday of October.
const std::string kParis =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Paris\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "TZNAME:CEST\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

TEST_F(DavRowsTest, WrittenEventsReadBackAndStaleEtagsSendNothing) {
  const auto first = synced();
  ASSERT_EQ(first.at("calendars").as_array().size(), 1u);
  const std::string calendar_id(first.at("calendars").as_array()[0].at("id").as_string());
  // No resourceId and no etag: this is a new event. The title has a comma, a semicolon and a
  // backslash and the memo a line break, all of which iCalendar text must escape. The uid sent is
  // not kept, as the check on its ending shows further down.
  boost::json::object event{{"calendarId", calendar_id},   {"title", "Revue, budget; 2\\3"},
                            {"start", "2025-03-10T09:00"}, {"end", "2025-03-10T10:00"},
                            {"timeZone", "Europe/Paris"},  {"location", "Salle 2"},
                            {"memo", "Ligne 1\nLigne 2"},  {"uid", "ignored"}};
  auto [ok, value] = call("dav_event_save", boost::json::object{{"accountId", "acc-1"}, {"event", event}});
  ASSERT_TRUE(ok) << value;
  // The reply does not say where the event went; the test finds its resource through the cached
  // snapshot.
  EXPECT_TRUE(value.is_null());

  // Shown before any synchronisation, then read back from the server with the same fields.
  const auto before = cached();
  ASSERT_EQ(before.at("events").as_array().size(), 1u);
  const auto& shown = before.at("events").as_array()[0];
  EXPECT_EQ(shown.at("title").as_string(), "Revue, budget; 2\\3");
  EXPECT_THAT(std::string(shown.at("uid").as_string()), ::testing::EndsWith("@mervok-desktop"));
  const std::string resource(shown.at("resourceId").as_string());
  // The resource is named after the uid: the calendar's URL, then the uid, then ".ics".
  EXPECT_EQ(resource, std::string(first.at("calendars").as_array()[0].at("url").as_string()) +
                          std::string(shown.at("uid").as_string()) + ".ics");
  const auto stored = server.request("GET", resource.substr(resource.find('/', 8)), "");
  ASSERT_EQ(stored.status, 200u);
  // Sent as 09:00 to 10:00 in Paris, stored as 08:00Z to 09:00Z. The unfolded text ends its lines
  // with a bare line feed, hence no carriage return here.
  EXPECT_THAT(unfold_lines(stored.body), HasSubstr("DTSTART:20250310T080000Z\nDTEND:20250310T090000Z\n"));
  const auto after = synced();
  ASSERT_EQ(after.at("events").as_array().size(), 1u);
  // The id is in the list: it must be the same before and after the event comes back from the
  // server, or a view holding it would lose the event.
  for (std::string_view key : {"title", "location", "memo", "occurrenceStart", "occurrenceEnd", "uid", "id"}) {
    EXPECT_EQ(after.at("events").as_array()[0].at(key), shown.at(key)) << key;
  }

  struct Case {
    std::string start;
    std::string end;
    std::string message;
  };
  // On 30 March the clocks go from 02:00 to 03:00, so 02:30 does not exist; on 26 October 02:30
  // comes twice. The other bound of each row is valid, which ties the message to the start or to
  // the end. The last row has an end equal to its start.
  const Case refused[] = {
      {"2025-03-30T02:30", "2025-03-30T04:00",
       "Le début tombe dans une heure inexistante ou ambiguë du fait du changement d’heure."},
      {"2025-10-26T01:00", "2025-10-26T02:30",
       "La fin tombe dans une heure inexistante ou ambiguë du fait du changement d’heure."},
      {"2025-03-10T10:00", "2025-03-10T10:00", "La fin de l’événement doit être postérieure à son début."},
  };
  for (const Case& c : refused) {
    // A copy for each row: the event saved above is otherwise valid, so the times are the one
    // reason for a refusal.
    boost::json::object e = event;
    e["start"] = c.start;
    e["end"] = c.end;
    auto [refused_ok, error] = call("dav_event_save", boost::json::object{{"accountId", "acc-1"}, {"event", e}});
    EXPECT_FALSE(refused_ok);
    EXPECT_EQ(error.at("message").as_string(), c.message);
  }

  // A stale etag: refused before anything is sent, for an edit and for a deletion.
  boost::json::object stale = event_of(after.at("events").as_array()[0]);
  stale["etag"] = "\"old\"";
  stale["title"] = "Changé";
  auto [edit_ok, edit_error] = call("dav_event_save", boost::json::object{{"accountId", "acc-1"}, {"event", stale}});
  EXPECT_FALSE(edit_ok);
  EXPECT_EQ(edit_error.at("code").as_string(), "dav_conflict");
  const boost::json::object removal{
      {"accountId", "acc-1"}, {"calendarId", calendar_id}, {"resourceId", resource}, {"etag", "\"old\""}};
  auto [delete_ok, delete_error] = call("dav_event_delete", removal);
  EXPECT_FALSE(delete_ok);
  EXPECT_EQ(delete_error.at("code").as_string(), "dav_conflict");
  // The body is compared with the first GET, so neither the edit nor the deletion has touched the
  // resource.
  EXPECT_EQ(server.request("GET", resource.substr(resource.find('/', 8)), "").body, stored.body);

  boost::json::object current = removal;
  // The same request as the refused one, now with the etag of the last synchronisation.
  current["etag"] = after.at("events").as_array()[0].at("etag");
  auto [deleted, nothing] = call("dav_event_delete", current);
  EXPECT_TRUE(deleted) << nothing;
  // The cache has dropped the event already, with no synchronisation in between.
  EXPECT_EQ(cached().at("events").as_array().size(), 0u);
  EXPECT_EQ(server.request("GET", resource.substr(resource.find('/', 8)), "").status, 404u);
}

TEST_F(DavRowsTest, EditingOneOccurrenceOfASeriesKeepsOrMovesTheSeries) {
  const std::string path = "/" + server.user().name + "/calendar/serie.ics";
  // Ten weekly meetings from Monday 3 March at 09:00. The 17th is excluded and the one of the 24th
  // is overridden: it takes place on Tuesday the 25th at 14:00 under its own title. March
  // therefore shows the 3rd, the 10th, the 25th and the 31st; the rest of the ten fall in April
  // and May.
  const std::string series =
      "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + kParis +
      "BEGIN:VEVENT\r\nUID:serie\r\nDTSTAMP:20250101T000000Z\r\nDTSTART;TZID=Europe/Paris:20250303T090000\r\n"
      "DTEND;TZID=Europe/Paris:20250303T100000\r\nRRULE:FREQ=WEEKLY;COUNT=10\r\n"
      "EXDATE;TZID=Europe/Paris:20250317T090000\r\nSUMMARY:Point\r\n"
      "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Rappel\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n"
      "BEGIN:VEVENT\r\nUID:serie\r\nDTSTAMP:20250101T000000Z\r\nRECURRENCE-ID;TZID=Europe/Paris:20250324T090000\r\n"
      "DTSTART;TZID=Europe/Paris:20250325T140000\r\nDTEND;TZID=Europe/Paris:20250325T150000\r\n"
      "SUMMARY:Point déplacé\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  auto put = server.request("PUT", path, series, {{"Content-Type", "text/calendar; charset=utf-8"}});
  ASSERT_TRUE(put.status == 201u || put.status == 204u) << put.body;

  auto snapshot = synced();
  // The 31st comes after the change to summer time and still reads 09:00: the series repeats in
  // local time.
  EXPECT_EQ(titles(snapshot), (std::vector<std::string>{"2025-03-03T09:00 Point", "2025-03-10T09:00 Point",
                                                        "2025-03-25T14:00 Point déplacé", "2025-03-31T09:00 Point"}));
  // The alarm inside the event has a DESCRIPTION of its own, "Rappel", which must not be taken for
  // the event's memo.
  for (const auto& e : snapshot.at("events").as_array()) EXPECT_EQ(e.at("memo").as_string(), "");
  // Asks the server again at each call. Unfolding matters because a long line may be stored in two
  // pieces, where a search for the whole text would fail.
  const auto on_server = [&] { return unfold_lines(server.request("GET", path, "").body); };

  // Retitling the occurrence of the 10th: the series' lines stay as they were.
  boost::json::object retitle = event_of(snapshot.at("events").as_array()[1]);
  // The title is edited through one occurrence but belongs to the series: the later snapshots show
  // it on the 3rd, the 10th and the 31st, while the override keeps "Point déplacé".
  retitle["title"] = "Point d’équipe";
  auto [ok, value] = call("dav_event_save", boost::json::object{{"accountId", "acc-1"}, {"event", retitle}});
  ASSERT_TRUE(ok) << value;
  std::string text = on_server();
  for (std::string_view kept :
       {"DTSTART;TZID=Europe/Paris:20250303T090000", "RRULE:FREQ=WEEKLY;COUNT=10",
        "EXDATE;TZID=Europe/Paris:20250317T090000", "RECURRENCE-ID;TZID=Europe/Paris:20250324T090000",
        "DESCRIPTION:Rappel", "SUMMARY:Point déplacé", "SUMMARY:Point d’équipe"}) {
    EXPECT_THAT(text, HasSubstr(kept));
  }
  // The next edit starts from a new snapshot, so that it carries the etag of the version just
  // written.
  snapshot = synced();

  // From 09:00 to 10:00: every occurrence, the exception and the override's id move.
  boost::json::object later = event_of(snapshot.at("events").as_array()[1]);
  // occurrenceStart still says 09:00 while start now says 10:00; this difference of one hour is
  // what the whole series takes.
  later["start"] = "2025-03-10T10:00";
  later["end"] = "2025-03-10T11:00";
  auto [moved, moved_value] = call("dav_event_save", boost::json::object{{"accountId", "acc-1"}, {"event", later}});
  ASSERT_TRUE(moved) << moved_value;
  text = on_server();
  // EXDATE and RECURRENCE-ID name occurrences by their original start. Left at 09:00 they would
  // match nothing in a series at 10:00, and the 17th and the 24th would show up again. The
  // override's own DTSTART stays at 14:00.
  for (std::string_view kept :
       {"DTSTART;TZID=Europe/Paris:20250303T100000", "EXDATE;TZID=Europe/Paris:20250317T100000",
        "RECURRENCE-ID;TZID=Europe/Paris:20250324T100000", "DTSTART;TZID=Europe/Paris:20250325T140000"}) {
    EXPECT_THAT(text, HasSubstr(kept));
  }
  snapshot = synced();
  EXPECT_EQ(titles(snapshot),
            (std::vector<std::string>{"2025-03-03T10:00 Point d’équipe", "2025-03-10T10:00 Point d’équipe",
                                      "2025-03-25T14:00 Point déplacé", "2025-03-31T10:00 Point d’équipe"}));

  // A new date is refused and nothing is sent.
  boost::json::object other_day = event_of(snapshot.at("events").as_array()[1]);
  // The same hour one day later: the time is unchanged, so the date alone causes the refusal.
  other_day["start"] = "2025-03-11T10:00";
  other_day["end"] = "2025-03-11T11:00";
  auto [refused, error] = call("dav_event_save", boost::json::object{{"accountId", "acc-1"}, {"event", other_day}});
  EXPECT_FALSE(refused);
  EXPECT_EQ(error.at("message").as_string(), dav::kRecurringDateChange);
  // text was read after the move to 10:00; the resource is still exactly that.
  EXPECT_EQ(on_server(), text);
}

}  // namespace
}  // namespace mervok::dav::testing
