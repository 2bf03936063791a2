// The line operations against scripted peers: what reaches the wire, and every way a reply
// can fail.
#include "engine/send/smtp/connection.hpp"

#include <gtest/gtest.h>

#include "fake/fake_server.hpp"
#include "smtp_test_helpers.hpp"

namespace mervok::smtp {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::Transcript;

// Connects to the server, runs `body` on the connection and drops it.
template <class Body>
auto over_connection(FakeServer& server, Body body, SmtpLimits limits = fast_limits())
    -> decltype(body(std::declval<SmtpConnection&>())) {
  // The body and limits are copied into the coroutine, but the server is a reference and must
  // outlive the run. The connection lives in this frame, so it is dropped when the body is done,
  // which is the close the scripts wait for.
  auto connection = co_await connect_plain(server.port(), limits);
  EXPECT_TRUE(connection.has_value());
  if (!connection) co_return connection.error();
  co_return co_await body(*connection);
}

Result<SmtpReply> command_once(FakeServer& server, std::string line) {
  asio::io_context io;
  // The lambda holds the line by reference. That works because the line stays in this function
  // until run_task has returned.
  auto body = [&line](SmtpConnection& c) { return smtp_command(c, line); };
  auto result = run_task(io, over_connection(server, body));
  EXPECT_TRUE(result.has_value());
  if (!result) return error_new(code::protocol, "task did not finish");
  return std::move(*result);
}

TEST(SmtpCommand, WritesTheLineAndReadsItsReply) {
  // The hyphen after the code says that another line follows and the space marks the last. Both
  // code and separator are stripped from the texts.
  FakeServer server(Transcript().expect("NOOP").send("250-one\r\n250 two\r\n").expect_close());
  auto reply = command_once(server, "NOOP");
  ASSERT_TRUE(reply.has_value()) << reply.error().message;
  EXPECT_EQ(*reply, (SmtpReply{250, {"one", "two"}}));
  ASSERT_TRUE(server.wait_until_done(5000ms));
  EXPECT_EQ(server.verdict(), "");
}

TEST(SmtpCommand, RefusesALineBreakBeforeWritingAnything) {
  // CRLF, a lone LF and a lone CR are all refused, the last even at the very end. Written out, the
  // first line would reach the server as two commands, with RSET as the second.
  for (const char* line : {"RCPT TO:<a@b>\r\nRSET", "MAIL FROM:<a\n@b>", "X\r"}) {
    SCOPED_TRACE(line);
    FakeServer server(Transcript().expect_close());
    auto reply = command_once(server, line);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(), error_new(code::invalid_address, "Une adresse contient un saut de ligne."));
    ASSERT_TRUE(server.wait_until_done(5000ms));
    EXPECT_EQ(server.verdict(), "");
    EXPECT_EQ(server.received(), std::vector<std::string>{""});
  }
}

TEST(SmtpCommand, MapsEachReplyFault) {
  struct Case {
    const char* name;
    Transcript transcript;
    ErrorCode code;
  };
  // Where the peer closes makes a difference: between two lines it is a network fault, inside a
  // line a protocol fault, as "250 tw" is no complete reply. The dripping case shows that the time
  // limit covers the whole reply, so bytes that keep coming do not extend it.
  const Case cases[] = {
      {"reply never comes", Transcript().expect("NOOP").hang(), code::timeout},
      {"closed before the reply", Transcript().expect("NOOP").close(), code::network},
      {"closed between two lines", Transcript().expect("NOOP").send("250-one\r\n").close(), code::network},
      {"closed inside a line", Transcript().expect("NOOP").send("250-one\r\n250 tw").close(), code::protocol},
      {"no number code", Transcript().expect("NOOP").send_line("hello there").hang(), code::protocol},
      {"garbage", Transcript().expect("NOOP").send_garbage(8).send("\r\n").hang(), code::protocol},
      {"reply trickles past the limit", Transcript().expect("NOOP").drip("250 slowly but surely\r\n", 40ms).hang(),
       code::timeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server(c.transcript);
    auto reply = command_once(server, "NOOP");
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().code, c.code) << reply.error().message;
    if (c.code == code::protocol) {
      EXPECT_EQ(reply.error().message, "Réponse inattendue du serveur d’envoi.");
    }
  }
}

TEST(SmtpCommand, ALineOverTheLimitIsAProtocolFault) {
  // The line never ends and the peer then stays silent. A protocol error, not a timeout, shows
  // that the client gave up on the length without waiting for the end of the line.
  FakeServer server(Transcript().expect("EHLO [127.0.0.1]").send("250 " + std::string(70000, 'a')).hang());
  auto reply = command_once(server, "EHLO [127.0.0.1]");
  ASSERT_FALSE(reply.has_value());
  EXPECT_EQ(reply.error().code, code::protocol);
}

TEST(SmtpQuit, AServerThatNeverAnswersDelaysTheCallerOnlyUpToTheLimit) {
  FakeServer server(Transcript().expect("QUIT").hang());
  asio::io_context io;
  auto body = [](SmtpConnection& c) -> Task<Status> {
    // The outcome of QUIT is ignored, so the success checked below only means that the call came
    // back.
    co_await smtp_quit(smtp_quit_deadline(c));
    co_return Status();
  };
  SmtpLimits limits = fast_limits();
  limits.step = 60s;  // only the QUIT limit may end the wait
  auto result = run_task(io, over_connection(server, body, limits));
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value());
  ASSERT_TRUE(server.wait_until_done(5000ms));
  EXPECT_EQ(server.verdict(), "");
}

TEST(SmtpPayload, WritesEveryByteInPieces) {
  std::string payload;
  // The payload is 53,890 bytes, so with pieces of 1000 it takes 53 full ones and a last one of
  // 890. The numbered lines make a lost or swapped piece show up. It is expected unchanged: this
  // call doubles no dots.
  for (int i = 0; i < 5000; ++i) payload += "line " + std::to_string(i) + "\r\n";
  FakeServer server(Transcript().expect_bytes(payload).expect_close());
  asio::io_context io;
  SmtpLimits limits = fast_limits();
  limits.payload_chunk = 1000;
  auto body = [&payload](SmtpConnection& c) { return smtp_write_payload(c, payload); };
  auto result = run_task(io, over_connection(server, body, limits));
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value());
  ASSERT_TRUE(server.wait_until_done(5000ms));
  EXPECT_EQ(server.verdict(), "");
}

// The DATA payload through a connection whose send buffer is small, so that the client feels
// the reader at once; gives the outcome and how long the write took.
struct Written {
  // Covers the write alone, not the connecting, so it can be compared with the step limit.
  runtime::Duration took{};
  Status status;
};

Written write_data_to(FakeServer& server, const std::string& message) {
  asio::io_context io;
  auto body = [&message](SmtpConnection& c) -> Task<Result<Written>> {
    // Set on the socket under the TLS stream. With a large buffer the system could take in much of
    // the message while the peer reads nothing, and the time measured would say little.
    c.tls_stream().next_layer().set_option(asio::socket_base::send_buffer_size(16 * 1024));
    const auto start = std::chrono::steady_clock::now();
    Status status = co_await smtp_write_data(c, message);
    // A failed write is returned inside a successful result, so the time it took is kept. The
    // outer result fails only when no connection was made.
    co_return Written{std::chrono::steady_clock::now() - start, std::move(status)};
  };
  auto result = run_task(io, over_connection(server, body));
  if (!result || !*result) return Written{{}, error_new(code::protocol, "task did not finish")};
  return std::move(**result);
}

// Each line is 78 bytes, and every seventh starts with a dot so that stuffing has work to do.
// Whole lines are added until the size is reached, so the text may run a little over: 1,572,864
// asked for gives 1,572,870.
std::string lines_of(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += (i % 7 == 0 ? "." : "x") + std::string(75, 'y') + "\r\n";
  return out;
}

TEST(SmtpPayload, ASteadySlowReaderTakesLongerThanTheStepLimitInAll) {
  const std::string message = lines_of(1536 * 1024);
  // The peer expects the stuffed text, since smtp_write_data doubles the dots itself.
  FakeServer server(Transcript().expect_bytes_slowly(smtp_dot_stuff(message), 16 * 1024, 10ms).expect_close());
  Written written = write_data_to(server, message);
  EXPECT_TRUE(written.status.has_value()) << written.status.error().message;
  // The step limit starts afresh as pieces go through. If it covered the whole write, this steady
  // but slow reader would be cut off.
  EXPECT_GT(written.took, 2 * fast_limits().step);
  ASSERT_TRUE(server.wait_until_done(5000ms));
  EXPECT_EQ(server.verdict(), "");
}

TEST(SmtpPayload, AStalledReaderTimesOut) {
  FakeServer server(Transcript().stall());
  // The message is 4 MiB, meant to be far more than the socket buffers can take, so the write must
  // block on a peer that reads nothing.
  Written written = write_data_to(server, lines_of(4u << 20));
  ASSERT_FALSE(written.status.has_value());
  EXPECT_EQ(written.status.error().code, code::timeout);
  // The bound is loose because the first pieces still go into the buffers, and each may start the
  // limit anew.
  EXPECT_LT(written.took, 20 * fast_limits().step);
  ASSERT_TRUE(server.wait_until_done(5000ms));
  EXPECT_EQ(server.verdict(), "");
}

TEST(SmtpDotStuff, DoublesLeadingDotsAndEndsWithCrlf) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", "\r\n"},
      {".first\r\nmid.dle\r\n.second\r\n", "..first\r\nmid.dle\r\n..second\r\n"},
      {"a\r\n", "a\r\n"},
      {"a", "a\r\n"},
      {"a\n.b", "a\n..b\r\n"},
      {".", "..\r\n"},
      {"a\r\n.\r\n", "a\r\n..\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(smtp_dot_stuff(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace mervok::smtp
