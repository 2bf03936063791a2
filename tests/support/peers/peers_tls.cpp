/*
 * Builds a client TLS configuration with the test peers' CA file as its added trust anchor, or
 * throws on failure.
 */
#include "peers/peers_tls.hpp"

#include <stdexcept>

#include "peers/test_peers.hpp"

namespace mervok::test {

std::shared_ptr<runtime::TlsConfig> peers_tls() {
  runtime::TlsTrust trust;
  trust.anchor_files.push_back(test_peers().ca_file());
  auto config = runtime::TlsConfig::create(trust);
  if (!config) throw std::runtime_error("no TLS configuration");
  return *config;
}

}  // namespace mervok::test
