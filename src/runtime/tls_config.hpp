#pragma once
// The TLS client configuration, built once at start-up and shared read-only by every IMAP,
// SMTP and HTTPS connection: TLS 1.2 and 1.3 only, the system trust store, peer verification on,
// and per connection the server name (SNI) and the certificate's name or address checked.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/ssl.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "runtime/net_failure.hpp"
#include "util/error.hpp"

namespace mervok::runtime {

using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;

// Authorities trusted besides the system store: the program passes none; tests pass their
// own authority here, never through the environment.
struct TlsTrust {
  std::vector<std::string> anchors_pem = {};             // PEM texts, each one or more certificates
  std::vector<std::filesystem::path> anchor_files = {};  // PEM files
};

class TlsConfig {
 public:
  // Fails with code tls when OpenSSL cannot build the context or an extra anchor is unreadable.
  static Result<std::shared_ptr<TlsConfig>> create(const TlsTrust& trust = {});

  TlsConfig(const TlsConfig&) = delete;
  TlsConfig& operator=(const TlsConfig&) = delete;

  // For constructing streams; the context is never changed after create().
  boost::asio::ssl::context& context() const { return context_; }

 private:
  TlsConfig();
  mutable boost::asio::ssl::context context_;
};

// True when host (already trimmed) can name a TLS server: an IPv4 or IPv6 address literal
// (without brackets or zone), or a DNS name of 1 to 253 bytes whose labels are 1 to 63 letters,
// digits, hyphens or underscores, not starting or ending with a hyphen, with a last label that
// is not all digits; one trailing dot is allowed.
bool is_tls_server_name(std::string_view host);

// Prepares a client TLS connection to host before its handshake: SNI and a DNS-name check for a
// name; for an address literal no SNI (it may not carry one) and a check against the
// certificate's IP addresses. Fails with invalid_host when host is no server name.
NetStatus prepare_tls_connection(SSL* ssl, std::string_view host);

// The same for any Asio or Beast TLS stream (TlsStream, beast::ssl_stream).
template <class Stream>
NetStatus prepare_tls_stream(Stream& stream, std::string_view host) {
  return prepare_tls_connection(stream.native_handle(), host);
}

}  // namespace mervok::runtime
