#pragma once
// A client TLS configuration that trusts only the certificate authority of this run's peers.

#include <memory>

#include "runtime/tls_config.hpp"

namespace mervok::test {

// A fresh configuration each call; throws when it cannot be made, which fails the test.
std::shared_ptr<runtime::TlsConfig> peers_tls();

}  // namespace mervok::test
