#pragma once
// One IMAP connection: the TCP socket, the TLS state over it, the response parser and the
// command tags. It is move-only with one owner at a time; destroying it closes the
// connection at once (no LOGOUT). The coroutine side only reads, feeds and writes: every
// byte is interpreted by the pure protocol layer.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/system/result.hpp>

#include "engine/imap/imap_errors.hpp"
#include "engine/imap/wire/command.hpp"
#include "engine/imap/wire/parser.hpp"
#include "engine/imap/wire/response.hpp"
#include "engine/imap/wire/retention.hpp"
#include "runtime/deadline.hpp"
#include "runtime/tls_config.hpp"

namespace mervok::imap {

template <class T>
using Task = boost::asio::awaitable<T>;
template <class T>
using LayerResult = boost::system::result<T, ImapFailure>;

// The shared TLS client configuration: built once, read by every connection at once.
using TlsContextPtr = std::shared_ptr<const runtime::TlsConfig>;

// The piece size of a paced write: small enough that a slow link moves one within the limit.
inline constexpr std::size_t kPacedWriteBytes = 64 * 1024;

// Untagged responses that arrive outside any command (EXISTS, EXPUNGE, FETCH on a kept
// session). Nobody reads them; a long-lived session keeps only the latest few.
inline constexpr std::size_t kMaxUnsolicited = 64;

// The server's reply to one command: the untagged responses its retention kept, in the
// server's order, the folded EXISTS/RECENT/EXPUNGE counters, how many others were dropped,
// and the completion.
struct ServerReply {
  std::vector<Response> untagged;
  MailboxCounters counters;
  std::size_t dropped = 0;
  Tagged completion;
};

// The folder a session has open, and its UIDVALIDITY at the EXAMINE (or SELECT) that opened it.
struct ExaminedFolder {
  std::string folder;
  std::uint32_t uid_validity = 0;
  bool writable = false;  // opened by a SELECT that the server did not make read-only
  // The message count, when the opening told it, followed since through the untagged EXISTS
  // and EXPUNGE of every later answer.
  std::optional<std::uint32_t> exists;
  friend bool operator==(const ExaminedFolder&, const ExaminedFolder&) = default;
};

class ImapSession {
 public:
  // Takes a connected socket; TLS starts when the connection code says so.
  ImapSession(boost::asio::ip::tcp::socket socket, TlsContextPtr tls, ParserLimits limits = {});
  ~ImapSession();
  ImapSession(ImapSession&&) noexcept;
  ImapSession& operator=(ImapSession&&) noexcept;
  ImapSession(const ImapSession&) = delete;
  ImapSession& operator=(const ImapSession&) = delete;

  // Sends the command and reads up to its tagged completion. OK gives the answer; NO and
  // BAD give failures carrying the server's text and code. A completion with another tag
  // (left over from an abandoned command) is skipped. Untagged responses are kept only as
  // `retention` says (by default none); past its budget the failure is over_budget and
  // the connection is closed, as it is after a response that cannot be read.
  Task<LayerResult<ServerReply>> run(Command command, Retention retention = {});

  // As run, for a command whose literal may be large (APPEND): the limit counts time without
  // progress. Each piece of kPacedWriteBytes must be taken by the server within `limit`, and
  // each answer (the continuation, the completion) must come within `limit` of the last byte
  // written. A slow but steady link takes as long as it needs; a stalled one gives timed_out
  // and the connection is closed.
  Task<LayerResult<ServerReply>> run_paced(Command command, runtime::Duration limit, Retention retention = {});

  // Sends a command and returns its tag without waiting (IDLE).
  Task<LayerResult<std::string>> send(Command command);
  // Sends bytes that are not a command (the DONE that ends IDLE).
  Task<LayerResult<void>> send_raw(std::string bytes);
  // The next response from the server.
  Task<LayerResult<Response>> read_response();

  // Closes the socket; pending reads and writes end with an error.
  void close();
  bool is_open() const;

  const std::deque<Response>& unsolicited() const;

  // Commands sent on this connection so far (the login's included).
  std::uint64_t commands_sent() const;

  // The folder this session has open, as the last successful EXAMINE (or SELECT) left it. Re-opening
  // a large folder before every header batch makes the server read it again each time (62 times
  // slower over a 100,000-message folder), and UIDVALIDITY cannot change while a folder stays
  // selected. Forgotten at any other SELECT or EXAMINE (failed ones too), any RENAME or DELETE,
  // an untagged UIDVALIDITY or BYE, and a closed connection.
  const std::optional<ExaminedFolder>& examined() const;
  void remember_examined(std::string folder, std::uint32_t uid_validity, bool writable = false,
                         std::optional<std::uint32_t> exists = std::nullopt);

  // Used while connecting.
  runtime::TlsStream& tls_stream();
  void set_parser_limits(ParserLimits limits);
  void set_encrypted();
  // Bytes received and not yet read as a response.
  std::size_t buffered() const;

 private:
  Task<LayerResult<void>> write_all(std::string_view bytes);
  Task<LayerResult<void>> write_paced(std::string_view bytes, runtime::Duration limit);
  // Without a limit, plain writes and reads; with one, each answer is due by answer_due.
  struct Pace {
    std::optional<runtime::Duration> limit;
    std::chrono::steady_clock::time_point answer_due;
  };
  Task<LayerResult<void>> write_segment(std::string_view bytes, Pace& pace);
  Task<LayerResult<Response>> next_response(const Pace& pace);
  Task<LayerResult<ServerReply>> run_command(Command command, Retention retention,
                                             std::optional<runtime::Duration> pace);
  void set_aside_buffered();

  struct State;
  std::unique_ptr<State> state_;
};

// Runs one command under a time limit; on expiry the connection is closed and the failure
// is timed_out.
Task<LayerResult<ServerReply>> run_with_limit(ImapSession& session, runtime::Duration limit, Command command,
                                              Retention retention = {});
Task<LayerResult<Response>> read_with_limit(ImapSession& session, runtime::Duration limit);

}  // namespace mervok::imap
