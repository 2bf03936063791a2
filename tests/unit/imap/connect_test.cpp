// The connection's faults that a real server does not produce, against scripted peers.
#include "engine/imap/connect.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "fake/fake_server.hpp"
#include "test_helpers.hpp"

namespace mervok::imap {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::FakeTls;
using test::Transcript;

// Longest wait for the peer to see its connection close. The wait starts only after connect_once
// has returned, so it need not cover the client's own time limits.
constexpr auto kDone = 5s;

// The blanks around the user name are deliberate: kLogin expects "marie" on the wire, so a login
// that is no longer trimmed fails the TLS cases.
ImapSettings settings(const FakeServer& server, ConnectionSecurity security) {
  return ImapSettings{server.host(), server.port(), security, "  marie  "};
}

// A hang() transcript ends only when one of these limits runs out, so they set how long those
// cases take. Both are shortened because some peers go silent before the login and one during it.
ConnectLimits fast_limits() {
  ConnectLimits limits;
  limits.connect_step = 200ms;
  limits.login = 200ms;
  return limits;
}

// Connects, drops whatever it got, and lets the peer see the connection close.
Result<bool> connect_once(FakeServer& server, ConnectionSecurity security, std::string password = " s\"e\\ ") {
  // Declared before result so that it is destroyed after it: a session left in result must not
  // outlive the io_context its socket belongs to.
  asio::io_context io;
  auto result =
      run_task(io, imap_connect(settings(server, security), std::move(password), client_tls(), fast_limits()));
  // There are two layers here. The outer one is empty when run_task did not see the coroutine
  // finish, the inner one holds what imap_connect answered. EXPECT is used because the ASSERT
  // macros cannot stand in a function that returns a value.
  EXPECT_TRUE(result.has_value());
  if (!result) return error_new(code::protocol, "task did not finish");
  // Only the error or a plain true leaves the function. The session dies with result, which is
  // what lets a transcript's expect_close() be met once this returns.
  if (!*result) return result->error();
  return true;
}

// The code is not optional here, unlike in TlsCase: each row has to end in an error.
struct FaultCase {
  const char* name;
  ConnectionSecurity security;
  Transcript transcript;
  ErrorCode code;
};

// Each peer speaks plain text and breaks off, stays silent or answers badly at one step. Rows
// ending in expect_close() also require the client to hang up by itself without sending anything
// more, which the empty verdict confirms.
TEST(ImapConnect, MapsEachFaultOfThePlainPhase) {
  const auto starttls = ConnectionSecurity::starttls;
  // The two rows with bytes behind "m1 OK Begin TLS" in the same send() guard an order rule:
  // whatever arrives before the handshake came in plain text and must not be taken for an answer
  // given under TLS. Even the single letter "m" therefore ends in a protocol error. In the refused
  // STARTTLS row the client must close instead of going on to LOGIN, which would show the
  // password.
  const FaultCase cases[] = {
      {"greeting never comes", starttls, Transcript().hang(), code::timeout},
      {"closed before the greeting", starttls, Transcript().close(), code::network},
      {"greeting is BYE", starttls, Transcript().send_line("* BYE go away").expect_close(), code::protocol},
      {"greeting is a completion", starttls, Transcript().send_line("a1 OK odd").expect_close(), code::protocol},
      {"greeting is garbage", starttls, Transcript().send_garbage(8).send("\r\n").expect_close(), code::protocol},
      {"STARTTLS refused: no LOGIN in plain text", starttls,
       Transcript().send_line("* OK ready").expect("m1 STARTTLS").send_line("m1 BAD unknown command").expect_close(),
       code::starttls_unavailable},
      {"STARTTLS never answered", starttls, Transcript().send_line("* OK ready").expect("m1 STARTTLS").hang(),
       code::timeout},
      {"plain text after the STARTTLS answer", starttls,
       Transcript()
           .send_line("* OK ready")
           .expect("m1 STARTTLS")
           .send("m1 OK Begin TLS\r\n* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n")
           .expect_close(),
       code::protocol},
      {"half a line after the STARTTLS answer", starttls,
       Transcript().send_line("* OK ready").expect("m1 STARTTLS").send("m1 OK Begin TLS\r\nm").expect_close(),
       code::protocol},
      {"handshake never answered", ConnectionSecurity::tls, Transcript().hang(), code::timeout},
      {"plain server on the TLS port", ConnectionSecurity::tls, Transcript().send_line("* OK plain server").hang(),
       code::tls},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server(c.transcript);
    auto result = connect_once(server, c.security, "secret");
    // ASSERT, because the next lines call error(). It leaves the whole test, so the rows after a
    // failing one do not run.
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, c.code) << result.error().message;
    // The password must not reach an error message. It is a plain word that no transcript
    // contains, so a match could not come from text the server sent.
    EXPECT_EQ(result.error().message.find("secret"), std::string::npos);
    // The verdict is read only after this wait, when the peer is through with its transcript. An
    // empty verdict means that nothing departed from it.
    ASSERT_TRUE(server.wait_until_closed(kDone)) << server.verdict();
    EXPECT_EQ(server.verdict(), "");
  }
}

struct TlsCase {
  const char* name;
  ConnectionSecurity security;
  Transcript transcript;
  std::optional<ErrorCode> code;  // none: logged in
};

// The LOGIN line for the default password of connect_once. The password is space, s, quote, e,
// backslash, space; on the wire the quote and the backslash each get one backslash in front, and
// both outer spaces stay. Only the user name is trimmed.
constexpr const char* kLogin = "m1 LOGIN \"marie\" \" s\\\"e\\\\ \"";

TEST(ImapConnect, LogsInOverTlsAndMapsTheAnswers) {
  const auto tls = ConnectionSecurity::tls;
  // NO and BAD both count as a refused login. After PREAUTH the session is already authenticated,
  // so the row has no expect(kLogin) and the client must go straight to success. The silent LOGIN
  // row depends on the login limit.
  const TlsCase cases[] = {
      {"implicit TLS, user name trimmed, password quoted as it is", tls,
       Transcript().send_line("* OK ready").expect(kLogin).send_line("m1 OK logged in").expect_close(), std::nullopt},
      {"password refused", tls,
       Transcript().send_line("* OK ready").expect(kLogin).send_line("m1 NO [AUTHENTICATIONFAILED] no").expect_close(),
       code::auth_failed},
      {"LOGIN answered BAD", tls,
       Transcript().send_line("* OK ready").expect(kLogin).send_line("m1 BAD syntax").expect_close(),
       code::auth_failed},
      {"LOGIN never answered", tls, Transcript().send_line("* OK ready").expect(kLogin).hang(), code::timeout},
      {"PREAUTH greeting: already logged in, no LOGIN", tls, Transcript().send_line("* PREAUTH welcome").expect_close(),
       std::nullopt},
      {"BYE over TLS", tls, Transcript().send_line("* BYE busy").expect_close(), code::protocol},
  };
  for (const TlsCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server({c.transcript}, server_tls(), FakeTls::implicit);
    auto result = connect_once(server, c.security);
    if (!c.code) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a success.
      EXPECT_TRUE(result.has_value()) << result.error().message;
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().code, *c.code) << result.error().message;
    }
    ASSERT_TRUE(server.wait_until_closed(kDone)) << server.verdict();
    EXPECT_EQ(server.verdict(), "");
  }
}

// The script goes from start_tls() directly to LOGIN, so a client that waited for a greeting under
// TLS would run into its time limit. The tag counter goes on across the upgrade: STARTTLS is m1
// and LOGIN is m2.
TEST(ImapConnect, UpgradesWithStarttlsAndReadsNoSecondGreeting) {
  FakeServer server({Transcript()
                         .send_line("* OK ready")
                         .expect("m1 STARTTLS")
                         .send_line("m1 OK go")
                         .start_tls()
                         .expect("m2 LOGIN \"marie\" \" s\\\"e\\\\ \"")
                         .send_line("m2 OK logged in")
                         .expect_close()},
                    server_tls(), FakeTls::none);
  auto result = connect_once(server, ConnectionSecurity::starttls);
  EXPECT_TRUE(result.has_value()) << result.error().message;
  ASSERT_TRUE(server.wait_until_closed(kDone)) << server.verdict();
  EXPECT_EQ(server.verdict(), "");
}

// The handshake itself works, but the certificate is signed by an authority the client does not
// know. That must give tls_certificate, not the general tls code, both with TLS from the start and
// after STARTTLS. Neither script expects a LOGIN.
TEST(ImapConnect, RefusesACertificateFromAnotherAuthority) {
  const test_tls::TestCertificateAuthority stranger("Unknown CA");
  const auto strange_tls = server_tls(stranger);
  {
    FakeServer server({Transcript().expect_close()}, strange_tls, FakeTls::implicit);
    auto result = connect_once(server, ConnectionSecurity::tls);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, code::tls_certificate) << result.error().message;
    ASSERT_TRUE(server.wait_until_closed(kDone)) << server.verdict();
  }
  {
    FakeServer server(
        {Transcript().send_line("* OK ready").expect("m1 STARTTLS").send_line("m1 OK go").start_tls().expect_close()},
        strange_tls, FakeTls::none);
    auto result = connect_once(server, ConnectionSecurity::starttls);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, code::tls_certificate) << result.error().message;
    ASSERT_TRUE(server.wait_until_closed(kDone)) << server.verdict();
  }
}

// A quoted string cannot hold CR or LF: the line would end there, and "m9 LOGOUT" would reach the
// server as a command of its own. The greeting is still read, then the client must close without
// sending a LOGIN.
TEST(ImapConnect, RefusesALineBreakInTheLogin) {
  for (const char* password : {"a\r\nm9 LOGOUT", "a\nb", "a\rb"}) {
    FakeServer server({Transcript().send_line("* OK ready").expect_close()}, server_tls(), FakeTls::implicit);
    auto result = connect_once(server, ConnectionSecurity::tls, password);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, code::protocol);
    ASSERT_TRUE(server.wait_until_closed(kDone)) << server.verdict();
    EXPECT_EQ(server.verdict(), "") << "nothing sent";
  }
}

TEST(ImapConnect, RefusesAnInvalidHostBeforeAnyTraffic) {
  // No server runs here, so the error has to come from the check of the host alone. Brackets
  // around an IPv6 address are refused, while the bare "::1" is accepted below. A name outside
  // ASCII is refused too.
  for (const char* host : {"", "   ", "bad host", "a..b", "-a.b", "[::1]", "h\u00e9.fr"}) {
    asio::io_context io;
    ImapSettings s{host, 993, ConnectionSecurity::tls, "marie"};
    auto result = run_task(io, imap_connect(s, "pw", client_tls(), fast_limits()));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value()) << host;
    EXPECT_EQ(result->error(), invalid_host_error()) << host;
  }
  // The accepted side of the same check: address literals, an underscore and one trailing dot all
  // pass.
  for (const char* host : {"imap.example.org", "127.0.0.1", "::1", "mail_1.local", "example.org."}) {
    EXPECT_TRUE(is_valid_server_name(host)) << host;
  }
}

}  // namespace
}  // namespace mervok::imap
