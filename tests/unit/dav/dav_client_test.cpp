#include "engine/dav/dav_client.hpp"
#include "engine/dav/dav_state.hpp"

#include <gtest/gtest.h>

#include <boost/url/parse.hpp>

namespace mervok::dav {
namespace {

std::shared_ptr<runtime::TlsConfig> tls() {
  static auto config = runtime::TlsConfig::create();
  return config ? *config : nullptr;
}

DavClient client(std::string_view base) {
  auto made = dav_client_new(base, "marie", "s3cret", DavClientOptions{tls()});
  EXPECT_TRUE(made.has_value()) << base;
  return std::move(*made);
}

TEST(DavClient, BaseAddresses) {
  struct Case {
    std::string_view text;
    std::string_view message;  // empty: accepted
  };
  const Case cases[] = {
      {"  https://dav.example/dav/ \t", ""},
      {"https://dav.example:443/", ""},
      {"http://dav.example/", kDavAddressRefused},
      {"https://user@dav.example/", kDavAddressRefused},
      {"https://user:@dav.example/", kDavAddressRefused},
      {"https://dav.example/?", kDavAddressRefused},
      {"https://dav.example/#", kDavAddressRefused},
      {"dav.example/dav", kDavAddressInvalid},
      {"", kDavAddressInvalid},
  };
  for (const Case& c : cases) {
    auto made = dav_client_new(c.text, "u", "p", DavClientOptions{tls()});
    if (c.message.empty()) {
      EXPECT_TRUE(made.has_value()) << c.text;
    } else {
      ASSERT_FALSE(made.has_value()) << c.text;
      EXPECT_EQ(made.error().code, code::invalid_configuration);
      EXPECT_EQ(made.error().message, c.message) << c.text;
    }
  }
}

TEST(DavClient, HrefsResolveOnlyOnTheConfiguredOrigin) {
  const DavClient c = client("https://dav.example/dav/cal/");
  struct Case {
    std::string_view href;
    std::string_view resolved;  // empty: refused as off the origin
  };
  const Case cases[] = {
      {"/principals/user/", "https://dav.example/principals/user/"},
      {"travail/", "https://dav.example/dav/cal/travail/"},
      {"https://dav.example:443/x", "https://dav.example:443/x"},
      {"https://dav.example/x?q#f", "https://dav.example/x?q#f"},
      {"https://other.example/x", ""},
      {"http://dav.example/x", ""},
      {"https://dav.example:8443/x", ""},
      {"https://u@dav.example/x", ""},
      {"https://u:p@dav.example/x", ""},
      {"//other.example/x", ""},
      {"https://DAV.example/x", ""},
  };
  for (const Case& k : cases) {
    auto url = resolve_dav_href(c, k.href);
    if (k.resolved.empty()) {
      ASSERT_FALSE(url.has_value()) << k.href;
      EXPECT_EQ(url.error().message, kDavOffOrigin) << k.href;
    } else {
      ASSERT_TRUE(url.has_value()) << k.href;
      EXPECT_EQ(url->buffer(), k.resolved);
    }
  }
  EXPECT_EQ(resolve_dav_href(c, "http://[bad").error().message, kDavHrefInvalid);
  // A base with 443 written and an address without any port are the same origin.
  const DavClient explicit_port = client("https://dav.example:443/");
  EXPECT_TRUE(resolve_dav_href(explicit_port, "https://dav.example/a").has_value());
}

TEST(DavClient, DecodedPathsAndNames) {
  auto url = [](std::string_view text) { return *boost::urls::parse_uri(text); };
  EXPECT_EQ(dav_decoded_path(url("https://h/dav/caf%C3%A9/")), "/dav/café/");
  EXPECT_EQ(dav_decoded_path(url("https://h/a%FFb")),
            "/a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(dav_path_name(url("https://h/dav/cal/travail/")), "travail");
  EXPECT_EQ(dav_path_name(url("https://h/dav/cal/mon%20agenda//")), "mon agenda");
  EXPECT_EQ(dav_path_name(url("https://h///")), "");
  EXPECT_EQ(dav_decoded_path(url("https://h/a%2Fb/")), dav_decoded_path(url("https://h/a/b/")));
}

TEST(DavClient, AuthorizationIsBasic) {
  EXPECT_EQ(client("https://dav.example/").authorization(), "Basic bWFyaWU6czNjcmV0");
}

TEST(DavClient, ReadStatuses) {
  EXPECT_FALSE(dav_read_status_error(207).has_value());
  EXPECT_EQ(dav_read_status_error(401)->code, code::auth_failed);
  EXPECT_EQ(dav_read_status_error(403)->code, code::dav_http);
  EXPECT_EQ(dav_read_status_error(403)->message, "Le serveur DAV a répondu avec le code HTTP 403.");
  EXPECT_EQ(dav_read_status_error(302)->code, code::dav_redirect_refused);
  EXPECT_EQ(dav_read_status_error(500)->message, "Le serveur DAV a répondu avec le code HTTP 500.");
}

TEST(DavState, OneLockPerAccountMadeOnFirstUse) {
  DavState state("/nowhere/dav-cache");
  auto first = account_dav_lock(state.dav_locks, "a");
  EXPECT_EQ(account_dav_lock(state.dav_locks, "a"), first);
  EXPECT_NE(account_dav_lock(state.dav_locks, "b"), first);
  EXPECT_EQ(state.dav_locks.with([](auto& map) { return map.size(); }), 2u);
  EXPECT_FALSE(std::filesystem::exists(state.dav_dir));
}

}  // namespace
}  // namespace mervok::dav
