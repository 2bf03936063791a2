/*
 * Builds the shared TLS client context and ties single connections to the server name they must
 * prove. TlsConfig::create sets the protocol versions, the trust anchors and peer verification
 * once; prepare_tls_connection then sets the expected name or address on each SSL object, which
 * has to happen before its handshake. Both is_tls_server_name and that function use the same two
 * host checks, so they agree on what counts as an address or a name.
 */
#include "runtime/tls_config.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/address.hpp>

namespace mervok::runtime {

namespace {

constexpr std::size_t kMaxDnsNameBytes = 253;
constexpr std::size_t kMaxLabelBytes = 63;
constexpr std::string_view kSetupFailed = "La configuration des connexions chiffrées n’a pas pu être préparée.";

// A host with a zone, such as "fe80::1%eth0", is refused here and then by is_dns_name too, because
// ':' and '%' are not label characters.
bool is_address_literal(std::string_view host) {
  if (host.find('%') != std::string_view::npos) return false;  // a zone belongs to no certificate
  boost::system::error_code error;
  (void)boost::asio::ip::make_address(std::string(host), error);
  return !error;
}

// The cast matters: passing a negative char to isalnum is undefined behaviour.
bool is_label_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_'; }

// Walks the labels from left to right after dropping one root dot. "mail.example.org." gives mail,
// example and org; "a..b" fails on its empty label, and "." fails because nothing is left.
bool is_dns_name(std::string_view host) {
  if (!host.empty() && host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > kMaxDnsNameBytes) return false;
  std::string_view last_label;
  while (true) {
    const auto dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || label.size() > kMaxLabelBytes) return false;
    if (label.front() == '-' || label.back() == '-') return false;
    if (!std::all_of(label.begin(), label.end(), is_label_char)) return false;
    last_label = label;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  // "10.0.0.300" is a mistyped address, not a name.
  return !std::all_of(last_label.begin(), last_label.end(),
                      [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

TlsConfig::TlsConfig() : context_(boost::asio::ssl::context::tls_client) {}

// Any failing step gives up the whole configuration, so a caller never receives one with only part
// of its trust anchors.
Result<std::shared_ptr<TlsConfig>> TlsConfig::create(const TlsTrust& trust) {
  std::shared_ptr<TlsConfig> config(new TlsConfig());
  SSL_CTX* native = config->context_.native_handle();
  if (SSL_CTX_set_min_proto_version(native, TLS1_2_VERSION) != 1 ||
      SSL_CTX_set_max_proto_version(native, TLS1_3_VERSION) != 1) {
    return error_new(code::tls, kSetupFailed);
  }
  boost::system::error_code error;
  config->context_.set_default_verify_paths(error);
  if (error) return error_new(code::tls, kSetupFailed);
  // These anchors join the system's in the same store; they extend the default trust and do not
  // replace it.
  for (const auto& pem : trust.anchors_pem) {
    config->context_.add_certificate_authority(boost::asio::buffer(pem), error);
    if (error) return error_new(code::tls, kSetupFailed);
  }
  for (const auto& file : trust.anchor_files) {
    config->context_.load_verify_file(file.string(), error);
    if (error) return error_new(code::tls, kSetupFailed);
  }
  // Without this, a client handshake would go on even when the certificate chain fails
  // verification.
  config->context_.set_verify_mode(boost::asio::ssl::verify_peer);
  return config;
}

bool is_tls_server_name(std::string_view host) { return is_address_literal(host) || is_dns_name(host); }

NetStatus prepare_tls_connection(SSL* ssl, std::string_view host) {
  // Addresses are matched against the certificate's IP entries and sent without SNI, which carries
  // DNS names only.
  if (is_address_literal(host)) {
    const std::string address(host);
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address.c_str()) != 1) return NetFailure::invalid_host;
    return {};
  }
  if (!is_dns_name(host)) return NetFailure::invalid_host;
  std::string name(host);
  if (name.back() == '.') name.pop_back();  // neither SNI nor the certificate carry the root dot
  // "*.example.org" can still match, but a wildcard inside a label, such as "mx*.example.org",
  // cannot.
  SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  // The first call sets the name sent to the server, the second the name its certificate must
  // match. With the first alone, a valid certificate for another host would be accepted.
  if (SSL_set_tlsext_host_name(ssl, name.c_str()) != 1 || SSL_set1_host(ssl, name.c_str()) != 1) {
    return NetFailure::invalid_host;
  }
  return {};
}

}  // namespace mervok::runtime
