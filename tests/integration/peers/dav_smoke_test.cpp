// Radicale answers an authenticated PROPFIND over HTTPS with the collections every user
// starts with.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "peers/test_peers.hpp"
#include "smoke_client.hpp"

namespace mervok::test {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::use_awaitable;
using ::testing::HasSubstr;

// Opens the TLS connection by hand, sends one PROPFIND for the user's home and checks the XML
// reply as plain text.
TEST(DavPeer, PropfindOverHttps) {
  const TestPeers& peers = test_peers();
  const DavPeer& dav = peers.dav();
  const PeerUser user = peers.claim_user();
  auto tls = client_tls(peers.ca_file());
  asio::io_context io;
  http::response<http::string_body> response;
  // The closure is a temporary that lives until run_task returns, and response is read right
  // after, so the coroutine has to be finished by then.
  run_task(io, [&]() -> asio::awaitable<void> {
    asio::ssl::stream<asio::ip::tcp::socket> stream(io, tls);
    // The context checks the chain against the CA file; this adds the check that the certificate
    // names dav.host. It must be set before the handshake.
    stream.set_verify_callback(asio::ssl::host_name_verification(dav.host));
    asio::ip::tcp::resolver resolver(io);
    auto endpoints = co_await resolver.async_resolve(dav.host, std::to_string(dav.https_port), use_awaitable);
    co_await asio::async_connect(stream.next_layer(), endpoints, use_awaitable);
    co_await stream.async_handshake(asio::ssl::stream_base::client, use_awaitable);

    http::request<http::string_body> request(http::verb::propfind, "/" + user.name + "/", 11);
    request.set(http::field::host, dav.host + ":" + std::to_string(dav.https_port));
    request.set(http::field::authorization, "Basic " + base64(user.name + ":" + user.password));
    // Depth 1 asks for the home and its direct children. With 0 the calendar, tasks and contacts
    // collections would be absent from the reply.
    request.set("Depth", "1");
    request.set(http::field::content_type, "application/xml; charset=utf-8");
    request.body() =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><propfind xmlns=\"DAV:\"><prop><resourcetype/>"
        "<displayname/></prop></propfind>";
    // Derives Content-Length from the body, so it has to follow the body assignment.
    request.prepare_payload();
    co_await http::async_write(stream, request, use_awaitable);
    boost::beast::flat_buffer buffer;
    co_await http::async_read(stream, buffer, response, use_awaitable);
  }());

  EXPECT_EQ(response.result_int(), 207);
  EXPECT_THAT(response.body(), HasSubstr("<href>" + DavPeer::calendar_path(user.name) + "</href>"));
  EXPECT_THAT(response.body(), HasSubstr("<href>" + DavPeer::tasks_path(user.name) + "</href>"));
  EXPECT_THAT(response.body(), HasSubstr("<href>" + DavPeer::contacts_path(user.name) + "</href>"));
  // Matches Radicale's exact spelling, prefix and space before the slash included; equivalent XML
  // written otherwise would fail.
  EXPECT_THAT(response.body(), HasSubstr("<C:calendar />"));
  EXPECT_THAT(response.body(), HasSubstr("<CR:addressbook />"));
}

}  // namespace
}  // namespace mervok::test
