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
#include "fake/fake_server.hpp"
#include "tls/test_certificate_authority.hpp"
#include "util/temp_dir.hpp"

namespace mervok::dav::testing {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

const test_tls::TestCertificateAuthority& authority() {
  static const test_tls::TestCertificateAuthority instance;
  return instance;
}

constexpr std::string_view kMarchStart = "2025-02-28T23:00:00.000Z";
constexpr std::string_view kMarchEnd = "2025-03-31T22:00:00.000Z";

class DavRowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The local zone of every occurrence; read once by the program.
    setenv("TZ", "Europe/Paris", 1);
    account(server.base(), server.base());
  }

  // Writes the account (CalDAV and CardDAV bases) and builds a fresh Engine over the folder.
  void account(const std::string& caldav, const std::string& carddav) {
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
    trust.anchor_files.push_back(test::test_peers().ca_file());
    trust.anchors_pem.push_back(authority().certificate_pem());
    auto tls = runtime::TlsConfig::create(trust);
    ASSERT_TRUE(tls);
    auto keychain = std::make_shared<MemoryCredentialStore>();
    keychain->put(a.id, server.user().password);
    engine.emplace(engine_paths(dir.path()), keychain, *tls);
    host.emplace(rt, *engine);
  }

  std::pair<bool, boost::json::value> call(std::string name, boost::json::value args) {
    std::promise<CommandReply> replied;
    auto reply = replied.get_future();
    CommandCall c{std::move(name), std::move(args), "main", [&](CommandReply r) { replied.set_value(std::move(r)); }};
    EXPECT_TRUE(table->dispatch(*host, c));
    CommandReply r = reply.get();
    return {r.ok, r.value};
  }

  boost::json::value cached(std::string_view start = kMarchStart, std::string_view end = kMarchEnd) {
    auto [ok, value] = call("dav_cached", boost::json::object{{"accountId", "acc-1"}, {"start", start}, {"end", end}});
    EXPECT_TRUE(ok) << value;
    return value;
  }

  boost::json::value synced(bool calendars = true, bool contacts = true) {
    auto [ok, value] = call("dav_sync", boost::json::object{{"accountId", "acc-1"},
                                                            {"start", kMarchStart},
                                                            {"end", kMarchEnd},
                                                            {"syncCalendars", calendars},
                                                            {"syncContacts", contacts}});
    EXPECT_TRUE(ok) << value;
    return value;
  }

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
  std::optional<Engine> engine;
  std::optional<mervok::testing::RuntimeHost> host;
  std::unique_ptr<CommandTable> table = command_table_build();
};

TEST_F(DavRowsTest, WithoutACacheTheSnapshotIsEmpty) {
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
    EXPECT_EQ(value, (boost::json::value(boost::json::object{{"code", c.code}, {"message", c.message}})));
  }
  // A space for the "T", an offset and a leap second are read.
  EXPECT_EQ(cached("2025-03-01 00:00:00+01:00", "2025-03-31T23:59:60Z").at("events").as_array().size(), 0u);
}

TEST_F(DavRowsTest, SyncShowsTheServersEventsAndForgetsDeletedOnes) {
  server.put_event("calendar", "r1", "Réunion", "20250310T080000Z");
  server.put_event("calendar", "r2", "Atelier", "20250310T080000Z");
  server.put_event("calendar", "late", "Avril", "20250410T080000Z");
  server.put_card("c1", "Ann");

  auto snapshot = synced();
  EXPECT_EQ(snapshot.at("errors").as_array().size(), 0u) << snapshot.at("errors");
  EXPECT_TRUE(snapshot.at("syncedAt").is_string());
  EXPECT_EQ(titles(snapshot), (std::vector<std::string>{"2025-03-10T09:00 Atelier", "2025-03-10T09:00 Réunion"}));
  std::vector<std::string> keys;
  for (const auto& entry : snapshot.as_object()) keys.emplace_back(entry.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"calendars", "events", "addressBooks", "contacts", "groups", "errors",
                                            "syncedAt", "ignored"}));
  ASSERT_EQ(snapshot.at("contacts").as_array().size(), 1u);
  EXPECT_EQ(snapshot.at("contacts").as_array()[0].at("displayName").as_string(), "Ann");
  const auto& event = snapshot.at("events").as_array()[1];
  EXPECT_TRUE(event.at("id").is_uint64() || event.at("id").is_int64());
  EXPECT_EQ(event.at("calendarName").as_string(), "Calendrier");
  EXPECT_EQ(cached(), snapshot);

  server.remove("/" + server.user().name + "/calendar/r1.ics");
  EXPECT_EQ(titles(synced()), (std::vector<std::string>{"2025-03-10T09:00 Atelier"}));

  // Neither pass wanted: no server, no password, a new syncedAt.
  const auto before = cached().at("syncedAt");
  EXPECT_NE(synced(false, false).at("syncedAt"), before);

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
  ASSERT_EQ(titles(first).size(), 1u);

  // The calendars now answer 401 to everything; the contacts are still on Radicale.
  test::FakeServer refusing(
      {test::Transcript()
           .expect_http(test::HttpExpect{"PROPFIND", "/", {{"Depth", "0"}}, std::nullopt})
           .send(test::http_response(401, "Unauthorized", {}, ""))},
      std::make_shared<boost::asio::ssl::context>(test_tls::make_server_context(authority().issue_localhost())),
      test::FakeTls::implicit);
  account("https://127.0.0.1:" + std::to_string(refusing.port()) + "/", server.base());
  server.put_card("c2", "Bob");

  const auto snapshot = synced();
  EXPECT_THAT(snapshot.at("errors").as_array(), Contains(boost::json::value(std::string(kDavAuthFailed))));
  EXPECT_EQ(snapshot.at("syncedAt"), first.at("syncedAt"));
  EXPECT_EQ(titles(snapshot), titles(first));
  EXPECT_EQ(snapshot.at("contacts").as_array().size(), 2u);
}

}  // namespace
}  // namespace mervok::dav::testing
