/*
 * Sends HTTP/1.1 requests over plain or TLS sockets and reuses connections to the same origin.
 * HttpClient::send checks the request, takes an idle connection or opens one (resolve, filter the
 * addresses, connect, handshake), then writes the request and reads just the response head. The
 * response it returns owns the connection, and read_body pulls the body from it under a size cap
 * before handing it back to the pool. Client and responses share the pool, whose mutex guards the
 * idle list and the counters. A connection that fails midway is dropped rather than pooled.
 */
#include "engine/http/http_client.hpp"

#include <sys/socket.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

#include "runtime/net_connect.hpp"

namespace mervok::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Makes each awaited operation return its error code in a tuple instead of throwing, so failures
// can be turned into HttpFailureKind values.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);
// Bytes read per step of a body: each step's count is checked against the cap before it is kept.
constexpr std::size_t kChunkBytes = 64 * 1024;

// Clamped at zero, so a deadline already passed gives an empty allowance and not a negative
// duration.
Duration remaining(Clock::time_point deadline) {
  const auto now = Clock::now();
  return deadline > now ? deadline - now : Duration::zero();
}

HttpFailureKind from_net(runtime::NetFailure failure) {
  switch (failure) {
    case runtime::NetFailure::invalid_host:
      return HttpFailureKind::invalid_host;
    case runtime::NetFailure::network:
      return HttpFailureKind::network;
    case runtime::NetFailure::timeout:
      return HttpFailureKind::timeout;
    case runtime::NetFailure::tls:
      return HttpFailureKind::tls;
    case runtime::NetFailure::tls_certificate:
      return HttpFailureKind::tls_certificate;
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new one is not handled.
  return HttpFailureKind::network;
}

// An error while reading: HTTP syntax is protocol, everything else is the connection's.
HttpFailureKind classify_read(const boost::system::error_code& error) {
  // Beast's HTTP errors share one category, so any of its codes serves for the comparison. Two of
  // them mean the peer closed early, between messages or inside one, and count as network failures
  // rather than bad syntax.
  if (error.category() == bhttp::make_error_code(bhttp::error::end_of_stream).category()) {
    if (error == bhttp::error::end_of_stream || error == bhttp::error::partial_message) {
      return HttpFailureKind::network;
    }
    return HttpFailureKind::protocol;
  }
  return from_net(runtime::classify_net_error(error));
}

// CR, LF and NUL are the characters that could end a header line early or add another; other
// control characters pass.
bool has_control(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

// An HTTP token: what a method or a header name may hold.
bool is_token(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // Leaves 0x21 to 0x7E, from which the separators below are then taken out: "X-Id" passes, "X
    // Id" and "X:Id" do not. The unsigned cast keeps the range check the same whether char is
    // signed or not.
    if (u <= 0x20 || u >= 0x7F) return false;
    return std::string_view("\"(),/:;<=>?@[\\]{}").find(c) == std::string_view::npos;
  });
}

// Host value as the server expects it: a colon in the host marks an IPv6 address, which needs
// brackets, and the port appears only when it is not the scheme's own. Host "::1" on https port
// 8443 gives "[::1]:8443"; "example.com" on 443 stays bare.
std::string host_header(const HttpTarget& to) {
  std::string host = to.host.find(':') != std::string::npos ? "[" + to.host + "]" : to.host;
  const std::uint16_t default_port = to.scheme == HttpScheme::https ? 443 : 80;
  if (to.port != default_port) host += ":" + std::to_string(to.port);
  return host;
}

}  // namespace

std::optional<HttpTarget> http_target_from_url(boost::urls::url_view url) {
  HttpTarget to;
  if (url.scheme_id() == boost::urls::scheme::https) {
    to.scheme = HttpScheme::https;
    to.port = 443;
  } else if (url.scheme_id() == boost::urls::scheme::http) {
    to.scheme = HttpScheme::http;
    to.port = 80;
  } else {
    return std::nullopt;
  }
  if (!url.has_authority()) return std::nullopt;
  switch (url.host_type()) {
    case boost::urls::host_type::ipv4:
    case boost::urls::host_type::ipv6:
      // The address form comes without the brackets an IPv6 literal has in a URL; host_header puts
      // them back.
      to.host = url.host_address();
      break;
    case boost::urls::host_type::name:
      to.host = url.host();
      break;
    default:
      return std::nullopt;
  }
  if (to.host.empty()) return std::nullopt;
  if (url.has_port()) {
    if (url.port().empty()) {
      // "host:" keeps the scheme's port.
    } else {
      const auto number = url.port_number();
      // port_number gives 0 both for a literal 0 and for a number that does not fit 16 bits, so
      // ":0" and ":70000" are both refused.
      if (number == 0) return std::nullopt;
      to.port = number;
    }
  }
  // Path and query stay percent-encoded, since they go onto the request line as they are and a
  // decoded space or line break would split it.
  std::string target(url.encoded_path());
  if (target.empty()) target = "/";
  if (url.has_query()) {
    target += "?";
    target += url.encoded_query();
  }
  to.target = std::move(target);
  return to;
}

namespace detail {

// One socket to one origin, with the read state that belongs to it. Exactly one of plain_ and tls_
// is set, by whichever constructor ran, and the I/O methods pick the stream from that.
class Connection {
 public:
  Connection(HttpTarget origin, tcp::socket socket) : origin_(std::move(origin)), plain_(std::move(socket)) {}
  Connection(HttpTarget origin, runtime::TlsStream stream)
      : origin_(std::move(origin)), tls_(std::make_unique<runtime::TlsStream>(std::move(stream))) {}

  bool same_origin(const HttpTarget& to) const {
    return origin_.scheme == to.scheme && origin_.host == to.host && origin_.port == to.port;
  }

  tcp::socket& socket() { return tls_ ? tls_->next_layer() : *plain_; }

  void close() {
    boost::system::error_code ignored;
    socket().close(ignored);
  }

  // An idle connection the server has closed (or written to unasked) is not used again: the
  // request written on it could be lost without knowing whether it was received.
  bool still_open() {
    // Bytes left in the buffer lie beyond the previous response, so the next one could not be told
    // apart from them.
    if (!socket().is_open() || buffer.size() != 0) return false;
    char byte = 0;
    // Peeks without waiting or consuming. Zero means the peer closed and a positive count means
    // unasked data; only "would block" shows a quiet, open socket. On TLS this looks at the raw
    // bytes under the encryption, so a pending record of any kind also rules the connection out.
    const auto got = ::recv(socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }

  asio::awaitable<boost::system::error_code> write(bhttp::request<bhttp::string_body>& request) {
    if (tls_) co_return co_await write_on(*tls_, request);
    co_return co_await write_on(*plain_, request);
  }
  asio::awaitable<boost::system::error_code> read_head() {
    if (tls_) co_return co_await read_head_on(*tls_);
    co_return co_await read_head_on(*plain_);
  }
  asio::awaitable<boost::system::error_code> read_some_body(std::size_t& got) {
    if (tls_) co_return co_await read_body_on(*tls_, got);
    co_return co_await read_body_on(*plain_, got);
  }

  // Holds bytes read past the current step. Reading the head may already pull in part of the body,
  // so the same buffer must serve both reads.
  beast::flat_buffer buffer;
  // Belongs to a single response: send creates it before the head is read and read_body clears it.
  // Both read methods dereference it, so it must be set before they run.
  std::optional<bhttp::response_parser<bhttp::buffer_body>> parser;
  std::vector<char> chunk;

 private:
  template <class Stream>
  static asio::awaitable<boost::system::error_code> write_on(Stream& stream,
                                                             bhttp::request<bhttp::string_body>& request) {
    auto [error, count] = co_await bhttp::async_write(stream, request, kAwait);
    (void)count;
    co_return error;
  }
  template <class Stream>
  asio::awaitable<boost::system::error_code> read_head_on(Stream& stream) {
    auto [error, count] = co_await bhttp::async_read_header(stream, buffer, *parser, kAwait);
    (void)count;
    co_return error;
  }
  template <class Stream>
  asio::awaitable<boost::system::error_code> read_body_on(Stream& stream, std::size_t& got) {
    chunk.resize(kChunkBytes);
    auto& body = parser->get().body();
    body.data = chunk.data();
    body.size = chunk.size();
    auto [error, count] = co_await bhttp::async_read_some(stream, buffer, *parser, kAwait);
    (void)count;
    // The parser lowers body.size as it fills the chunk, so the difference is what arrived: 65536
    // - 15536 left = 50000 bytes.
    got = chunk.size() - body.size;
    // need_buffer only says the chunk is full while more body follows; the caller's loop comes
    // back with the chunk emptied for reuse.
    if (error == bhttp::error::need_buffer) error = {};
    co_return error;
  }

  HttpTarget origin_;
  std::optional<tcp::socket> plain_;
  std::unique_ptr<runtime::TlsStream> tls_;
};

struct Pool {
  explicit Pool(HttpClientOptions options) : options(std::move(options)) {}

  // Returns the longest-idle connection to this origin that is still usable, or null. Each match
  // leaves the list before it is tested, so dead ones are destroyed on the way and no two callers
  // can get the same connection.
  std::unique_ptr<Connection> take(const HttpTarget& to) {
    std::lock_guard lock(mutex);
    for (auto it = idle.begin(); it != idle.end();) {
      if (!(*it)->same_origin(to)) {
        ++it;
        continue;
      }
      auto connection = std::move(*it);
      it = idle.erase(it);
      if (connection->still_open()) return connection;
    }
    return nullptr;
  }

  void give_back(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(mutex);
    if (idle.size() >= options.limits.idle_connections) idle.erase(idle.begin());
    if (options.limits.idle_connections > 0) idle.push_back(std::move(connection));
  }

  // Read without the mutex throughout, so it must not change once the pool is shared; idle and
  // stats are touched only under the mutex.
  HttpClientOptions options;
  std::mutex mutex;
  std::vector<std::unique_ptr<Connection>> idle;
  HttpStats stats;
};

}  // namespace detail

namespace {

using detail::Connection;

HttpFailure failed(HttpFailureKind kind, HttpPhase phase) { return HttpFailure{kind, phase}; }

asio::awaitable<boost::system::error_code> exchange_head(Connection& connection,
                                                         bhttp::request<bhttp::string_body>& request) {
  auto written = co_await connection.write(request);
  if (written) co_return written;
  co_return co_await connection.read_head();
}

// Reads the rest of the body into out under cap; false with the failure kind when it stops.
asio::awaitable<std::optional<HttpFailureKind>> read_whole_body(Connection& connection, std::string& out,
                                                                std::uint64_t cap) {
  auto& parser = *connection.parser;
  while (!parser.is_done()) {
    std::size_t got = 0;
    auto error = co_await connection.read_some_body(got);
    // out never grows past cap, so the subtraction cannot wrap. With a cap of 100000 and 65536
    // bytes kept, 34464 remain; a step of 40000 stops here and none of it is appended.
    if (got > cap - out.size()) co_return HttpFailureKind::too_large;
    // Appended before the error is looked at, so bytes that came along with a failure still count
    // in the statistics.
    out.append(connection.chunk.data(), got);
    if (error) co_return classify_read(error);
  }
  co_return std::nullopt;
}

}  // namespace

// Defaulted here because the owned Connection must be a complete type wherever it may be
// destroyed.
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;  // NOLINT(bugprone-exception-escape)
HttpResponse::~HttpResponse() = default;

// The view points into this response's own headers and must not outlive it.
std::optional<std::string_view> HttpResponse::header(std::string_view name) const {
  auto found = headers_.find(name);
  if (found == headers_.end()) return std::nullopt;
  return std::string_view(found->value().data(), found->value().size());
}

asio::awaitable<HttpResult<std::string>> HttpResponse::read_body(std::optional<std::uint64_t> cap) {
  if (!connection_ || !pool_) co_return failed(HttpFailureKind::network, HttpPhase::body);
  // Taking the connection out makes the body readable once: a second call fails with a network
  // error. It also means each early return below destroys the connection, whose unread bytes would
  // spoil the next exchange.
  auto connection = std::move(connection_);
  // The caller's cap can only lower the client's limit, never raise it.
  const std::uint64_t limit = std::min(cap.value_or(pool_->options.limits.body), pool_->options.limits.body);
  // A declared length over the limit fails before any read, which also bounds the reserve below.
  if (content_length_ && *content_length_ > limit) co_return failed(HttpFailureKind::too_large, HttpPhase::body);

  std::string body;
  if (content_length_) body.reserve(static_cast<std::size_t>(*content_length_));
  Connection& held = *connection;
  auto on_expiry = [&held] { held.close(); };
  // Runs against the deadline send set, so head and body share one allowance: of 30 seconds, a
  // head that took 12 leaves at most 18. Time the caller spends before calling counts too.
  auto read = co_await runtime::with_deadline(remaining(deadline_), read_whole_body(held, body, limit), on_expiry);
  {
    std::lock_guard lock(pool_->mutex);
    pool_->stats.body_bytes += body.size();
  }
  if (read.timed_out()) co_return failed(HttpFailureKind::timeout, HttpPhase::body);
  if (*read) co_return failed(**read, HttpPhase::body);

  // Must be asked before the parser is cleared. A connection not kept alive is closed when the
  // local pointer goes out of scope.
  const bool keep = connection->parser->keep_alive();
  connection->parser.reset();
  if (keep) pool_->give_back(std::move(connection));
  co_return body;
}

HttpClient::HttpClient(HttpClientOptions options) : pool_(std::make_shared<detail::Pool>(std::move(options))) {}
HttpClient::~HttpClient() = default;

HttpStats HttpClient::stats() const {
  std::lock_guard lock(pool_->mutex);
  return pool_->stats;
}

const HttpLimits& HttpClient::limits() const { return pool_->options.limits; }

namespace {

// Opens a new connection, with one deadline over all steps: if resolving takes 4 of 10 seconds,
// connect and handshake share the other 6. The pool and target are held by reference and must
// outlive the coroutine.
asio::awaitable<HttpResult<std::unique_ptr<Connection>>> open_connection(detail::Pool& pool, const HttpTarget& to) {
  const auto& options = pool.options;
  const auto deadline = Clock::now() + options.limits.connect;
  if (to.scheme == HttpScheme::https && (!options.tls || !runtime::is_tls_server_name(to.host))) {
    co_return failed(HttpFailureKind::invalid_host, HttpPhase::connect);
  }
  std::string host = to.host;
  const Duration resolve_limit = remaining(deadline);
  runtime::Net<Endpoints> resolved = runtime::NetFailure::network;
  if (options.resolver) {
    resolved = co_await options.resolver(host, to.port, resolve_limit);
  } else {
    resolved = co_await runtime::tcp_resolve(host, to.port, resolve_limit);
  }
  if (!resolved) co_return failed(from_net(resolved.error()), HttpPhase::connect);
  // The filter sees the resolved addresses, and the connect below uses just the ones it returned
  // without looking the name up again. An empty list, from filter or resolver, ends as
  // address_refused.
  Endpoints approved = options.filter ? options.filter(to, std::move(*resolved)) : std::move(*resolved);
  if (approved.empty()) co_return failed(HttpFailureKind::address_refused, HttpPhase::connect);

  auto socket = co_await runtime::tcp_connect_to(std::move(approved), remaining(deadline));
  if (!socket) co_return failed(from_net(socket.error()), HttpPhase::connect);
  {
    std::lock_guard lock(pool.mutex);
    // Counted once TCP is up, so a connection whose TLS handshake then fails is included.
    ++pool.stats.connections;
  }
  if (to.scheme == HttpScheme::http) co_return std::make_unique<Connection>(to, std::move(*socket));

  runtime::TlsStream stream(std::move(*socket), options.tls->context());
  if (auto prepared = runtime::prepare_tls_stream(stream, to.host); !prepared) {
    co_return failed(from_net(prepared.error()), HttpPhase::connect);
  }
  auto shaken = co_await runtime::tls_handshake(stream, remaining(deadline));
  if (!shaken) co_return failed(from_net(shaken.error()), HttpPhase::connect);
  co_return std::make_unique<Connection>(to, std::move(stream));
}

}  // namespace

asio::awaitable<HttpResult<HttpResponse>> HttpClient::send(HttpRequest request) {
  const auto& options = pool_->options;
  // The method and target are written straight into the request line, where a space or line break
  // would change its shape, so such requests are refused before anything is opened.
  if (!is_token(request.method) || has_control(request.to.target) || request.to.target.empty() ||
      request.to.target.find(' ') != std::string::npos) {
    co_return failed(HttpFailureKind::protocol, HttpPhase::connect);
  }
  if (options.observer) options.observer(request);
  bhttp::request<bhttp::string_body> message;
  message.method_string(request.method);
  message.target(request.to.target);
  message.version(11);
  message.set(bhttp::field::host, host_header(request.to));
  for (const auto& [name, value] : request.headers) {
    if (!is_token(name) || has_control(value)) co_return failed(HttpFailureKind::protocol, HttpPhase::connect);
    // insert keeps repeated names as separate header lines, where set would replace the earlier
    // one.
    message.insert(name, value);
  }
  if (!request.body.empty()) {
    message.body() = std::move(request.body);
    message.content_length(message.body().size());
  }

  auto connection = pool_->take(request.to);
  if (!connection) {
    auto opened = co_await open_connection(*pool_, request.to);
    if (!opened) co_return opened.error();
    connection = std::move(*opened);
  }

  connection->parser.emplace();
  connection->parser->header_limit(options.limits.head);
  connection->parser->body_limit(boost::none);  // counted by read_body against the caller's cap
  // A HEAD response may declare a length yet carries no body; without this the parser would wait
  // for bytes that never come.
  if (request.method == "HEAD") connection->parser->skip(true);

  // Starts after the connection is ready, so connecting has its own limit and does not use up the
  // exchange's.
  const auto deadline = Clock::now() + options.limits.exchange;
  {
    std::lock_guard lock(pool_->mutex);
    ++pool_->stats.requests;
  }
  Connection& held = *connection;
  // Closing the socket is what ends a pending read or write at expiry. The reference stays valid
  // because the local connection pointer is not moved until the exchange is over.
  auto on_expiry = [&held] { held.close(); };
  auto exchanged = co_await runtime::with_deadline(remaining(deadline), exchange_head(held, message), on_expiry);
  if (exchanged.timed_out()) co_return failed(HttpFailureKind::timeout, HttpPhase::head);
  if (*exchanged) co_return failed(classify_read(*exchanged), HttpPhase::head);

  HttpResponse response;
  const auto& head = connection->parser->get();
  response.status_ = head.result_int();
  // Copied out of the parser, which read_body clears, so headers stay readable after the body has
  // been taken.
  for (const auto& field : head.base()) response.headers_.insert(field.name_string(), field.value());
  if (auto length = connection->parser->content_length()) response.content_length_ = *length;
  response.deadline_ = deadline;
  response.pool_ = pool_;
  // From here the response owns the connection: one dropped without read_body closes it instead of
  // returning it to the pool with a body still unread.
  response.connection_ = std::move(connection);
  co_return response;
}

}  // namespace mervok::http
