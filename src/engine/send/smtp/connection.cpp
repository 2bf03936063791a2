/*
 * Moves bytes over one SMTP connection and cuts them into replies and command lines.
 * SmtpConnection holds the stream and the read buffer and does untimed I/O; the free functions
 * wrap it in a deadline whose expiry closes the stream. Callers alternate command and reply on one
 * connection, since bytes left after a reply stay buffered for the next read. Message data goes
 * out in pieces, each with a deadline of its own.
 */
#include "engine/send/smtp/connection.hpp"

#include <array>
#include <tuple>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

#include "runtime/net_connect.hpp"
#include "runtime/net_failure.hpp"

namespace mervok::smtp {
namespace asio = boost::asio;

EngineError smtp_protocol_error() { return error_new(code::protocol, "Réponse inattendue du serveur d’envoi."); }

EngineError smtp_line_break_error() {
  return error_new(code::invalid_address, "Une adresse contient un saut de ligne.");
}

// Lines "a" and "b" give "a b"; empty lines at the front add no leading space.
std::string reply_text(const SmtpReply& reply) {
  std::string text;
  for (const std::string& line : reply.lines) {
    if (!text.empty()) text += ' ';
    text += line;
  }
  return text;
}

EngineError with_reply(EngineError error, const SmtpReply& reply) {
  return with_server_detail(std::move(error), reply_text(reply));
}

namespace {

EngineError io_error(const boost::system::error_code& error) {
  return runtime::net_failure_error(runtime::classify_net_error(error));
}

EngineError timeout_error() { return runtime::net_failure_error(runtime::NetFailure::timeout); }

}  // namespace

// Held through a unique_ptr, so moving an SmtpConnection leaves the stream and the buffer at the
// same address. A moved-from connection has no State, and apart from close() the methods expect
// one.
struct SmtpConnection::State {
  // Members are initialised in declaration order: tls must stay declared before stream, whose
  // initialiser reads tls->context() once config has been moved away.
  State(asio::ip::tcp::socket socket, TlsContextPtr config, SmtpLimits l)
      : tls(std::move(config)), stream(std::move(socket), tls->context()), limits(l) {}

  TlsContextPtr tls;  // kept alive as long as the stream that uses its context
  runtime::TlsStream stream;
  SmtpLimits limits;
  bool encrypted = false;
  std::array<char, kReadBufferBytes> buffer{};
  // The unread bytes are those from begin up to, not including, end; equal indexes mean an empty
  // buffer.
  std::size_t begin = 0;
  std::size_t end = 0;
};

SmtpConnection::SmtpConnection(asio::ip::tcp::socket socket, TlsContextPtr tls, SmtpLimits limits)
    : state_(std::make_unique<State>(std::move(socket), std::move(tls), limits)) {}
SmtpConnection::~SmtpConnection() = default;
SmtpConnection::SmtpConnection(SmtpConnection&&) noexcept = default;
SmtpConnection& SmtpConnection::operator=(SmtpConnection&&) noexcept = default;

const SmtpLimits& SmtpConnection::limits() const { return state_->limits; }
runtime::TlsStream& SmtpConnection::tls_stream() { return state_->stream; }
void SmtpConnection::set_encrypted() { state_->encrypted = true; }
std::size_t SmtpConnection::buffered() const { return state_->end - state_->begin; }

// Closes the TCP socket directly, without a TLS shutdown or QUIT, and ignores the error.
void SmtpConnection::close() {
  if (!state_) return;
  boost::system::error_code ignored;
  state_->stream.next_layer().close(ignored);
}

// One parser lives through the whole call, so a reply may arrive split over any number of reads.
// Bytes after the reply stay buffered: if the parser uses 25 of 40 bytes, begin is 25 and
// buffered() gives 15.
Task<Result<SmtpReply>> SmtpConnection::read_reply() {
  State& s = *state_;
  ReplyParser parser(s.limits.reply);
  for (;;) {
    if (s.begin < s.end) {
      std::size_t used = 0;
      ReplyStep step = parser.feed(std::string_view(s.buffer.data() + s.begin, s.end - s.begin), used);
      s.begin += used;
      if (auto* reply = std::get_if<SmtpReply>(&step)) co_return std::move(*reply);
      if (std::holds_alternative<ReplyError>(step)) co_return smtp_protocol_error();
    }
    // Reached when the parser wants more input. Restarting at 0 discards whatever is left in the
    // buffer, so this relies on feed having taken it all.
    s.begin = 0;
    s.end = 0;
    auto buffer = asio::buffer(s.buffer);
    boost::system::error_code error;
    std::size_t read = 0;
    std::tie(error, read) = co_await runtime::stream_read_some(s.stream, s.encrypted, buffer);
    s.end = read;
    if (read > 0) continue;  // read what arrived before looking at an error
    // A server that drops the connection without a TLS shutdown shows up as stream_truncated and
    // is treated like a normal end. The parser then decides between a network failure and a
    // protocol error.
    if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) {
      if (parser.end_of_stream() == ReplyError::closed)
        co_return runtime::net_failure_error(runtime::NetFailure::network);
      co_return smtp_protocol_error();
    }
    if (error) co_return io_error(error);
  }
}

// bytes is only a view; its owner must keep it alive until the write has finished.
Task<Status> SmtpConnection::write_all(std::string_view bytes) {
  State& s = *state_;
  auto buffer = asio::buffer(bytes.data(), bytes.size());
  boost::system::error_code error;
  std::size_t written = 0;
  std::tie(error, written) = co_await runtime::stream_write_all(s.stream, s.encrypted, buffer);
  (void)written;
  if (error) co_return io_error(error);
  co_return Status();
}

// Two layers come back: the deadline's own result, then the Result of the read. Expiry has closed
// the stream, so the connection cannot be used afterwards.
Task<Result<SmtpReply>> smtp_read_reply(SmtpConnection& connection, runtime::Duration limit) {
  auto timed = co_await runtime::with_deadline(limit, connection.read_reply(),
                                               runtime::close_on_expiry(connection.tls_stream()));
  if (timed.timed_out()) co_return timeout_error();
  co_return std::move(*timed);
}

Task<Status> smtp_write(SmtpConnection& connection, std::string_view bytes) {
  auto timed = co_await runtime::with_deadline(connection.limits().step, connection.write_all(bytes),
                                               runtime::close_on_expiry(connection.tls_stream()));
  if (timed.timed_out()) co_return timeout_error();
  co_return std::move(*timed);
}

Task<Status> smtp_write_payload(SmtpConnection& connection, std::string_view bytes) {
  // A chunk of 0 would never advance the loop, so it falls back to the default. With 65,536, a
  // payload of 150,000 bytes goes out as 65,536, 65,536 and 18,928.
  const std::size_t chunk =
      connection.limits().payload_chunk == 0 ? kPayloadChunkBytes : connection.limits().payload_chunk;
  for (std::size_t at = 0; at < bytes.size(); at += chunk) {
    auto written = co_await smtp_write(connection, bytes.substr(at, chunk));
    if (!written) co_return written;
  }
  co_return Status();
}

Task<Result<SmtpReply>> smtp_command(SmtpConnection& connection, std::string_view line) {
  // A line break inside an address would otherwise end the command early and make the server read
  // the rest as another command.
  if (line.find_first_of("\r\n") != std::string_view::npos) co_return smtp_line_break_error();
  std::string bytes;
  bytes.reserve(line.size() + 2);
  bytes.append(line);
  bytes.append("\r\n");
  auto written = co_await smtp_write(connection, bytes);
  if (!written) co_return written.error();
  co_return co_await smtp_read_reply(connection, connection.limits().step);
}

Task<Status> smtp_write_data(SmtpConnection& connection, std::string_view message) {
  const std::size_t chunk =
      connection.limits().payload_chunk == 0 ? kPayloadChunkBytes : connection.limits().payload_chunk;
  std::string piece;
  piece.reserve(chunk + 2);
  // Kept across pieces, so a dot that opens a line is doubled even when the line feed before it
  // went out in the previous piece. "a\r\n.b" is sent as "a\r\n..b\r\n".
  bool line_start = true;
  for (std::size_t at = 0; at < message.size();) {
    piece.clear();
    while (at < message.size() && piece.size() < chunk) {
      const char c = message[at++];
      if (line_start && c == '.') piece.push_back('.');
      piece.push_back(c);
      line_start = c == '\n';
    }
    // Tests the message and not the piece: with CR and LF split over two pieces, the last piece
    // alone would seem to lack its line end.
    if (at == message.size() && !message.ends_with("\r\n")) piece.append("\r\n");
    auto written = co_await smtp_write(connection, piece);
    if (!written) co_return written;
  }
  // An empty message never enters the loop, so its CRLF is written here.
  if (message.empty()) {
    auto written = co_await smtp_write(connection, "\r\n");
    if (!written) co_return written;
  }
  co_return Status();
}

std::string smtp_dot_stuff(std::string_view message) {
  std::string out;
  // The extra 64 bytes are headroom for doubled dots and the final CRLF; more dots just make the
  // string grow.
  out.reserve(message.size() + 64);
  bool line_start = true;
  for (const char c : message) {
    if (line_start && c == '.') out.push_back('.');
    out.push_back(c);
    line_start = c == '\n';
  }
  if (!out.ends_with("\r\n")) out.append("\r\n");
  return out;
}

// Keeps a plain pointer, so the connection must stay in place and alive until smtp_quit has
// finished.
QuitDeadline smtp_quit_deadline(SmtpConnection& connection) {
  return QuitDeadline{&connection, std::chrono::steady_clock::now() + connection.limits().quit};
}

// Time spent since the deadline was prepared counts: with a limit of 5 seconds, starting 2 seconds
// later leaves 3 for writing QUIT and reading the reply together. With none left, nothing is sent.
Task<void> smtp_quit(QuitDeadline quit) {
  if (quit.connection == nullptr) co_return;
  const auto left = quit.until - std::chrono::steady_clock::now();
  if (left <= runtime::Duration::zero()) co_return;
  auto exchange = smtp_command(*quit.connection, "QUIT");
  auto timed = co_await runtime::with_deadline(left, std::move(exchange),
                                               runtime::close_on_expiry(quit.connection->tls_stream()));
  (void)timed;
}

}  // namespace mervok::smtp
