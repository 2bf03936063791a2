#include "engine/imap/session.hpp"

#include <array>
#include <span>
#include <tuple>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <boost/asio/buffer.hpp>

#include "runtime/net_connect.hpp"

namespace mervok::imap {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

constexpr std::size_t kReadChunk = 64 * 1024;

ImapFailure failure_from_completion(const Tagged& tagged) {
  ImapFailure failure = ImapFailure::of(tagged.condition == Condition::no ? FailureKind::no : FailureKind::bad);
  failure.text = tagged.text;
  failure.code = tagged.code;
  return failure;
}

// Whether a command ends what the session knows of the folder it has open read-only. Any
// RENAME or DELETE does: renaming or deleting a parent changes the open folder's path too.
bool ends_examined(const Command& command, const std::optional<ExaminedFolder>& examined) {
  if (!examined) return false;
  if (const auto* mailbox = std::get_if<MailboxCommand>(&command)) {
    switch (mailbox->verb) {
      case MailboxVerb::select:
      case MailboxVerb::examine:
      case MailboxVerb::delete_:
        return true;
      default:
        return false;
    }
  }
  return std::holds_alternative<Rename>(command);
}

// The open folder's count after an EXISTS or EXPUNGE, whether a command's answer or not.
void follow_count(std::optional<ExaminedFolder>& examined, const Response& response) {
  if (!examined || !examined->exists) return;
  if (const auto* exists = std::get_if<ExistsData>(&response)) {
    examined->exists = exists->count;
  } else if (std::holds_alternative<ExpungeData>(response) && *examined->exists > 0) {
    --*examined->exists;
  }
}

// An untagged UIDVALIDITY (the folder was recreated under us) or BYE.
bool ends_examined(const Response& response) {
  const auto* status = std::get_if<UntaggedStatus>(&response);
  if (status == nullptr) return false;
  if (status->condition == Condition::bye) return true;
  return status->code && std::holds_alternative<CodeUidValidity>(*status->code);
}

// TLS records that already arrived, read without waiting. An asynchronous read hands over one
// record at a time and resumes the session's task on whichever worker is free, while one read
// from the socket usually brings several records: a large answer (a header batch is a few
// hundred records) would otherwise cost a hand-over between threads per record.
//
// Only what the TLS state already holds is read, never the socket, so this cannot block. Under
// TLS 1.3 reading writes nothing the server waits for: a key update it asks for is sent before
// our next data, as the protocol wants. Older versions may answer a renegotiation from inside
// the read, which only the asynchronous read sends: they always take that path. Any failure is
// left for the asynchronous read to meet and report.
std::size_t read_received_records(runtime::TlsStream& stream, ResponseParser& parser, std::span<char> chunk) {
  if (!stream.next_layer().is_open()) return 0;
  SSL* ssl = stream.native_handle();
  if (SSL_version(ssl) != TLS1_3_VERSION) return 0;
  std::size_t total = 0;
  while (total < chunk.size()) {
    ERR_clear_error();
    const int read = SSL_read(ssl, chunk.data(), static_cast<int>(chunk.size()));
    if (read <= 0) {
      ERR_clear_error();
      break;
    }
    parser.feed(std::string_view(chunk.data(), static_cast<std::size_t>(read)));
    total += static_cast<std::size_t>(read);
  }
  return total;
}

}  // namespace

struct ImapSession::State {
  State(tcp::socket socket, TlsContextPtr config, ParserLimits limits)
      : tls(std::move(config)), stream(std::move(socket), tls->context()), parser(limits) {}

  TlsContextPtr tls;  // outlives the stream that uses it
  runtime::TlsStream stream;
  bool encrypted = false;
  ResponseParser parser;
  std::uint32_t next_tag = 1;
  std::array<char, kReadChunk> chunk{};
  std::deque<Response> unsolicited;
  std::optional<ExaminedFolder> examined;
};

ImapSession::ImapSession(tcp::socket socket, TlsContextPtr tls, ParserLimits limits)
    : state_(std::make_unique<State>(std::move(socket), std::move(tls), limits)) {}
ImapSession::~ImapSession() = default;
ImapSession::ImapSession(ImapSession&&) noexcept = default;
ImapSession& ImapSession::operator=(ImapSession&&) noexcept = default;

runtime::TlsStream& ImapSession::tls_stream() { return state_->stream; }
void ImapSession::set_parser_limits(ParserLimits limits) { state_->parser.set_limits(limits); }
void ImapSession::set_encrypted() { state_->encrypted = true; }
std::size_t ImapSession::buffered() const { return state_->parser.buffered(); }
const std::deque<Response>& ImapSession::unsolicited() const { return state_->unsolicited; }

const std::optional<ExaminedFolder>& ImapSession::examined() const { return state_->examined; }

std::uint64_t ImapSession::commands_sent() const { return state_->next_tag - 1; }

void ImapSession::remember_examined(std::string folder, std::uint32_t uid_validity, bool writable,
                                    std::optional<std::uint32_t> exists) {
  state_->examined = ExaminedFolder{std::move(folder), uid_validity, writable, exists};
}

bool ImapSession::is_open() const { return state_ && state_->stream.next_layer().is_open(); }

void ImapSession::close() {
  if (!state_) return;
  state_->examined.reset();
  boost::system::error_code ignored;
  state_->stream.next_layer().close(ignored);
}

Task<LayerResult<Response>> ImapSession::read_response() {
  State& s = *state_;
  for (;;) {
    ParseOutcome outcome = s.parser.next();
    if (auto* response = std::get_if<Response>(&outcome)) {
      if (ends_examined(*response)) s.examined.reset();
      follow_count(s.examined, *response);
      co_return std::move(*response);
    }
    if (std::holds_alternative<ParseError>(outcome)) {
      s.examined.reset();
      close();  // the stream cannot be read past this point
      co_return ImapFailure::of(FailureKind::parse);
    }
    if (s.encrypted && read_received_records(s.stream, s.parser, s.chunk) > 0) continue;
    auto buffer = asio::buffer(s.chunk);
    boost::system::error_code error;
    std::size_t read = 0;
    std::tie(error, read) = co_await runtime::stream_read_some(s.stream, s.encrypted, buffer);
    if (read > 0) s.parser.feed(std::string_view(s.chunk.data(), read));
    if (error) {
      if (read == 0) s.examined.reset();
      if (read > 0) continue;  // read what arrived before looking at the error
      if (error == asio::error::eof || error == asio::ssl::error::stream_truncated) {
        co_return ImapFailure::of(FailureKind::closed);
      }
      co_return ImapFailure::from_io(error);
    }
  }
}

Task<LayerResult<void>> ImapSession::write_all(std::string_view bytes) {
  State& s = *state_;
  auto buffer = asio::buffer(bytes.data(), bytes.size());
  boost::system::error_code error;
  std::size_t written = 0;
  std::tie(error, written) = co_await runtime::stream_write_all(s.stream, s.encrypted, buffer);
  (void)written;
  if (error) co_return ImapFailure::from_io(error);
  co_return LayerResult<void>();
}

void ImapSession::set_aside_buffered() {
  State& s = *state_;
  for (;;) {
    ParseOutcome outcome = s.parser.next();
    auto* response = std::get_if<Response>(&outcome);
    if (response == nullptr) return;  // a parse error shows again at the next read
    if (ends_examined(*response)) s.examined.reset();
    follow_count(s.examined, *response);
    s.unsolicited.push_back(std::move(*response));
    if (s.unsolicited.size() > kMaxUnsolicited) s.unsolicited.pop_front();
  }
}

Task<LayerResult<std::string>> ImapSession::send(Command command) {
  State& s = *state_;
  set_aside_buffered();
  if (ends_examined(command, s.examined)) s.examined.reset();
  std::string tag = "m" + std::to_string(s.next_tag++);
  auto encoded = encode_command(command, tag);
  if (!encoded) co_return ImapFailure::of(FailureKind::argument);
  if (encoded->segments.size() != 1) co_return ImapFailure::of(FailureKind::argument);
  const std::string line = std::move(encoded->segments.front());
  auto sent = co_await write_all(line);
  if (!sent) co_return sent.error();
  co_return tag;
}

Task<LayerResult<void>> ImapSession::write_paced(std::string_view bytes, runtime::Duration limit) {
  for (std::size_t at = 0; at < bytes.size(); at += kPacedWriteBytes) {
    auto timed =
        co_await runtime::with_deadline(limit, write_all(bytes.substr(at, kPacedWriteBytes)), [this] { close(); });
    if (timed.timed_out()) co_return ImapFailure::of(FailureKind::timed_out);
    if (!*timed) co_return std::move(*timed);
  }
  co_return LayerResult<void>();
}

Task<LayerResult<void>> ImapSession::send_raw(std::string bytes) {
  auto sent = co_await write_all(bytes);
  co_return sent;
}

Task<LayerResult<void>> ImapSession::write_segment(std::string_view bytes, Pace& pace) {
  if (!pace.limit) {
    auto sent = co_await write_all(bytes);
    co_return sent;
  }
  auto sent = co_await write_paced(bytes, *pace.limit);
  pace.answer_due = std::chrono::steady_clock::now() + *pace.limit;
  co_return sent;
}

Task<LayerResult<Response>> ImapSession::next_response(const Pace& pace) {
  if (!pace.limit) {
    auto response = co_await read_response();
    co_return response;
  }
  const auto left = std::max(pace.answer_due - std::chrono::steady_clock::now(), runtime::Duration::zero());
  auto timed = co_await runtime::with_deadline(left, read_response(), [this] { close(); });
  if (timed.timed_out()) co_return ImapFailure::of(FailureKind::timed_out);
  co_return std::move(*timed);
}

Task<LayerResult<ServerReply>> ImapSession::run(Command command, Retention retention) {
  return run_command(std::move(command), std::move(retention), std::nullopt);
}

Task<LayerResult<ServerReply>> ImapSession::run_paced(Command command, runtime::Duration limit, Retention retention) {
  return run_command(std::move(command), std::move(retention), limit);
}

Task<LayerResult<ServerReply>> ImapSession::run_command(Command command, Retention retention,
                                                        std::optional<runtime::Duration> pace) {
  State& s = *state_;
  set_aside_buffered();
  if (ends_examined(command, s.examined)) s.examined.reset();
  const std::string tag = "m" + std::to_string(s.next_tag++);
  auto encoded = encode_command(command, tag);
  if (!encoded) co_return ImapFailure::of(FailureKind::argument);
  // The literal holds the message now: a large one is not kept twice while it is sent.
  if (auto* append = std::get_if<Append>(&command)) std::string().swap(append->message);
  UntaggedIntake intake(std::move(retention));
  std::size_t next_segment = 0;
  Pace pacing{pace, {}};
  {
    const std::string first = std::move(encoded->segments[next_segment++]);
    auto sent = co_await write_segment(first, pacing);
    if (!sent) co_return sent.error();
  }
  for (;;) {
    auto response = co_await next_response(pacing);
    if (!response) co_return response.error();
    if (auto* tagged = std::get_if<Tagged>(&*response)) {
      if (tagged->tag != tag) continue;
      if (tagged->condition != Condition::ok) co_return failure_from_completion(*tagged);
      if (next_segment != encoded->segments.size()) co_return ImapFailure::of(FailureKind::unexpected);
      ServerReply answer;
      answer.untagged = std::move(intake.kept());
      answer.counters = intake.counters();
      answer.dropped = intake.dropped();
      answer.completion = std::move(*tagged);
      co_return answer;
    }
    if (std::holds_alternative<Continuation>(*response)) {
      if (next_segment == encoded->segments.size()) co_return ImapFailure::of(FailureKind::unexpected);
      std::string segment = std::move(encoded->segments[next_segment++]);
      auto sent = co_await write_segment(segment, pacing);
      segment.clear();
      segment.shrink_to_fit();  // a large literal is not kept while the completion is awaited
      if (!sent) co_return sent.error();
      continue;
    }
    const std::size_t bytes = s.parser.last_response_bytes();
    if (intake.take(std::move(*response), bytes) == Intake::over_budget) {
      close();  // the rest of the flood is never read
      co_return ImapFailure::of(FailureKind::over_budget);
    }
  }
}

Task<LayerResult<ServerReply>> run_with_limit(ImapSession& session, runtime::Duration limit, Command command,
                                              Retention retention) {
  auto step = session.run(std::move(command), std::move(retention));
  auto timed = co_await runtime::with_deadline(limit, std::move(step), [&session] { session.close(); });
  if (timed.timed_out()) co_return ImapFailure::of(FailureKind::timed_out);
  co_return std::move(*timed);
}

Task<LayerResult<Response>> read_with_limit(ImapSession& session, runtime::Duration limit) {
  auto step = session.read_response();
  auto timed = co_await runtime::with_deadline(limit, std::move(step), [&session] { session.close(); });
  if (timed.timed_out()) co_return ImapFailure::of(FailureKind::timed_out);
  co_return std::move(*timed);
}

}  // namespace mervok::imap
