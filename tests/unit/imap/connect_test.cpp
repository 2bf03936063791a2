// The connection's faults that a real server does not produce, against a scripted peer.
#include "engine/imap/connect.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ssl/context.hpp>

#include "script_server.hpp"
#include "test_helpers.hpp"

namespace mervok::imap {
namespace {

namespace asio = boost::asio;
using test::FallSilent;
using test::ReadLine;
using test::ScriptServer;
using test::Send;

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

struct TlsCase {
  const char* name;
  ConnectionSecurity security;
  std::vector<test::ScriptStep> script;
  std::string_view code;  // empty: logged in
  std::vector<std::string> lines_read;
};

TEST(ImapConnect, LogsInOverTlsAndMapsTheAnswers) {
  using test::StartTlsHandshake;
  const TlsCase cases[] = {
      {"implicit TLS, user name trimmed, password quoted as it is", ConnectionSecurity::tls,
       {Send{"* OK ready\r\n"}, ReadLine{}, Send{"m1 OK logged in\r\n"}}, "", {"m1 LOGIN \"marie\" \" s\\\"e\\\\ \""}},
      {"STARTTLS then LOGIN with no second greeting", ConnectionSecurity::starttls,
       {Send{"* OK ready\r\n"}, ReadLine{}, Send{"m1 OK go\r\n"}, StartTlsHandshake{}, ReadLine{},
        Send{"m2 OK logged in\r\n"}},
       "", {"m1 STARTTLS", "m2 LOGIN \"marie\" \" s\\\"e\\\\ \""}},
      {"password refused", ConnectionSecurity::tls, {Send{"* OK ready\r\n"}, ReadLine{}, Send{"m1 NO [AUTHENTICATIONFAILED] no\r\n"}},
       code::auth_failed, {"m1 LOGIN \"marie\" \" s\\\"e\\\\ \""}},
      {"LOGIN answered BAD", ConnectionSecurity::tls, {Send{"* OK ready\r\n"}, ReadLine{}, Send{"m1 BAD syntax\r\n"}},
       code::auth_failed, {"m1 LOGIN \"marie\" \" s\\\"e\\\\ \""}},
      {"LOGIN never answered", ConnectionSecurity::tls, {Send{"* OK ready\r\n"}, ReadLine{}, FallSilent{}},
       code::timeout, {"m1 LOGIN \"marie\" \" s\\\"e\\\\ \""}},
      {"PREAUTH greeting: already logged in", ConnectionSecurity::tls, {Send{"* PREAUTH welcome\r\n"}}, "", {}},
      {"BYE over TLS", ConnectionSecurity::tls, {Send{"* BYE busy\r\n"}}, code::protocol, {}},
  };
  for (const TlsCase& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    ScriptServer server(io, c.script, server_tls(), c.security == ConnectionSecurity::tls);
    auto result = run_task(io, imap_connect(settings(server.port(), c.security), " s\"e\\ ", client_tls(), fast_limits()));
    ASSERT_TRUE(result.has_value());
    if (c.code.empty()) {
      EXPECT_TRUE(result->has_value()) << result->error().message;
    } else {
      ASSERT_FALSE(result->has_value());
      EXPECT_EQ(result->error().code, c.code) << result->error().message;
    }
    result.reset();
    finish(io);
    EXPECT_EQ(server.lines(), c.lines_read);
  }
}

TEST(ImapConnect, RefusesACertificateFromAnotherAuthority) {
  const test_tls::TestCertificateAuthority stranger("Unknown CA");
  for (ConnectionSecurity security : {ConnectionSecurity::tls, ConnectionSecurity::starttls}) {
    asio::io_context io;
    std::vector<test::ScriptStep> script;
    if (security == ConnectionSecurity::starttls) {
      script = {Send{"* OK ready\r\n"}, ReadLine{}, Send{"m1 OK go\r\n"}, test::StartTlsHandshake{}};
    }
    ScriptServer server(io, script, server_tls(stranger), security == ConnectionSecurity::tls);
    auto result = run_task(io, imap_connect(settings(server.port(), security), "pw", client_tls(), fast_limits()));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().code, code::tls_certificate) << result->error().message;
    result.reset();
    finish(io);
    EXPECT_EQ(server.trailing(), "") << "no LOGIN after a refused certificate";
  }
}

TEST(ImapConnect, RefusesALineBreakInTheLogin) {
  for (const char* password : {"a\r\nm9 LOGOUT", "a\nb", "a\rb"}) {
    asio::io_context io;
    ScriptServer server(io, {Send{"* OK ready\r\n"}}, server_tls(), true);
    auto result = run_task(io, imap_connect(settings(server.port(), ConnectionSecurity::tls), password, client_tls(), fast_limits()));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().code, code::protocol);
    result.reset();
    finish(io);
    EXPECT_EQ(server.trailing(), "") << "nothing sent";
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
