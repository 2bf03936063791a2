/*
 * Runs real TLS connections over loopback between a small server coroutine and the client
 * functions under test, and checks how each failure is classified. TlsConnection::attempt starts
 * serve_once with a chosen certificate and peer behaviour, runs connect_client against its port,
 * and waits until the server has finished. The client's view comes back as a ClientSide, the
 * server's stays in seen, and expect_outcome compares both with the Case. The remaining tests need
 * no server: they cover trust anchors, the host name rules, and the codes and messages of
 * NetFailure.
 */
#include "runtime/tls_config.hpp"

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "run/run_task.hpp"
#include "runtime/net_connect.hpp"
#include "runtime/runtime.hpp"
#include "tls/test_certificate_authority.hpp"

namespace mervok::runtime {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using test_support::run_task;
using test_support::wait_until;
using test_tls::IssuedCertificate;
using test_tls::LeafRequest;
using test_tls::TestCertificateAuthority;

constexpr Duration kStepLimit = 10s;  // only reached when something is broken

// close_at_once has no branch in serve_once: the accepted socket is just destroyed when the
// coroutine ends, so the client loses the connection during its handshake. silent accepts and
// reads but never answers.
enum class Peer { tls, plain_text, close_at_once, silent };

// What the server saw: whether its handshake passed and the server name the client sent.
struct ServerSide {
  // Set last by the server task. The other two fields are plain, so the test thread may read them
  // only after it has seen done become true.
  std::atomic<bool> done{false};
  bool handshake_ok = false;
  std::optional<std::string> server_name;
};

// Reads and discards until the connection ends or fails. This keeps the server from closing first,
// so what the client reports is caused by the handshake and not by an early disconnect.
Task<void> drain(tcp::socket& socket) {
  char buffer[512];
  while (true) {
    auto [error, count] =
        co_await socket.async_read_some(boost::asio::buffer(buffer), boost::asio::as_tuple(boost::asio::use_awaitable));
    (void)count;
    if (error) co_return;
  }
}

Task<void> serve_once(std::shared_ptr<tcp::acceptor> acceptor, std::shared_ptr<boost::asio::ssl::context> context,
                      Peer peer, std::shared_ptr<ServerSide> seen) {
  auto [accept_error, socket] = co_await acceptor->async_accept(boost::asio::as_tuple(boost::asio::use_awaitable));
  // A failed accept skips the exchange but still reaches done, so attempt is not left waiting.
  if (!accept_error) {
    if (peer == Peer::tls) {
      // The stream only refers to the socket, which lets drain go on reading raw bytes from the
      // same socket after the handshake.
      boost::asio::ssl::stream<tcp::socket&> stream(socket, *context);
      auto [error] = co_await stream.async_handshake(boost::asio::ssl::stream_base::server,
                                                     boost::asio::as_tuple(boost::asio::use_awaitable));
      seen->handshake_ok = !error;
      // Null when the client sent no server name, which leaves the optional empty. The text
      // belongs to the TLS session, so it is copied into seen before the stream goes away.
      if (const char* name = SSL_get_servername(stream.native_handle(), TLSEXT_NAMETYPE_host_name)) {
        seen->server_name = name;
      }
      if (!error) co_await drain(socket);
    } else if (peer == Peer::plain_text) {
      // Read the client's hello first, so the answer is not lost to a reset.
      char hello[512];
      auto [read_error, count] = co_await socket.async_read_some(boost::asio::buffer(hello),
                                                                 boost::asio::as_tuple(boost::asio::use_awaitable));
      (void)read_error;
      (void)count;
      std::string greeting = "* OK IMAP4rev1 ready\r\n";
      auto [write_error, written] = co_await boost::asio::async_write(
          socket, boost::asio::buffer(greeting), boost::asio::as_tuple(boost::asio::use_awaitable));
      (void)write_error;
      (void)written;
      co_await drain(socket);
    } else if (peer == Peer::silent) {
      co_await drain(socket);
    }
  }
  seen->done = true;
}

struct ClientSide {
  NetStatus result;
  bool socket_open = false;
};

// The config is taken as a shared_ptr and kept in the coroutine frame, so the context outlives the
// stream built from it.
Task<ClientSide> connect_client(std::shared_ptr<TlsConfig> config, std::string host, std::uint16_t port,
                                Duration handshake_limit) {
  ClientSide client;
  auto socket = co_await tcp_connect(host, port, kStepLimit);
  if (!socket) {
    client.result = socket.error();
    co_return client;
  }
  TlsStream stream(std::move(*socket), config->context());
  client.result = prepare_tls_stream(stream, host);
  // The handshake is attempted only when the preparation succeeded; otherwise the preparation's
  // error stays as the result.
  if (client.result) client.result = co_await tls_handshake(stream, handshake_limit);
  // Has to be read here, while the stream exists: its destructor closes the socket in any case,
  // and the test wants to know whether the handshake had already closed it.
  client.socket_open = stream.lowest_layer().is_open();
  co_return client;
}

struct Case {
  const char* name;
  std::string host;
  Peer peer = Peer::tls;
  std::optional<NetFailure> expected = std::nullopt;  // nothing: the handshake passes
  // Compared only when the handshake is expected to pass; for an expected failure expect_outcome
  // ignores it.
  bool server_name_sent = false;
};

class TlsConnection : public ::testing::Test {
 protected:
  TlsConnection() {
    auto built = TlsConfig::create(TlsTrust{.anchors_pem = {authority.certificate_pem()}});
    // A constructor cannot use ASSERT_*, which returns from the enclosing function, so the failure
    // is recorded here and the check below keeps an empty result from being dereferenced.
    EXPECT_TRUE(built.has_value());
    if (built) config = *built;
  }

  // Runs one server with `presented` (or a non-TLS peer) and one client against it.
  ClientSide attempt(const Case& test, const IssuedCertificate& presented, int server_max_version = 0,
                     Duration handshake_limit = kStepLimit) {
    // Port 0 lets the system pick a free port, read back below. The acceptor is already listening
    // once constructed, so the client may connect before the server task reaches its accept.
    auto acceptor = std::make_shared<tcp::acceptor>(runtime.make_strand(),
                                                    tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    auto context =
        std::make_shared<boost::asio::ssl::context>(test_tls::make_server_context(presented, server_max_version));
    const auto port = acceptor->local_endpoint().port();
    // A new record for each attempt, so a loop over several cases never reads the previous
    // server's results.
    seen = std::make_shared<ServerSide>();
    runtime.spawn(serve_once(acceptor, context, test.peer, seen));
    ClientSide client = run_task(runtime, connect_client(config, test.host, port, handshake_limit));
    // The client's stream was destroyed when its coroutine returned, which closes the connection
    // and ends the server's drain; done then follows.
    EXPECT_TRUE(wait_until([&] { return seen->done.load(); })) << test.name;
    return client;
  }

  Runtime runtime;
  TestCertificateAuthority authority;
  TestCertificateAuthority other_authority{"Some Other CA"};
  std::shared_ptr<TlsConfig> config;
  std::shared_ptr<ServerSide> seen;
};

void expect_outcome(const Case& test, const ClientSide& client, const ServerSide& server) {
  if (test.expected) {
    // Fatal because the next line reads error(), which needs a failed result. It returns from this
    // helper only, so a loop in the calling test goes on with its next case.
    ASSERT_FALSE(client.result.has_value()) << test.name;
    EXPECT_EQ(client.result.error(), *test.expected) << test.name;
    // The refusal must also be visible to the server: a client that rejects the certificate stops
    // before completing the exchange, so the server's handshake fails too.
    EXPECT_FALSE(server.handshake_ok) << test.name;
  } else {
    EXPECT_TRUE(client.result.has_value()) << test.name;
    EXPECT_TRUE(server.handshake_ok) << test.name;
    EXPECT_EQ(server.server_name.has_value(), test.server_name_sent) << test.name;
    if (test.server_name_sent && server.server_name) {
      EXPECT_EQ(*server.server_name, test.host) << test.name;
    }
  }
}

TEST_F(TlsConnection, AcceptsACertificateOfTheTrustedAuthorityByNameAndByAddress) {
  const auto leaf = authority.issue_localhost();
  for (const Case& test : {
           Case{.name = "name", .host = "localhost", .server_name_sent = true},
           // An address literal carries no server name and is checked against the IP entries.
           Case{.name = "address", .host = "127.0.0.1", .server_name_sent = false},
       }) {
    ClientSide client = attempt(test, leaf);
    expect_outcome(test, client, *seen);
  }
}

TEST_F(TlsConnection, RefusesCertificatesThatDoNotProveTheServer) {
  struct Refusal {
    Case test;
    IssuedCertificate presented;
  };
  const Refusal refusals[] = {
      {Case{.name = "unknown authority", .host = "localhost", .expected = NetFailure::tls_certificate},
       other_authority.issue_localhost()},
      {Case{.name = "another host", .host = "localhost", .expected = NetFailure::tls_certificate},
       authority.issue(LeafRequest{.dns_names = {"mail.example.org"}})},
      // The address written as a DNS entry does not vouch for the address.
      {Case{.name = "address only as a name", .host = "127.0.0.1", .expected = NetFailure::tls_certificate},
       authority.issue(LeafRequest{.dns_names = {"127.0.0.1"}})},
      {Case{.name = "another address", .host = "127.0.0.1", .expected = NetFailure::tls_certificate},
       authority.issue(LeafRequest{.dns_names = {"localhost"}, .ip_addresses = {"127.0.0.2"}})},
      {Case{.name = "expired", .host = "localhost", .expected = NetFailure::tls_certificate},
       authority.issue(LeafRequest{.dns_names = {"localhost"}, .expired = true})},
  };
  for (const auto& refusal : refusals) {
    ClientSide client = attempt(refusal.test, refusal.presented);
    expect_outcome(refusal.test, client, *seen);
  }
}

TEST_F(TlsConnection, ClassifiesFailuresOfTheExchange) {
  const auto leaf = authority.issue_localhost();
  const Case outdated{.name = "server below TLS 1.2", .host = "localhost", .expected = NetFailure::tls};
  // The certificate is one that other tests accept, so only the version can cause the failure: the
  // server offers nothing above TLS 1.1. The expected class is therefore tls and not
  // tls_certificate.
  ClientSide client = attempt(outdated, leaf, TLS1_1_VERSION);
  expect_outcome(outdated, client, *seen);

  // The two cases mark the border between the classes: an answer that is not TLS counts as tls,
  // while a connection that ends without an answer counts as network.
  for (const Case& test : {
           Case{
               .name = "plain-text server", .host = "localhost", .peer = Peer::plain_text, .expected = NetFailure::tls},
           Case{.name = "closed at once",
           .host = "localhost",
           .peer = Peer::close_at_once,
           .expected = NetFailure::network},
       }) {
    ClientSide client = attempt(test, leaf);
    expect_outcome(test, client, *seen);
  }
}

TEST_F(TlsConnection, SilentServerTimesOutAndTheSocketIsClosed) {
  const Case silent{.name = "silent", .host = "127.0.0.1", .peer = Peer::silent, .expected = NetFailure::timeout};
  // The 20 ms apply to the handshake alone; the TCP connection before it keeps kStepLimit, so the
  // timeout can be blamed on the silent peer.
  ClientSide client = attempt(silent, authority.issue_localhost(), 0, 20ms);
  ASSERT_FALSE(client.result.has_value());
  EXPECT_EQ(client.result.error(), NetFailure::timeout);
  EXPECT_FALSE(client.socket_open);
}

// Reduces the connection attempt to its status; a socket that did connect is closed when the
// coroutine ends.
Task<NetStatus> connect_only(std::string host, std::uint16_t port) {
  auto socket = co_await tcp_connect(std::move(host), port, kStepLimit);
  if (!socket) co_return socket.error();
  co_return NetStatus{};
}

TEST_F(TlsConnection, RefusedConnectionIsANetworkFailure) {
  std::uint16_t closed_port = 0;
  {
    // Binding to port 0 yields a port number that was free, and leaving the block closes the
    // acceptor, so nothing listens there when the client connects.
    tcp::acceptor probe(runtime.executor(), tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    closed_port = probe.local_endpoint().port();
  }
  auto refused = run_task(runtime, connect_only("127.0.0.1", closed_port));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), NetFailure::network);
}

TEST_F(TlsConnection, TrustsAnAuthorityGivenAsAFile) {
  const std::string path = ::testing::TempDir() + "mervok-test-ca.pem";
  {
    // The inner block closes the stream, so the whole certificate is on disk before
    // TlsConfig::create reads it.
    std::ofstream out(path);
    out << authority.certificate_pem();
  }
  auto from_file = TlsConfig::create(TlsTrust{.anchor_files = {path}});
  ASSERT_TRUE(from_file.has_value());
  // Replaces the fixture's config, which got the same authority as text; the handshake can now
  // pass only through the anchor read from the file.
  config = *from_file;
  const Case by_file{.name = "anchor file", .host = "localhost", .server_name_sent = true};
  ClientSide client = attempt(by_file, authority.issue_localhost());
  expect_outcome(by_file, client, *seen);
  std::remove(path.c_str());
}

TEST(TlsConfig, UnreadableAnchorFailsTheSetUp) {
  auto bad_text = TlsConfig::create(TlsTrust{.anchors_pem = {"not a certificate"}});
  ASSERT_FALSE(bad_text.has_value());
  EXPECT_EQ(bad_text.error().code, code::tls);
  auto missing_file = TlsConfig::create(TlsTrust{.anchor_files = {"/nonexistent/ca.pem"}});
  ASSERT_FALSE(missing_file.has_value());
  EXPECT_EQ(missing_file.error().code, code::tls);
  // Giving no anchors at all is valid; the set-up fails for an anchor that was given but cannot be
  // read.
  EXPECT_TRUE(TlsConfig::create().has_value());
}

TEST(TlsConfig, ServerNames) {
  struct Name {
    const char* host;
    bool valid;
  };
  const Name names[] = {
      {"localhost", true},
      {"imap.example.org", true},
      {"IMAP.Example.ORG.", true},
      {"_srv.example.org", true},
      {"127.0.0.1", true},
      {"::1", true},
      {"2001:db8::25", true},
      {"", false},
      {".", false},
      {"mail example.org", false},
      {"user@example.org", false},
      {"example..org", false},
      {"-mail.example.org", false},
      {"mail-.example.org", false},
      {"10.0.0.300", false},
      {"[::1]", false},
      {"fe80::1%eth0", false},
      {"host:993", false},
      {"exämple.org", false},
  };
  for (const auto& name : names) EXPECT_EQ(is_tls_server_name(name.host), name.valid) << name.host;
  // A label may have 63 characters but not 64.
  EXPECT_TRUE(is_tls_server_name(std::string(63, 'a') + ".org"));
  EXPECT_FALSE(is_tls_server_name(std::string(64, 'a') + ".org"));
  // Builds a name of exactly 253 characters from one-letter labels: "a." is added 126 times,
  // giving 252, and since another pair would make 254, a single "a" completes it. Adding one more
  // letter below gives 254 characters with a last label of only two, so the total length is the
  // sole reason for the refusal.
  std::string longest;
  while (longest.size() < 253) longest += longest.size() + 2 <= 253 ? "a." : "a";
  EXPECT_EQ(longest.size(), 253u);
  EXPECT_TRUE(is_tls_server_name(longest));
  EXPECT_FALSE(is_tls_server_name(longest + "a"));
}

TEST(NetFailure, CodesAndSharedMessages) {
  struct Expected {
    NetFailure failure;
    ErrorCode code;
    const char* message;
  };
  const Expected table[] = {
      {NetFailure::invalid_host, code::invalid_configuration, "Adresse du serveur invalide."},
      {NetFailure::network, code::network,
       "Le serveur ne répond pas. Vérifiez l’adresse, le port et la connexion à Internet."},
      {NetFailure::timeout, code::timeout, "Le serveur a mis trop de temps à répondre."},
      {NetFailure::tls, code::tls, "La connexion chiffrée avec le serveur a échoué."},
      {NetFailure::tls_certificate, code::tls_certificate,
       "Le certificat du serveur n’est pas valide ou ne correspond pas à son adresse. Connexion refusée."},
  };
  for (const auto& row : table) {
    EXPECT_EQ(net_failure_code(row.failure), row.code);
    // Compares the whole error, so changing a message, even an apostrophe or accent, means
    // changing this table as well.
    EXPECT_EQ(net_failure_error(row.failure), error_new(row.code, row.message));
  }
  EXPECT_EQ(classify_net_error(boost::asio::error::connection_refused), NetFailure::network);
  EXPECT_EQ(classify_net_error(boost::asio::error::host_not_found), NetFailure::network);
  EXPECT_EQ(classify_net_error(boost::asio::error::eof), NetFailure::network);
  // This code comes from the TLS layer but means that the peer closed the connection without the
  // closing TLS message, so it is grouped with lost connections and not with tls.
  EXPECT_EQ(classify_net_error(boost::asio::ssl::error::stream_truncated), NetFailure::network);
  EXPECT_EQ(classify_net_error(boost::asio::error::timed_out), NetFailure::timeout);
}

TEST(TlsConfig, InvalidHostIsRefusedBeforeAnyTraffic) {
  auto config = TlsConfig::create();
  ASSERT_TRUE(config.has_value());
  // The context is never run and the stream's socket never connected, so the refusal has to come
  // from prepare_tls_stream itself, synchronously.
  boost::asio::io_context io;
  TlsStream stream(io, (*config)->context());
  auto prepared = prepare_tls_stream(stream, "mail example.org");
  ASSERT_FALSE(prepared.has_value());
  EXPECT_EQ(prepared.error(), NetFailure::invalid_host);
}

}  // namespace
}  // namespace mervok::runtime
