#pragma once
// A certificate authority made in the test process, so TLS tests need no files and no clock
// outside the test: EC P-256 keys, a self-signed authority, and leaf certificates for the
// names and addresses a test server answers on.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <boost/asio/ssl/context.hpp>

namespace mervok::test_tls {

struct LeafRequest {
  std::vector<std::string> dns_names = {};     // subjectAltName DNS entries; the first is also the CN
  std::vector<std::string> ip_addresses = {};  // subjectAltName IP entries, "127.0.0.1", "::1"
  bool expired = false;                        // validity ended yesterday
};

struct IssuedCertificate {
  std::string certificate_pem;
  std::string private_key_pem;
};

class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(std::string_view common_name = "Mervok Test CA");
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  // The authority's own certificate: the trust anchor a client is given.
  const std::string& certificate_pem() const { return certificate_pem_; }

  IssuedCertificate issue(const LeafRequest& request) const;
  // localhost, 127.0.0.1 and ::1: what a loopback test server needs.
  IssuedCertificate issue_localhost() const;

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  };
  struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
  };
  std::unique_ptr<EVP_PKEY, KeyFree> key_;
  std::unique_ptr<X509, CertFree> certificate_;
  std::string certificate_pem_;
};

// The server side of a test TLS peer presenting `issued`: TLS 1.2 and 1.3, or only max_version
// when it is older than 1.2 (TLS1_1_VERSION plays an outdated server).
boost::asio::ssl::context make_server_context(const IssuedCertificate& issued, int max_version = 0);

}  // namespace mervok::test_tls
