#pragma once
// Running SMTP coroutines in a test, and the TLS ends of scripted peers.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include "engine/send/smtp/connection.hpp"
#include "run/run_task.hpp"
#include "runtime/net_connect.hpp"
#include "tls/test_certificate_authority.hpp"

namespace mervok::smtp {
namespace asio = boost::asio;

using test_support::run_task;

inline const test_tls::TestCertificateAuthority& authority() {
  static const test_tls::TestCertificateAuthority instance;
  return instance;
}

// A client that trusts only the authority made for this test process.
inline TlsContextPtr client_tls() {
  static const TlsContextPtr shared = [] {
    runtime::TlsTrust trust;
    trust.anchors_pem.push_back(authority().certificate_pem());
    auto config = runtime::TlsConfig::create(trust);
    EXPECT_TRUE(config.has_value());
    return config ? TlsContextPtr(*config) : nullptr;
  }();
  return shared;
}

inline std::shared_ptr<asio::ssl::context> server_tls() {
  static const auto shared =
      std::make_shared<asio::ssl::context>(test_tls::make_server_context(authority().issue_localhost()));
  return shared;
}

// Limits short enough for a test of every expiry.
inline SmtpLimits fast_limits() {
  SmtpLimits limits;
  limits.step = std::chrono::milliseconds(300);
  limits.data_reply = std::chrono::milliseconds(300);
  limits.quit = std::chrono::milliseconds(200);
  return limits;
}

// A plain connection to 127.0.0.1:port.
inline asio::awaitable<Result<SmtpConnection>> connect_plain(std::uint16_t port, SmtpLimits limits) {
  auto socket = co_await runtime::tcp_connect("127.0.0.1", port, std::chrono::seconds(5));
  if (!socket) co_return runtime::net_failure_error(socket.error());
  co_return SmtpConnection(std::move(*socket), client_tls(), limits);
}

}  // namespace mervok::smtp
