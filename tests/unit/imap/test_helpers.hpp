#pragma once
// Running IMAP coroutines in a test, and the TLS ends of scripted peers.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>

#include "engine/imap/session.hpp"
#include "run/run_task.hpp"
#include "tls/test_certificate_authority.hpp"

namespace mervok::imap {
namespace asio = boost::asio;

using test_support::run_task;

// The session is gone: let the peer see the connection close and finish its script.
inline void finish(asio::io_context& io) { io.run(); }

// A client that trusts only the authority made for this test process.
inline TlsContextPtr client_tls(const test_tls::TestCertificateAuthority& authority) {
  runtime::TlsTrust trust;
  trust.anchors_pem.push_back(authority.certificate_pem());
  auto config = runtime::TlsConfig::create(trust);
  EXPECT_TRUE(config.has_value());
  return config ? TlsContextPtr(*config) : nullptr;
}

inline const test_tls::TestCertificateAuthority& authority() {
  static const test_tls::TestCertificateAuthority instance;
  return instance;
}

inline TlsContextPtr client_tls() {
  static const TlsContextPtr shared = client_tls(authority());
  return shared;
}

inline std::shared_ptr<asio::ssl::context> server_tls(const test_tls::TestCertificateAuthority& issuer) {
  return std::make_shared<asio::ssl::context>(test_tls::make_server_context(issuer.issue_localhost()));
}

inline std::shared_ptr<asio::ssl::context> server_tls() {
  static const auto shared = server_tls(authority());
  return shared;
}

}  // namespace mervok::imap
