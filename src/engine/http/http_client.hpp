#pragma once
// A small HTTP/1.1 client over plain TCP or TLS, shared by the DAV client and the remote-image
// loader. It never follows a redirect (a 3xx head is handed back like any other), hands the
// head back before any of the body is read, caps the body at a named limit, and keeps idle
// keep-alive connections in a pool of its own for the next request to the same origin.
//
// Name resolution goes through a hook set when the client is built (tests point it at
// loopback; the system resolver otherwise), and every resolved address passes the caller's
// filter before anything connects: only the addresses it approves are tried.
//
//   HttpClient client(HttpClientOptions{.tls = tls});
//   auto head = co_await client.send(request);          // head only
//   if (!head) ... head.error().kind, head.error().phase
//   auto body = co_await head->read_body();             // under the body cap
//
// A written request is never sent again: a connection that breaks after the request went out
// fails that request, and the caller decides what to do.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/fields.hpp>
#include <boost/system/result.hpp>
#include <boost/url/url_view.hpp>

#include "runtime/deadline.hpp"
#include "runtime/net_failure.hpp"
#include "runtime/tls_config.hpp"

namespace mervok::http {

using runtime::Duration;
using Endpoints = std::vector<boost::asio::ip::tcp::endpoint>;

inline constexpr Duration kConnectLimit = std::chrono::seconds(15);
inline constexpr Duration kExchangeLimit = std::chrono::seconds(45);
// Bytes of a response's status line and headers; more is a protocol failure.
inline constexpr std::uint32_t kHeadLimit = 64 * 1024;
inline constexpr std::uint64_t kBodyLimit = 32ull * 1024 * 1024;
// Idle connections kept per client; a client serves one operation, rarely more than one origin.
inline constexpr std::size_t kIdleConnections = 4;

struct HttpLimits {
  Duration connect = kConnectLimit;    // resolution, TCP connect and TLS handshake
  Duration exchange = kExchangeLimit;  // sending the request, the head and the whole body
  std::uint32_t head = kHeadLimit;
  std::uint64_t body = kBodyLimit;  // a body of exactly this length passes
  std::size_t idle_connections = kIdleConnections;
};

enum class HttpScheme { http, https };

// Where a request goes: the origin and the request target (path and query, origin form).
struct HttpTarget {
  HttpScheme scheme = HttpScheme::https;
  std::string host;  // a DNS name or an address literal, IPv6 without brackets
  std::uint16_t port = 443;
  std::string target = "/";

  friend bool operator==(const HttpTarget&, const HttpTarget&) = default;
};

// An absolute http or https URL as a target; none for another scheme, no host or port 0.
// User information and the fragment are not part of a request and are left out.
std::optional<HttpTarget> http_target_from_url(boost::urls::url_view url);

struct HttpRequest {
  std::string method = "GET";
  HttpTarget to;
  // Sent in this order after Host (and before Content-Length when there is a body). Values
  // holding CR, LF or NUL make the request fail with protocol before anything is sent.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // sent with a Content-Length when not empty
};

enum class HttpFailureKind {
  invalid_host,     // the host cannot name a server (TLS name rules); nothing was sent
  address_refused,  // the caller's filter approved none of the resolved addresses
  network,          // not resolved, refused, reset, closed early
  timeout,          // the connect or exchange limit passed
  tls,              // the TLS exchange failed
  tls_certificate,  // the server's certificate was refused
  too_large,        // the body is past the cap (announced or counted)
  protocol,         // not HTTP, a head past its limit, a request that cannot be written
};

// Where the failure happened, so a caller can tell a silent server (head) from a transfer
// that stopped halfway (body).
enum class HttpPhase { connect, head, body };

struct HttpFailure {
  HttpFailureKind kind;
  HttpPhase phase;
  friend bool operator==(const HttpFailure&, const HttpFailure&) = default;
};

template <class T>
using HttpResult = boost::system::result<T, HttpFailure>;

// Counters of one client, for tests and benchmarks.
struct HttpStats {
  std::uint64_t requests = 0;     // requests written
  std::uint64_t connections = 0;  // connections opened
  std::uint64_t body_bytes = 0;   // response body bytes read
};

// The caller's look at the addresses a host resolved to: it answers the ones that may be
// used, in the order to try them (an empty answer refuses the request).
using EndpointFilter = std::function<Endpoints(const HttpTarget& to, Endpoints resolved)>;
// Resolution of a host and port under a limit; the system resolver by default.
using Resolver = std::function<boost::asio::awaitable<runtime::Net<Endpoints>>(std::string host, std::uint16_t port,
                                                                               Duration limit)>;

// Sees each request as it is about to be written (benchmarks replay them); never for logs,
// since the headers hold credentials.
using RequestObserver = std::function<void(const HttpRequest& request)>;

struct HttpClientOptions {
  std::shared_ptr<runtime::TlsConfig> tls;  // needed for https targets
  HttpLimits limits = {};
  Resolver resolver = {};      // empty: the system resolver
  EndpointFilter filter = {};  // empty: every resolved address
  RequestObserver observer = {};
};

namespace detail {
class Connection;
struct Pool;
}  // namespace detail

// The answer's head, and the connection it came on until the body has been read. Dropping it
// before read_body() closes that connection (its unread body would be mistaken for the next
// answer).
class HttpResponse {
 public:
  HttpResponse(HttpResponse&&) noexcept;
  // Beast's fields move without allocating under std::allocator, so this cannot throw.
  HttpResponse& operator=(HttpResponse&&) noexcept;  // NOLINT(bugprone-exception-escape)
  ~HttpResponse();

  unsigned status() const { return status_; }
  const boost::beast::http::fields& headers() const { return headers_; }
  // The value of a header, or none; names compare without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
  // The announced length of the body, when the answer gives one (not for chunked bodies).
  std::optional<std::uint64_t> content_length() const { return content_length_; }

  // Reads the whole body, at most `cap` bytes (the client's body limit when absent or larger):
  // an announced length above it fails at once without reading, a body that grows past it
  // fails as soon as a chunk would cross it. The exchange limit still runs. Once only.
  boost::asio::awaitable<HttpResult<std::string>> read_body(std::optional<std::uint64_t> cap = std::nullopt);

 private:
  friend class HttpClient;
  HttpResponse() = default;

  std::shared_ptr<detail::Pool> pool_;
  std::unique_ptr<detail::Connection> connection_;
  unsigned status_ = 0;
  boost::beast::http::fields headers_;
  std::optional<std::uint64_t> content_length_;
  std::chrono::steady_clock::time_point deadline_{};
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request, on an idle connection to the same origin when one is still open,
  // otherwise on a new one, and reads the answer's head.
  boost::asio::awaitable<HttpResult<HttpResponse>> send(HttpRequest request);

  HttpStats stats() const;
  const HttpLimits& limits() const;

 private:
  std::shared_ptr<detail::Pool> pool_;
};

}  // namespace mervok::http
