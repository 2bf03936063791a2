// The connection's faults that a real server does not produce, against a scripted peer.
#include "engine/imap/connect.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl/context.hpp>

#include "script_server.hpp"

namespace mervok::imap {
namespace {

namespace asio = boost::asio;
using test::FallSilent;
using test::ReadLine;
using test::ScriptServer;
using test::Send;

template <class T>
asio::awaitable<void> keep(asio::awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

template <class T>
std::optional<T> run_task(asio::io_context& io, asio::awaitable<T> task) {
  std::optional<T> out;
  asio::co_spawn(io, keep(std::move(task), out), [&io](std::exception_ptr) { io.stop(); });
  io.run();
  io.restart();
  return out;
}

// The session is gone: let the peer see the connection close and finish its script.
void finish(asio::io_context& io) { io.run(); }

TlsContextPtr client_tls() { return std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client); }

ImapSettings settings(std::uint16_t port, ConnectionSecurity security) {
  return ImapSettings{"127.0.0.1", port, security, "  marie  "};
}

ConnectLimits fast_limits() {
  ConnectLimits limits;
  limits.connect_step = std::chrono::milliseconds(200);
  limits.login = std::chrono::milliseconds(200);
  return limits;
}

struct FaultCase {
  const char* name;
  ConnectionSecurity security;
  std::vector<test::ScriptStep> script;
  std::string_view code;
  std::vector<std::string> lines_read;  // what the client must have written, nothing more
};

TEST(ImapConnect, MapsEachFaultOfThePlainPhase) {
  const FaultCase cases[] = {
      {"greeting never comes", ConnectionSecurity::starttls, {FallSilent{}}, code::timeout, {}},
      {"closed before the greeting", ConnectionSecurity::starttls, {test::Close{}}, code::network, {}},
      {"greeting is BYE", ConnectionSecurity::starttls, {Send{"* BYE go away\r\n"}}, code::protocol, {}},
      {"greeting is a completion", ConnectionSecurity::starttls, {Send{"a1 OK odd\r\n"}}, code::protocol, {}},
      {"greeting is garbage", ConnectionSecurity::starttls, {Send{"\x01\x02\r\n"}}, code::protocol, {}},
      {"STARTTLS refused", ConnectionSecurity::starttls,
       {Send{"* OK ready\r\n"}, ReadLine{}, Send{"m1 BAD unknown command\r\n"}}, code::starttls_unavailable,
       {"m1 STARTTLS"}},
      {"STARTTLS never answered", ConnectionSecurity::starttls, {Send{"* OK ready\r\n"}, ReadLine{}, FallSilent{}},
       code::timeout, {"m1 STARTTLS"}},
      {"plain text after the STARTTLS answer", ConnectionSecurity::starttls,
       {Send{"* OK ready\r\n"}, ReadLine{}, Send{"m1 OK Begin TLS\r\n* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n"}},
       code::protocol, {"m1 STARTTLS"}},
      {"half a line after the STARTTLS answer", ConnectionSecurity::starttls,
       {Send{"* OK ready\r\n"}, ReadLine{}, Send{"m1 OK Begin TLS\r\nm"}}, code::protocol, {"m1 STARTTLS"}},
      {"handshake never answered", ConnectionSecurity::tls, {FallSilent{}}, code::timeout, {}},
      {"plain server on the TLS port", ConnectionSecurity::tls, {Send{"* OK plain text server\r\n"}, FallSilent{}},
       code::tls, {}},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    ScriptServer server(io, c.script);
    auto result = run_task(io, imap_connect(settings(server.port(), c.security), "secret", client_tls(), fast_limits()));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().code, c.code) << result->error().message;
    EXPECT_EQ(result->error().message.find("secret"), std::string::npos);
    result.reset();
    finish(io);
    EXPECT_EQ(server.lines(), c.lines_read);
    if (c.security == ConnectionSecurity::starttls) {
      EXPECT_EQ(server.trailing(), "") << "nothing after the fault";
    }
  }
}

TEST(ImapConnect, RefusesAnInvalidHostBeforeAnyTraffic) {
  for (const char* host : {"", "   ", "bad host", "a..b", "-a.b", "[::1]", "h\u00e9.fr"}) {
    asio::io_context io;
    ImapSettings s{host, 993, ConnectionSecurity::tls, "marie"};
    auto result = run_task(io, imap_connect(s, "pw", client_tls(), fast_limits()));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value()) << host;
    EXPECT_EQ(result->error(), invalid_host_error()) << host;
  }
  for (const char* host : {"imap.example.org", "127.0.0.1", "::1", "mail_1.local", "example.org."}) {
    EXPECT_TRUE(is_valid_server_name(host)) << host;
  }
}

}  // namespace
}  // namespace mervok::imap
