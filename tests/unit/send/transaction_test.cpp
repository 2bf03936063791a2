// The mail transaction against scripted peers: the reply table, RSET after refused
// recipients, the unknown outcome after the data, and QUIT only where it belongs.
#include "engine/send/transaction.hpp"

#include <gtest/gtest.h>

#include "fake/fake_server.hpp"
#include "smtp_test_helpers.hpp"

namespace mervok::send {
namespace {

using namespace std::chrono_literals;
using smtp::client_tls;
using smtp::fast_limits;
using smtp::run_task;
using smtp::server_tls;
using smtp::SmtpTarget;
using test::FakeServer;
using test::FakeTls;
using test::Transcript;
namespace asio = boost::asio;

// Plays whole SMTP sessions over implicit TLS against scripted servers and compares the resulting
// Status. A test builds a Transcript on session_start, starts a FakeServer with it, and transact
// connects and runs smtp_transaction with an Envelope and a message. The verdict then shows
// whether the commands came in the scripted order, which is how a missing or unwanted QUIT is
// noticed. The second body line begins with a point, so ordinary deliveries go through
// dot-stuffing too.
const std::string kMessage = "Subject: essai\r\n\r\n.ligne qui commence par un point\r\nfin\r\n";

// A session without login over implicit TLS; `ehlo` is the EHLO reply.
Transcript session_start(std::string ehlo = "250-fake\r\n250-SIZE\r\n250 8BITMIME") {
  // The default reply offers SIZE without a number: the client announces the message's size, but
  // there is no limit to compare it with. Replies of several lines carry their inner CRLFs
  // themselves, and send_line ends the last one.
  return Transcript().send_line("220 fake ESMTP").expect("EHLO [127.0.0.1]").send_line(std::move(ehlo));
}

// The default limits are a fraction of a second, so a script that never answers ends in an expiry
// quickly instead of holding up the test.
Status transact(FakeServer& server, Envelope envelope, std::string message = kMessage,
                smtp::SmtpLimits limits = fast_limits()) {
  asio::io_context io;
  SmtpTarget target{server.host(), server.port(), ConnectionSecurity::tls, std::nullopt, std::nullopt};
  // Everything is captured by reference, which works because run_task drives the coroutine while
  // these locals are still alive.
  auto body = [&]() -> smtp::Task<Status> {
    auto session = co_await smtp::smtp_connect(target, client_tls(), limits);
    // A failed connection comes back as the same Status, so a test sees it as an unexpected error
    // of the transaction.
    if (!session) co_return session.error();
    co_return co_await smtp_transaction(*session, envelope, message);
  };
  auto out = run_task(io, body());
  EXPECT_TRUE(out.has_value());
  if (!out) return error_new(code::protocol, "task did not finish");
  return *out;
}

// The last field is false because no address here needs SMTPUTF8.
const Envelope kTwo{"moi@example.org", {"a@example.org", "b@example.org"}, false};

TEST(SmtpTransaction, DeliversWithSizeAndQuits) {
  // The announced SIZE is that of the message before dot-stuffing, although the stuffed data on
  // the wire is longer by the added point. The 251 to the second recipient counts as accepted,
  // just as 250 does.
  Transcript t = session_start()
                     .expect("MAIL FROM:<moi@example.org> SIZE=" + std::to_string(kMessage.size()))
                     .send_line("250 ok")
                     .expect("RCPT TO:<a@example.org>")
                     .send_line("250 ok")
                     .expect("RCPT TO:<b@example.org>")
                     .send_line("251 forwarded")
                     .expect("DATA")
                     .send_line("354 go")
                     .expect_smtp_data(kMessage)
                     .send_line("250 queued")
                     .expect("QUIT")
                     .send_line("221 bye")
                     .expect_close();
  FakeServer server({t}, server_tls(), FakeTls::implicit);
  auto sent = transact(server, kTwo);
  EXPECT_TRUE(sent.has_value()) << sent.error().message;
  // The verdict is read after the connection has closed, so that the script's last steps are part
  // of it.
  ASSERT_TRUE(server.wait_until_closed(5000ms));
  EXPECT_EQ(server.verdict(), "");
}

TEST(SmtpTransaction, APayloadIsWrittenInPiecesDotStuffedOnTheWay) {
  std::string message;
  // Every seventh line begins with a point. With line lengths that vary, the chunk borders fall at
  // many different places in a line, so a point at the start of a line has to be recognised across
  // two chunks.
  for (int i = 0; i < 3000; ++i)
    message += (i % 7 == 0 ? "." : "") + std::string("ligne ") + std::to_string(i) + "\r\n";
  // The last line has no line end, yet the closing point must stand on a line of its own. The
  // expected bytes add only ".\r\n" after smtp_dot_stuff, so the missing CRLF has to come from the
  // stuffing.
  message += "sans fin de ligne";
  // This server does not offer SIZE, so MAIL FROM must go out without the parameter.
  Transcript t = session_start("250 fake")
                     .expect("MAIL FROM:<moi@example.org>")
                     .send_line("250 ok")
                     .expect("RCPT TO:<a@example.org>")
                     .send_line("250 ok")
                     .expect("DATA")
                     .send_line("354 go")
                     .expect_bytes(smtp::smtp_dot_stuff(message) + ".\r\n")
                     .send_line("250 queued")
                     .expect("QUIT")
                     .send_line("221 bye")
                     .expect_close();
  FakeServer server({t}, server_tls(), FakeTls::implicit);
  smtp::SmtpLimits limits = fast_limits();
  // Small and not a round number, it splits the payload into many writes that do not line up with
  // the lines.
  limits.payload_chunk = 777;
  auto sent = transact(server, Envelope{"moi@example.org", {"a@example.org"}, false}, message, limits);
  EXPECT_TRUE(sent.has_value()) << sent.error().message;
  ASSERT_TRUE(server.wait_until_closed(5000ms));
  EXPECT_EQ(server.verdict(), "");
}

struct FaultCase {
  const char* name;
  // Holds the whole conversation, its end included: expect_close after QUIT, or no QUIT at all
  // where the outcome is unknown.
  Transcript transcript;
  Envelope envelope;
  EngineError error;
};

// The error and the conversation are both checked, because the right error with the wrong ending
// would still be a mistake: RSET belongs after a partial refusal, and QUIT does not belong after
// an unknown outcome.
TEST(SmtpTransaction, MapsEachRefusal) {
  // Serves two rows: alone when the client itself finds the announced limit too small, and with
  // the server's words when the server answers 552.
  const EngineError too_large = message_too_large_error();
  const EngineError rejected =
      error_new(code::message_rejected, "Le serveur d’envoi a refusé le message. Il n’a pas été envoyé.");
  // The default EHLO reply offers SIZE, so the rows built on it that reach MAIL FROM expect the
  // parameter.
  const std::string mail = "MAIL FROM:<moi@example.org> SIZE=" + std::to_string(kMessage.size());
  // Up to DATA, a refusal means that nothing was sent, and the session ends with QUIT. A refused
  // recipient does not stop the remaining RCPT commands, so the error can name a@ and c@ together;
  // its detail is the last refusal's text. One refusal is enough to give up the message, although
  // b@ was accepted. After the final point, a 554 is still a definite refusal, but a dropped
  // connection or silence leaves the delivery unknown and gives send_uncertain_error. Server
  // details keep the reply's text without its three-digit code.
  const FaultCase cases[] = {
      {"announced size too small: nothing sent, QUIT",
       session_start("250-fake\r\n250 SIZE " + std::to_string(kMessage.size() - 1))
           .expect("QUIT")
           .send_line("221 bye")
           .expect_close(),
       kTwo, too_large},
      {"552 to MAIL FROM",
       session_start().expect(mail).send_line("552 5.3.4 too big").expect("QUIT").send_line("221").expect_close(), kTwo,
       with_server_detail(too_large, "5.3.4 too big")},
      {"sender refused",
       session_start().expect(mail).send_line("550 not you").expect("QUIT").send_line("221").expect_close(), kTwo,
       with_server_detail(error_new(code::sender_rejected, "Le serveur d’envoi a refusé l’adresse d’expéditeur."),
                          "not you")},
      {"SMTPUTF8 needed, not offered", session_start().expect("QUIT").send_line("221").expect_close(),
       Envelope{"moi@exemple.fr", {"andré@exemple.fr"}, true},
       error_new(code::invalid_address, "Le serveur n’accepte pas les adresses avec caractères accentués.")},
      {"two of three recipients refused: RSET, both named",
       session_start()
           .expect(mail)
           .send_line("250 ok")
           .expect("RCPT TO:<a@example.org>")
           .send_line("550 no such user a")
           .expect("RCPT TO:<b@example.org>")
           .send_line("250 ok")
           .expect("RCPT TO:<c@example.org>")
           .send_line("553 no such user c")
           .expect("RSET")
           .send_line("250 reset")
           .expect("QUIT")
           .send_line("221")
           .expect_close(),
       Envelope{"moi@example.org", {"a@example.org", "b@example.org", "c@example.org"}, false},
       with_server_detail(error_new(code::recipient_rejected,
                                    "Le serveur d’envoi a refusé : a@example.org, c@example.org. "
                                    "Aucun message n’a été envoyé."),
                          "no such user c")},
      {"DATA refused",
       session_start()
           .expect(mail)
           .send_line("250 ok")
           .expect("RCPT TO:<a@example.org>")
           .send_line("250 ok")
           .expect("RCPT TO:<b@example.org>")
           .send_line("250 ok")
           .expect("DATA")
           .send_line("554 no data today")
           .expect("QUIT")
           .send_line("221")
           .expect_close(),
       kTwo, with_server_detail(rejected, "no data today")},
      {"message refused after the dot",
       session_start()
           .expect(mail)
           .send_line("250 ok")
           .expect("RCPT TO:<a@example.org>")
           .send_line("250 ok")
           .expect("RCPT TO:<b@example.org>")
           .send_line("250 ok")
           .expect("DATA")
           .send_line("354 go")
           .expect_smtp_data(kMessage)
           .send_line("554 5.7.1 spam")
           .expect("QUIT")
           .send_line("221")
           .expect_close(),
       kTwo, with_server_detail(rejected, "5.7.1 spam")},
      {"dropped after the dot: uncertain, no QUIT",
       session_start()
           .expect(mail)
           .send_line("250 ok")
           .expect("RCPT TO:<a@example.org>")
           .send_line("250 ok")
           .expect("RCPT TO:<b@example.org>")
           .send_line("250 ok")
           .expect("DATA")
           .send_line("354 go")
           .expect_smtp_data(kMessage)
           .close(),
       kTwo, send_uncertain_error()},
      {"no answer after the dot: uncertain, no QUIT",
       session_start()
           .expect(mail)
           .send_line("250 ok")
           .expect("RCPT TO:<a@example.org>")
           .send_line("250 ok")
           .expect("RCPT TO:<b@example.org>")
           .send_line("250 ok")
           .expect("DATA")
           .send_line("354 go")
           .expect_smtp_data(kMessage)
           .expect_close(),
       kTwo, send_uncertain_error()},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each row allows one connection only, so a transaction that reconnected to
    // try again would not find a script.
    FakeServer server({c.transcript}, server_tls(), FakeTls::implicit);
    auto sent = transact(server, c.envelope);
    ASSERT_FALSE(sent.has_value());
    // The comparison covers the server detail as well as the code and message.
    EXPECT_EQ(sent.error(), c.error);
    ASSERT_TRUE(server.wait_until_closed(5000ms));
    // In the uncertain rows this catches a QUIT sent after the data, which the script does not
    // expect.
    EXPECT_EQ(server.verdict(), "");
  }
}

}  // namespace
}  // namespace mervok::send
