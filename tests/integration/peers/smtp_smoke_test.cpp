// The SMTP server takes a message with AUTH over STARTTLS and over implicit TLS, and stores
// it with its envelope for the test to read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "peers/test_peers.hpp"
#include "smoke_client.hpp"

namespace mervok::test {
namespace {

namespace asio = boost::asio;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Optional;
using ::testing::StartsWith;

// Plays whole SMTP sessions against the peer server with a LineClient, then compares what the
// server stored with what was sent. send_one runs one dialogue as its SendCase describes, and the
// first test calls it once per case with a claimed user and an io_context for that case alone,
// then reads that user's deliveries. Reply checks in the coroutine are EXPECTs, so a wrong reply
// is recorded and the dialogue goes on. The second test only looks at what the plain port
// announces.
enum class Security { starttls, implicit };
enum class Mechanism { plain, login };

struct SendCase {
  const char* name;
  Security security;
  Mechanism mechanism;
  const char* stored_tls;
};

// One authenticated send; the server's replies are checked on the way.
asio::awaitable<void> send_one(asio::io_context& io, const SmtpPeer& smtp, asio::ssl::context& tls,
                               const PeerUser& user, const SendCase& t, const std::string& message) {
  LineClient c(io);
  if (t.security == Security::starttls) {
    co_await c.connect(smtp.host, smtp.starttls_port);
    // The greeting comes in clear here, before the handshake; with implicit TLS it can only be
    // read once the handshake is done.
    EXPECT_THAT((co_await c.smtp_reply()).back(), StartsWith("220 "));
    EXPECT_THAT(co_await c.smtp("EHLO [127.0.0.1]"), Contains("250-STARTTLS"));
    EXPECT_THAT((co_await c.smtp("STARTTLS")).back(), StartsWith("220 "));
    co_await c.start_tls(tls);
  } else {
    co_await c.connect(smtp.host, smtp.tls_port);
    co_await c.start_tls(tls);
    EXPECT_THAT((co_await c.smtp_reply()).back(), StartsWith("220 "));
  }
  // SMTP drops what the first EHLO announced once STARTTLS succeeds, so the client must greet
  // again and reads the extensions from this reply.
  auto ehlo = co_await c.smtp("EHLO [127.0.0.1]");
  EXPECT_THAT(ehlo, Contains("250-AUTH LOGIN PLAIN"));
  EXPECT_THAT(ehlo, Contains("250-SIZE " + std::to_string(smtp.max_size)));
  EXPECT_THAT(ehlo, Contains("250-SMTPUTF8"));
  if (t.mechanism == Mechanism::plain) {
    // The NUL is built as std::string(1, '\0') because a "\0" literal would convert to an empty
    // string. The token is an empty authorization identity, NUL, user, NUL, password.
    const std::string token = base64(std::string(1, '\0') + user.name + '\0' + user.password);
    EXPECT_THAT((co_await c.smtp("AUTH PLAIN " + token)).back(), StartsWith("235 "));
  } else {
    EXPECT_THAT((co_await c.smtp("AUTH LOGIN")).back(), StartsWith("334 "));
    EXPECT_THAT((co_await c.smtp(base64(user.name))).back(), StartsWith("334 "));
    EXPECT_THAT((co_await c.smtp(base64(user.password))).back(), StartsWith("235 "));
  }
  // SIZE counts the message as it is stored: neither the dot doubled below nor the final "." line
  // is part of it.
  EXPECT_THAT((co_await c.smtp("MAIL FROM:<sender@example.org> SIZE=" + std::to_string(message.size()))).back(),
              StartsWith("250 "));
  EXPECT_THAT((co_await c.smtp("RCPT TO:<dest@example.org>")).back(), StartsWith("250 "));
  EXPECT_THAT((co_await c.smtp("DATA")).back(), StartsWith("354 "));
  co_await c.write(
      "From: <sender@example.org>\r\nTo: <dest@example.org>\r\nSubject: =?utf-8?q?Essai?=\r\n\r\n"
      "..point\r\nfin\r\n.\r\n");
  EXPECT_THAT((co_await c.smtp_reply()).back(), StartsWith("250 "));
  co_await c.smtp("QUIT");
}

TEST(SmtpPeer, SendsWithAuthOverBothTlsModes) {
  const TestPeers& peers = test_peers();
  const SmtpPeer& smtp = peers.smtp();
  auto tls = client_tls(peers.ca_file());
  // A leading dot, to see dot-stuffing undone in what the server stores.
  const std::string message =
      "From: <sender@example.org>\r\nTo: <dest@example.org>\r\nSubject: =?utf-8?q?Essai?=\r\n\r\n.point\r\nfin\r\n";
  for (const SendCase& t : {SendCase{"STARTTLS, AUTH PLAIN", Security::starttls, Mechanism::plain, "starttls"},
                            SendCase{"implicit TLS, AUTH LOGIN", Security::implicit, Mechanism::login, "implicit"}}) {
    SCOPED_TRACE(t.name);
    const PeerUser user = peers.claim_user();
    asio::io_context io;
    run_task(io, send_one(io, smtp, tls, user, t, message));

    const auto stored = smtp.deliveries(user.name);
    // An ASSERT, because the checks below index stored[0].
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].mail_from, "sender@example.org");
    EXPECT_THAT(stored[0].rcpt_to, ElementsAre("dest@example.org"));
    EXPECT_THAT(stored[0].auth_user, Optional(user.name));
    EXPECT_THAT(stored[0].tls, Optional(std::string(t.stored_tls)));
    EXPECT_EQ(stored[0].data, message);
  }
}

TEST(SmtpPeer, PlainPortOffersNoStarttls) {
  const TestPeers& peers = test_peers();
  asio::io_context io;
  run_task(io, [&]() -> asio::awaitable<void> {
    LineClient c(io);
    co_await c.connect(peers.smtp().host, peers.smtp().plain_port);
    co_await c.smtp_reply();
    auto ehlo = co_await c.smtp("EHLO [127.0.0.1]");
    EXPECT_THAT(ehlo, ::testing::Not(Contains("250-STARTTLS")));
    EXPECT_THAT(ehlo.back(), StartsWith("250 "));
  }());
}

}  // namespace
}  // namespace mervok::test
