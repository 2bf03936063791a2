#pragma once
// The line-level operations of an SMTP connection: one reply, one command line, raw bytes,
// the DATA payload, and QUIT, each under its own time limit. None retries or keeps state
// between calls; after a failure the connection is in no defined state and is dropped.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "engine/send/smtp/reply_parser.hpp"
#include "runtime/deadline.hpp"
#include "runtime/tls_config.hpp"
#include "util/error.hpp"

namespace mervok::smtp {

template <class T>
using Task = boost::asio::awaitable<T>;
using TlsContextPtr = std::shared_ptr<const runtime::TlsConfig>;

inline constexpr runtime::Duration kStepLimit = std::chrono::seconds(30);
inline constexpr runtime::Duration kDataReplyLimit = std::chrono::seconds(180);
inline constexpr runtime::Duration kQuitLimit = std::chrono::seconds(5);
inline constexpr std::size_t kReadBufferBytes = 8192;
// A payload is written in pieces of this size, each under the step limit: a message of many
// megabytes on a slow upstream link takes as long as it needs while bytes keep moving, and a
// reader that stops taking them is noticed after one step limit.
inline constexpr std::size_t kPayloadChunkBytes = 65536;

struct SmtpLimits {
  runtime::Duration step = kStepLimit;             // the connection, each handshake, each write, each reply
  runtime::Duration data_reply = kDataReplyLimit;  // the reply after the final dot
  runtime::Duration quit = kQuitLimit;             // QUIT, in all
  ReplyLimits reply = {};
  std::size_t payload_chunk = kPayloadChunkBytes;
};

// "Réponse inattendue du serveur d’envoi.", code protocol: every protocol failure of the client.
EngineError smtp_protocol_error();
// invalid_address "Une adresse contient un saut de ligne.".
EngineError smtp_line_break_error();

// The reply's lines joined with one space, and an error carrying them as the server's detail.
std::string reply_text(const SmtpReply& reply);
EngineError with_reply(EngineError error, const SmtpReply& reply);

// One connection: the TCP socket, the TLS state over it (plain until set_encrypted) and the
// 8,192-byte read buffer. Move-only; destroying it closes the connection without QUIT.
class SmtpConnection {
 public:
  SmtpConnection(boost::asio::ip::tcp::socket socket, TlsContextPtr tls, SmtpLimits limits = {});
  ~SmtpConnection();
  SmtpConnection(SmtpConnection&&) noexcept;
  SmtpConnection& operator=(SmtpConnection&&) noexcept;
  SmtpConnection(const SmtpConnection&) = delete;
  SmtpConnection& operator=(const SmtpConnection&) = delete;

  const SmtpLimits& limits() const;

  // Reads one reply, with no limit of its own.
  Task<Result<SmtpReply>> read_reply();
  // Writes all bytes, with no limit of its own.
  Task<Status> write_all(std::string_view bytes);
  void close();

  // Used while connecting.
  runtime::TlsStream& tls_stream();
  void set_encrypted();
  // Bytes received and not yet read as a reply.
  std::size_t buffered() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// One reply under limit; expiry closes the connection and gives timeout.
Task<Result<SmtpReply>> smtp_read_reply(SmtpConnection& connection, runtime::Duration limit);

// The line (without its line end) and CRLF, then the reply, each under the step limit. A line
// holding CR or LF is refused before anything is written.
Task<Result<SmtpReply>> smtp_command(SmtpConnection& connection, std::string_view line);

// The bytes unchanged, under the step limit.
Task<Status> smtp_write(SmtpConnection& connection, std::string_view bytes);

// A payload of any size, in pieces of limits().payload_chunk bytes, each under the step limit:
// the limit counts time without progress, not the whole transfer.
Task<Status> smtp_write_payload(SmtpConnection& connection, std::string_view bytes);

// The message as DATA payload, dot-stuffed on the way in pieces of limits().payload_chunk
// bytes, each under the step limit, with CRLF added unless the message ends with it; the same
// bytes as smtp_dot_stuff gives, without a second copy of the message. The final "." line is not
// written.
Task<Status> smtp_write_data(SmtpConnection& connection, std::string_view message);

// The DATA payload: a dot at the start of the data or after a line feed doubled, CRLF added
// unless the data ends with it (empty data gives CRLF alone). The final "." line is not added.
std::string smtp_dot_stuff(std::string_view message);

// The closing exchange, its deadline fixed when prepared; smtp_quit runs it and reports nothing.
struct QuitDeadline {
  SmtpConnection* connection = nullptr;
  std::chrono::steady_clock::time_point until;
};
QuitDeadline smtp_quit_deadline(SmtpConnection& connection);
Task<void> smtp_quit(QuitDeadline quit);

}  // namespace mervok::smtp
