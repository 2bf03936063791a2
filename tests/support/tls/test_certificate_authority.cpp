/*
 * Makes TLS certificates in memory with OpenSSL and builds server contexts from them. The
 * constructor creates a key and a self-signed authority; issue() then gives each leaf a fresh key,
 * signs it with the authority's key and returns both as PEM, which make_server_context() loads
 * into an Asio context. Authority and leaves share new_certificate() for the unsigned body, then
 * receive issuer and extensions, and are signed last. An OpenSSL step that fails prints its reason
 * and aborts the process, so callers have no error to handle.
 */
#include "tls/test_certificate_authority.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <boost/asio/buffer.hpp>

namespace mervok::test_tls {

namespace {

constexpr long kOneHour = 60L * 60L;
constexpr long kOneDay = 24L * kOneHour;
// At most 63 bits keeps the serial positive and within eight bytes in DER, with no extra sign
// byte.
constexpr int kSerialBits = 63;

// A failure here is a broken test set-up, never an outcome to test: stop with the reason.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "test certificate authority: %s failed: ", what);
  ERR_print_errors_fp(stderr);
  std::fputc('\n', stderr);
  std::abort();
}

// Fits OpenSSL calls that answer exactly 1 on success. Calls that answer a pointer or a size, such
// as X509_sign, are tested by hand, since a good size is not 1.
void check(int ok, const char* what) {
  if (ok != 1) fail(what);
}

struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct ExtFree {
  void operator()(X509_EXTENSION* ext) const { X509_EXTENSION_free(ext); }
};

// The caller owns the key and must free it; both callers put it straight into a unique_ptr.
EVP_PKEY* new_key() {
  EVP_PKEY* key = EVP_EC_gen(SN_X9_62_prime256v1);
  if (key == nullptr) fail("EC key generation");
  return key;
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating zero, so the text is
  // copied by size before the BIO is freed.
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string certificate_to_pem(X509* cert) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_X509(bio.get(), cert), "writing a certificate");
  return bio_text(bio.get());
}

std::string key_to_pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr), "writing a key");
  return bio_text(bio.get());
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // The issuer and subject given here are what "hash" and "keyid:always" are worked out from, so
  // the subject's public key must already be set, and the issuer must already carry its key
  // identifier.
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  std::unique_ptr<X509_EXTENSION, ExtFree> ext(X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str()));
  if (!ext) fail("building an extension");
  // X509_add_ext stores a copy, so ext is still freed here; -1 appends it after the extensions
  // already present.
  check(X509_add_ext(cert, ext.get(), -1), "adding an extension");
}

// A certificate with a random serial, `subject` as CN, signed later by the caller.
X509* new_certificate(EVP_PKEY* key, std::string_view subject, long not_before, long not_after) {
  X509* cert = X509_new();
  if (cert == nullptr) fail("X509_new");
  // X.509 counts versions from zero: 2 means version 3, the one that allows extensions.
  check(X509_set_version(cert, 2), "setting the version");
  std::unique_ptr<BIGNUM, BnFree> serial(BN_new());
  check(BN_rand(serial.get(), kSerialBits, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY), "drawing a serial");
  if (BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)) == nullptr) fail("setting the serial");
  // Both limits are offsets in seconds from the current time; a negative one lies in the past.
  if (X509_gmtime_adj(X509_getm_notBefore(cert), not_before) == nullptr) fail("setting notBefore");
  if (X509_gmtime_adj(X509_getm_notAfter(cert), not_after) == nullptr) fail("setting notAfter");
  check(X509_set_pubkey(cert, key), "setting the key");
  std::string name(subject);
  check(X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0),
        "setting the subject");
  return cert;
}

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(std::string_view common_name) : key_(new_key()) {
  // Valid from an hour ago until 30 days ahead, so the authority outlasts the leaves of 7 days it
  // signs.
  certificate_.reset(new_certificate(key_.get(), common_name, -kOneHour, 30 * kOneDay));
  X509* cert = certificate_.get();
  check(X509_set_issuer_name(cert, X509_get_subject_name(cert)), "setting the issuer");
  add_extension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // Leaves copy this identifier through "keyid:always"; without it here, building that extension
  // in issue() would fail.
  add_extension(cert, cert, NID_subject_key_identifier, "hash");
  if (X509_sign(cert, key_.get(), EVP_sha256()) == 0) fail("signing the authority");
  certificate_pem_ = certificate_to_pem(cert);
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

IssuedCertificate TestCertificateAuthority::issue(const LeafRequest& request) const {
  std::unique_ptr<EVP_PKEY, KeyFree> key(new_key());
  // An expired leaf was valid for one day, from 48 to 24 hours ago, so its dates are in order and
  // just the end has passed.
  const long not_before = request.expired ? -2 * kOneDay : -kOneHour;
  const long not_after = request.expired ? -kOneDay : 7 * kOneDay;
  std::string subject = !request.dns_names.empty()      ? request.dns_names.front()
                        : !request.ip_addresses.empty() ? request.ip_addresses.front()
                                                        : std::string("test server");
  std::unique_ptr<X509, CertFree> cert(new_certificate(key.get(), subject, not_before, not_after));
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(certificate_.get())), "setting the issuer");
  add_extension(cert.get(), certificate_.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), certificate_.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(cert.get(), certificate_.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), certificate_.get(), NID_authority_key_identifier, "keyid:always");
  std::string names;
  for (const auto& dns : request.dns_names) names += (names.empty() ? "DNS:" : ",DNS:") + dns;
  for (const auto& ip : request.ip_addresses) names += (names.empty() ? "IP:" : ",IP:") + ip;
  if (!names.empty()) add_extension(cert.get(), certificate_.get(), NID_subject_alt_name, names);
  // The signature covers the whole body, so nothing may be changed in the certificate after this.
  if (X509_sign(cert.get(), key_.get(), EVP_sha256()) == 0) fail("signing a leaf");
  return IssuedCertificate{certificate_to_pem(cert.get()), key_to_pem(key.get())};
}

IssuedCertificate TestCertificateAuthority::issue_localhost() const {
  return issue(LeafRequest{.dns_names = {"localhost"}, .ip_addresses = {"127.0.0.1", "::1"}});
}

boost::asio::ssl::context make_server_context(const IssuedCertificate& issued, int max_version) {
  boost::asio::ssl::context context(boost::asio::ssl::context::tls_server);
  // 0 gives the range 1.2 to 1.3. TLS1_2_VERSION gives 1.2 alone, and TLS1_1_VERSION sets both
  // limits to 1.1.
  const int highest = max_version != 0 ? max_version : TLS1_3_VERSION;
  if (highest < TLS1_2_VERSION) {
    // Versions before 1.2 need the lowest security level even to be offered.
    SSL_CTX_set_security_level(context.native_handle(), 0);
  }
  check(SSL_CTX_set_min_proto_version(context.native_handle(), highest < TLS1_2_VERSION ? highest : TLS1_2_VERSION),
        "setting the lowest version");
  check(SSL_CTX_set_max_proto_version(context.native_handle(), highest), "setting the highest version");
  boost::system::error_code error;
  context.use_certificate_chain(boost::asio::buffer(issued.certificate_pem), error);
  if (error) fail("loading the server certificate");
  context.use_private_key(boost::asio::buffer(issued.private_key_pem), boost::asio::ssl::context::pem, error);
  if (error) fail("loading the server key");
  return context;
}

}  // namespace mervok::test_tls
