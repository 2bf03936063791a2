// The scripted fake server itself, driven by a plain Asio client: it plays its transcript,
// tells a client that wrote something else, and produces the faults it promises.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "fake/fake_server.hpp"
#include "smoke_client.hpp"
#include "tls/test_certificate_authority.hpp"

namespace mervok::test {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

// An upper limit for scripts that are expected to finish, so a passing run does not wait this
// long.
constexpr auto kDone = 5s;

TEST(FakeServer, PlaysATranscriptWithTheClientsTags) {
  // {tag} stands for whatever tag the client used: LOGIN arrives as t7, so the reply goes out as
  // "t7 OK logged in". expect_bytes compares literally, which is why x1 is spelled out there.
  FakeServer server(Transcript()
                        .send_line("* OK fake ready")
                        .expect("{tag} LOGIN \"u\" \"p\"")
                        .send_line("{tag} OK logged in")
                        .expect_bytes("x1 NOOP\r\n")
                        .send_line("x1 OK")
                        .expect_close());
  asio::io_context io;
  run_task(io, [&]() -> asio::awaitable<void> {
    LineClient c(io);
    co_await c.connect(server.host(), server.port());
    EXPECT_EQ(co_await c.read_line(), "* OK fake ready");
    EXPECT_EQ((co_await c.imap("t7", "LOGIN \"u\" \"p\"")).back(), "t7 OK logged in");
    EXPECT_EQ((co_await c.imap("x1", "NOOP")).back(), "x1 OK");
  }());
  ASSERT_TRUE(server.wait_until_done(kDone)) << server.verdict();
  EXPECT_EQ(server.verdict(), "");
  // received() has one entry per connection, holding the client's bytes run together with their
  // line ends.
  EXPECT_EQ(server.received().at(0), "t7 LOGIN \"u\" \"p\"\r\nx1 NOOP\r\n");
}

TEST(FakeServer, NamesWhatTheClientWroteInstead) {
  // One transcript per connection, in order. The second is empty but still has to be connected to,
  // so the script stays incomplete.
  FakeServer server({Transcript().send_line("220 fake").expect("EHLO [127.0.0.1]").send_line("250 ok"), Transcript()});
  asio::io_context io;
  run_task(io, [&]() -> asio::awaitable<void> {
    LineClient c(io);
    co_await c.connect(server.host(), server.port());
    // The greeting must be consumed first, or the read after the wrong command would return it
    // instead of the close.
    co_await c.read_line();
    co_await c.write_line("HELO localhost");
    EXPECT_EQ(co_await c.read_some(), std::nullopt);  // the fake closes on a mismatch
  }());
  // This wait is meant to run out, so it is kept to 50 ms instead of kDone.
  ASSERT_TRUE(server.wait_until_done(50ms) == false);  // the second connection never came
  // Connections and steps count from 1: the greeting is step 1, the EHLO expectation step 2. Line
  // ends are shown escaped.
  EXPECT_THAT(server.verdict(),
              HasSubstr("connection 1, step 2 (expect \"EHLO [127.0.0.1]\"): received \"HELO localhost\\r\\n\""));
  EXPECT_THAT(server.verdict(), HasSubstr("connection 2 never came"));
}

TEST(FakeServer, ClosesMidReplySendsGarbageAndDrips) {
  // The first reply announces 100 bytes but sends only the 9 of "only part" before closing, which
  // is a literal cut short.
  FakeServer server({Transcript().send("* 1 FETCH (BODY[] {100}\r\nonly part").close(),
                     Transcript().send_garbage(8).close(), Transcript().drip("OK\r\n", 1ms).close()});
  asio::io_context io;
  run_task(io, [&]() -> asio::awaitable<void> {
    // The garbage is a fixed sequence, so it can be compared. Its explicit length of 8 is needed
    // because it begins with a NUL, where a plain C string would end.
    for (const std::string& want : {std::string("* 1 FETCH (BODY[] {100}\r\nonly part"),
                                    std::string("\0\xff\rx\n\x80\x1b\xfe", 8), std::string("OK\r\n")}) {
      LineClient c(io);
      co_await c.connect(server.host(), server.port());
      std::string got;
      // Reads until the server closes, since dripped bytes may arrive in several pieces; only the
      // joined result is compared.
      for (;;) {
        auto more = co_await c.read_some();
        if (!more) break;
        got += *more;
      }
      EXPECT_EQ(got, want);
    }
  }());
  ASSERT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

TEST(FakeServer, HangsAfterAnnouncingAHugeLiteral) {
  // 4294967295 is the largest unsigned 32-bit value. Only the announcement is sent, so a client
  // that waits for the literal would wait without end.
  FakeServer server(Transcript().announce_literal("* 1 FETCH (BODY[] ", 4'294'967'295u).hang());
  asio::io_context io;
  run_task(io, [&]() -> asio::awaitable<void> {
    LineClient c(io);
    co_await c.connect(server.host(), server.port());
    EXPECT_EQ(co_await c.read_line(), "* 1 FETCH (BODY[] {4294967295}");
    co_await c.write_line("a1 NOOP");  // recorded, never answered; then the client gives up
  }());
  // Leaving the coroutine destroys the client and closes its socket, which is what lets this wait
  // end.
  ASSERT_TRUE(server.wait_until_closed(kDone));
  EXPECT_EQ(server.verdict(), "");
  EXPECT_EQ(server.received().at(0), "a1 NOOP\r\n");
}

TEST(FakeServer, ChecksAnHttpRequestAndSmtpData) {
  FakeServer server({Transcript()
                         .expect_http({"PROPFIND", "/dav/", {{"depth", "1"}}, std::string("<x/>")})
                         .send(http_response(207, "Multi-Status", {}, "<multistatus/>")),
                     Transcript().expect("DATA").expect_smtp_data(".dot\r\nend").send_line("250 ok")});
  asio::io_context io;
  run_task(io, [&]() -> asio::awaitable<void> {
    LineClient http(io);
    co_await http.connect(server.host(), server.port());
    co_await http.write("PROPFIND /dav/ HTTP/1.1\r\nHost: x\r\nDepth: 1\r\nContent-Length: 4\r\n\r\n<x/>");
    EXPECT_EQ(co_await http.read_line(), "HTTP/1.1 207 Multi-Status");
    LineClient smtp(io);
    co_await smtp.connect(server.host(), server.port());
    // Dot-stuffing at work: the line "..dot" on the wire counts as ".dot", and the closing "."
    // line is not part of the data compared.
    co_await smtp.write("DATA\r\n..dot\r\nend\r\n.\r\n");
    EXPECT_EQ(co_await smtp.read_line(), "250 ok");
  }());
  ASSERT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

TEST(FakeServer, SpeaksTlsImplicitlyOrAfterStarttls) {
  test_tls::TestCertificateAuthority ca;
  auto server_tls = std::make_shared<asio::ssl::context>(test_tls::make_server_context(ca.issue_localhost()));
  auto client = client_tls_trusting(ca.certificate_pem());
  // Both modes get the TLS context. With implicit the handshake opens the connection; with none it
  // waits for the start_tls step.
  for (const FakeTls mode : {FakeTls::implicit, FakeTls::none}) {
    SCOPED_TRACE(mode == FakeTls::implicit ? "implicit" : "STARTTLS");
    Transcript t;
    // In this mode the script sends no clear-text greeting, so the client issues STARTTLS at once.
    // The "* OK secret" line follows only after the handshake.
    if (mode == FakeTls::none) t.expect("{tag} STARTTLS").send_line("{tag} OK begin TLS").start_tls();
    t.send_line("* OK secret").expect("{tag} LOGIN a b").send_line("{tag} OK").expect_close();
    FakeServer server({t}, server_tls, mode);
    asio::io_context io;
    run_task(io, [&]() -> asio::awaitable<void> {
      LineClient c(io);
      co_await c.connect(server.host(), server.port());
      // imap() consumes the tagged OK, leaving nothing buffered; start_tls() throws if clear-text
      // bytes are still pending.
      if (mode == FakeTls::none) co_await c.imap("s1", "STARTTLS");
      co_await c.start_tls(client);
      EXPECT_EQ(co_await c.read_line(), "* OK secret");
      EXPECT_EQ((co_await c.imap("a1", "LOGIN a b")).back(), "a1 OK");
    }());
    ASSERT_TRUE(server.wait_until_closed(kDone));
    EXPECT_EQ(server.verdict(), "");
  }
}

}  // namespace
}  // namespace mervok::test
