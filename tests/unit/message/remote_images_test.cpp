// The remote image loader against a loopback HTTP(S) server reached through the resolver hook:
// what is fetched and placed, what is refused before any connection, redirects, statuses,
// sizes and chunked bodies.
#include "engine/message/remote_images.hpp"

#include <gtest/gtest.h>

#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>

#include "http/image_server.hpp"
#include "run/run_task.hpp"
#include "tls/test_certificate_authority.hpp"

namespace mervok::message {
namespace {

namespace asio = boost::asio;
using test::ImageServer;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0');

template <class T>
T run(asio::awaitable<T> task) {
  return test_support::run_task(std::move(task));
}

// Names to addresses; a port of 0 stands for the test server's port.
struct Names {
  std::map<std::string, std::vector<std::string>> table;
  std::shared_ptr<std::vector<std::string>> asked = std::make_shared<std::vector<std::string>>();

  http::Resolver resolver(std::uint16_t server_port) const {
    auto table_copy = table;
    auto record = asked;
    return [table_copy, record, server_port](std::string host, std::uint16_t port,
                                             runtime::Duration) -> asio::awaitable<runtime::Net<http::Endpoints>> {
      record->push_back(host);
      http::Endpoints out;
      auto it = table_copy.find(host);
      if (it == table_copy.end()) {
        boost::system::error_code error;
        auto literal = asio::ip::make_address(host, error);
        if (!error) out.emplace_back(literal, server_port != 0 ? server_port : port);
      } else {
        for (const auto& a : it->second) out.emplace_back(asio::ip::make_address(a), server_port);
      }
      if (out.empty()) co_return runtime::NetFailure::network;
      co_return out;
    };
  }
};

std::string page_for(std::size_t count) {
  std::string page = "<body>";
  for (std::size_t i = 0; i < count; ++i) page += "<img src=\"cid:mervok-remote-" + std::to_string(i) + "\">";
  return page + "</body>";
}

bool placed(const std::string& page, std::size_t n) {
  return page.find("\"cid:mervok-remote-" + std::to_string(n) + "\"") == std::string::npos;
}

// The loopback server stands for a public host in these tests; the real check refuses it.
RemoteImageOptions loopback_options(const ImageServer& server, Names names = {}) {
  names.table["images.example"] = {"127.0.0.1"};
  RemoteImageOptions options;
  options.resolver = names.resolver(server.port());
  options.address_check = [](const asio::ip::address& a) { return a.is_loopback() || public_ip_check(a); };
  return options;
}

TEST(PublicIpCheck, RefusesPrivateAndSpecialRanges) {
  struct Case {
    const char* address;
    bool is_public;
  } cases[] = {
      {"8.8.8.8", true},      {"0.1.2.3", false},         {"10.1.1.1", false},         {"100.64.0.1", false},
      {"100.128.0.1", true},  {"127.0.0.1", false},       {"169.254.1.1", false},      {"172.16.0.1", false},
      {"172.32.0.1", true},   {"192.0.2.1", false},       {"192.168.1.1", false},      {"198.51.100.7", false},
      {"203.0.113.9", false}, {"255.255.255.255", false}, {"224.0.0.1", true},         {"::", false},
      {"::1", false},         {"fc00::1", false},         {"fdff::1", false},          {"fe80::1", false},
      {"febf::1", false},     {"fec0::1", true},          {"::ffff:127.0.0.1", false}, {"::ffff:8.8.8.8", true},
      {"2001:db8::1", true},
  };
  for (const auto& c : cases) EXPECT_EQ(public_ip_check(asio::ip::make_address(c.address)), c.is_public) << c.address;
}

TEST(RemoteUrlCheck, JudgesTheHostAsWritten) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://images.example/a.png", true},
      {"http://8.8.8.8/a", true},
      {"ftp://images.example/a", false},
      {"https://127.0.0.1/a", false},
      {"https://[::1]/a", false},
      {"https://printer.local/a", false},
      {"https://localhost./a", false},
      {"https://a.localhost/a", false},
      {"https://nodot/a", false},
      {"https://u:p@images.example/a", false},
      {"https://u@images.example/a", false},
      {"https://IMAGES.EXAMPLE./a", true},
  };
  for (const auto& c : cases) {
    auto url = boost::urls::parse_uri(c.url);
    ASSERT_TRUE(url.has_value()) << c.url;
    EXPECT_EQ(remote_url_check(*url), c.allowed) << c.url;
  }
}

TEST(RemoteRedirectPolicy, ThreeRedirectsAtMost) {
  auto target = boost::urls::parse_uri("https://images.example/b").value();
  EXPECT_TRUE(remote_redirect_policy({"a"}, target));
  EXPECT_TRUE(remote_redirect_policy({"a", "b", "c"}, target));
  EXPECT_FALSE(remote_redirect_policy({"a", "b", "c", "d"}, target));
  EXPECT_FALSE(remote_redirect_policy({"a"}, boost::urls::parse_uri("http://10.0.0.1/x").value()));
}

TEST(ImageMediaType, HeaderThenSignature) {
  EXPECT_EQ(image_media_type(std::string_view(" Image/PNG ; q=1"), ""), "image/png");
  EXPECT_EQ(image_media_type(std::string_view("image/svg+xml"), ""), "image/svg+xml");
  EXPECT_EQ(image_media_type(std::string_view("text/html"), kPng), "image/png");
  EXPECT_EQ(image_media_type(std::nullopt, "\xFF\xD8\xFF\xE0"), "image/jpeg");
  EXPECT_EQ(image_media_type(std::nullopt, "GIF89a"), "image/gif");
  EXPECT_EQ(image_media_type(std::nullopt, std::string("RIFF\0\0\0\0WEBPVP8 ", 16)), "image/webp");
  EXPECT_EQ(image_media_type(std::nullopt, std::string("RIFF\0\0\0\0WEBP", 12)), std::nullopt);
  EXPECT_EQ(image_media_type(std::string_view("image/"), "x"), std::nullopt);
  EXPECT_EQ(image_media_type(std::nullopt, "plain"), std::nullopt);
}

TEST(RemoteImagesInline, NoAddressesLeavesThePage) {
  auto result = run(remote_images_inline("<p>x</p>", {}, {}));
  EXPECT_EQ(result.page, "<p>x</p>");
  EXPECT_EQ(result.loaded, 0u);
  EXPECT_EQ(result.blocked, 0u);
}

TEST(RemoteImagesInline, PrivateHostsAndNamesResolvingToThemAreNeverContacted) {
  ImageServer server({{"/a.png", {200, {{"Content-Type", "image/png"}}, kPng}}});
  Names names;
  names.table["nas.lan.example"] = {"192.168.1.10"};
  names.table["evil.example"] = {"127.0.0.1"};
  names.table["mixed.example"] = {"93.184.216.34", "10.0.0.1"};
  names.table["six.example"] = {"::1"};
  names.table["mapped.example"] = {"::ffff:127.0.0.1"};
  names.table["link.example"] = {"169.254.169.254"};
  RemoteImageOptions options;  // the real address check
  options.resolver = names.resolver(server.port());
  std::string port = std::to_string(server.port());
  std::vector<std::string> addresses = {
      "http://nas.lan.example/a.png",
      "http://evil.example/a.png",
      "http://mixed.example/a.png",
      "http://six.example/a.png",
      "http://mapped.example/a.png",
      "http://link.example/a.png",
      "http://127.0.0.1:" + port + "/a.png",
      "http://[::1]:" + port + "/a.png",
      "http://printer.local/a.png",
      "http://localhost./a.png",
      "http://nodot/a.png",
      "http://u:p@evil.example/a.png",
  };
  std::string page = page_for(addresses.size());
  auto result = run(remote_images_inline(page, addresses, options));
  EXPECT_EQ(result.loaded, 0u);
  EXPECT_EQ(result.blocked, addresses.size());
  EXPECT_EQ(result.page, page);
  EXPECT_EQ(server.connections(), 0u);
  // The names written as private hosts were not even resolved.
  for (const auto& asked : *names.asked) {
    EXPECT_TRUE(asked.find("example") != std::string::npos) << asked;
  }
}

TEST(RemoteImagesInline, RedirectsStatusesAndSizes) {
  const std::string exact = kPng + std::string(kRemoteImageBytes - kPng.size(), 'z');
  std::map<std::string, ImageServer::Reply> routes = {
      {"/a.png", {200, {{"Content-Type", "image/png"}}, kPng}},
      {"/r1", {302, {{"Location", "/r2"}}}},
      {"/r2", {301, {{"Location", "http://images.example/r3"}}}},
      {"/r3", {307, {{"Location", "/a.png"}}}},
      {"/s1", {302, {{"Location", "/s2"}}}},
      {"/s2", {302, {{"Location", "/s3"}}}},
      {"/s3", {302, {{"Location", "/s4"}}}},
      {"/s4", {302, {{"Location", "/a.png"}}}},
      {"/private", {302, {{"Location", "http://10.0.0.1/a.png"}}}},
      {"/304", {304, {}}},
      {"/404", {404, {{"Content-Type", "image/png"}}, kPng}},
      {"/announced",
       {200, {}, {}, false, "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 5000000\r\n\r\n\x89PNG"}},
      {"/chunked-big", {200, {{"Content-Type", "image/png"}}, kPng + std::string(kRemoteImageBytes, 'z'), true}},
      {"/chunked-small", {200, {}, kPng, true}},
      {"/exact", {200, {}, exact}},
      {"/html-png", {200, {{"Content-Type", "text/html"}}, kPng}},
      {"/webp12", {200, {}, std::string("RIFF\0\0\0\0WEBP", 12)}},
  };
  ImageServer server(routes);
  RemoteImageOptions options = loopback_options(server);
  std::vector<std::string> paths = {"/a.png",         "/r1",    "/s1",        "/private",
                                    "/304",           "/404",   "/announced", "/chunked-big",
                                    "/chunked-small", "/exact", "/html-png",  "/webp12"};
  std::vector<bool> expected = {true, true, false, false, false, false, false, false, true, true, true, false};
  std::vector<std::string> addresses;
  addresses.reserve(paths.size());
  for (const auto& p : paths) addresses.push_back("http://images.example" + p);
  auto result = run(remote_images_inline(page_for(addresses.size()), addresses, options));
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(placed(result.page, i), expected[i]) << paths[i];
  EXPECT_EQ(result.loaded, 5u);
  EXPECT_EQ(result.blocked, 7u);
  EXPECT_NE(result.page.find("\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
  EXPECT_EQ(server.requests("/s4"), 1u);  // the third redirect, whose own redirect is not followed
  auto headers = server.last_request_headers();
  EXPECT_EQ(headers["User-Agent"], kRemoteUserAgent);
  EXPECT_EQ(headers.count("Cookie"), 0u);
  EXPECT_EQ(headers.count("Referer"), 0u);
  EXPECT_EQ(headers.count("Authorization"), 0u);
}

TEST(RemoteImagesInline, TotalBudgetInNumberOrder) {
  const std::size_t mib = 1024 * 1024;
  std::map<std::string, ImageServer::Reply> routes;
  for (int i = 0; i < 7; ++i)
    routes["/big" + std::to_string(i)] = {200, {}, kPng + std::string(3 * mib - kPng.size(), 'z')};
  routes["/small"] = {200, {}, kPng + std::string(mib - kPng.size(), 'z')};
  ImageServer server(routes);
  std::vector<std::string> addresses;
  addresses.reserve(8);
  for (int i = 0; i < 7; ++i) addresses.push_back("http://images.example/big" + std::to_string(i));
  addresses.push_back("http://images.example/small");
  auto result = run(remote_images_inline(page_for(8), addresses, loopback_options(server)));
  for (std::size_t i = 0; i < 6; ++i) EXPECT_TRUE(placed(result.page, i)) << i;
  EXPECT_FALSE(placed(result.page, 6));
  EXPECT_TRUE(placed(result.page, 7));
  EXPECT_EQ(result.loaded, 7u);
  EXPECT_EQ(result.blocked, 1u);
}

TEST(RemoteImagesInline, EightyAddressesAtMost) {
  std::map<std::string, ImageServer::Reply> routes;
  std::vector<std::string> addresses;
  for (int i = 0; i < 100; ++i) {
    routes["/i" + std::to_string(i)] = {200, {{"Content-Type", "image/gif"}}, "GIF89a"};
    addresses.push_back("http://images.example/i" + std::to_string(i));
  }
  ImageServer server(routes);
  auto result = run(remote_images_inline(page_for(100), addresses, loopback_options(server)));
  EXPECT_EQ(result.loaded, 80u);
  EXPECT_EQ(result.blocked, 20u);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_EQ(placed(result.page, i), i < 80) << i;
  EXPECT_EQ(server.all_requests(), 80u);
}

TEST(RemoteImagesInline, HttpsWithAFreshTlsConfiguration) {
  static const test_tls::TestCertificateAuthority authority;
  test_tls::LeafRequest leaf;
  leaf.dns_names = {"images.example"};
  auto context = std::make_shared<asio::ssl::context>(test_tls::make_server_context(authority.issue(leaf)));
  ImageServer server({{"/a.png", {200, {{"Content-Type", "image/png"}}, kPng}}}, context);
  RemoteImageOptions options = loopback_options(server);
  auto untrusted = run(remote_images_inline(page_for(1), {"https://images.example/a.png"}, options));
  EXPECT_EQ(untrusted.loaded, 0u);
  options.trust.anchors_pem.push_back(authority.certificate_pem());
  auto trusted = run(remote_images_inline(page_for(1), {"https://images.example/a.png"}, options));
  EXPECT_EQ(trusted.loaded, 1u);
  EXPECT_TRUE(placed(trusted.page, 0));
}

}  // namespace
}  // namespace mervok::message
