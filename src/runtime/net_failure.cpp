/*
 * Sorts low-level socket, resolver and TLS errors into the few NetFailure classes, then turns a
 * class into an error code or a user-facing error. Classification goes by error category first,
 * then by single values, and whatever is not recognised counts as network. The two switches must
 * stay in step, so that a failure carries the same code through either.
 */
#include "runtime/net_failure.hpp"

#include <cstdio>
#include <cstdlib>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>

namespace mervok::runtime {

namespace {

// Serves refused, unreachable and unresolved hosts alike, since all of them are classified as
// network.
constexpr std::string_view kNetworkMessage =
    "Le serveur ne répond pas. Vérifiez l’adresse, le port et la connexion à Internet.";
constexpr std::string_view kTimeoutMessage = "Le serveur a mis trop de temps à répondre.";
constexpr std::string_view kTlsMessage = "La connexion chiffrée avec le serveur a échoué.";
constexpr std::string_view kTlsCertificateMessage =
    "Le certificat du serveur n’est pas valide ou ne correspond pas à son adresse. Connexion refusée.";
constexpr std::string_view kInvalidHostMessage = "Adresse du serveur invalide.";

}  // namespace

// Expects a real error: a success code would fall through to network, so callers test the code
// first.
NetFailure classify_net_error(const boost::system::error_code& error) {
  if (error.category() == boost::asio::error::get_ssl_category()) {
    // OpenSSL packs library and reason into the value; a refused chain or name is reported
    // by the handshake as "certificate verify failed".
    const auto packed = static_cast<unsigned long>(error.value());
    // Reason numbers are unique only within one OpenSSL library, so the library is compared as
    // well.
    if (ERR_GET_LIB(packed) == ERR_LIB_SSL && ERR_GET_REASON(packed) == SSL_R_CERTIFICATE_VERIFY_FAILED) {
      return NetFailure::tls_certificate;
    }
    return NetFailure::tls;
  }
  if (error.category() == boost::asio::ssl::error::get_stream_category()) {
    // The peer closed the connection without a TLS close: the connection broke.
    if (error == boost::asio::ssl::error::stream_truncated) return NetFailure::network;
    return NetFailure::tls;
  }
  // This is the system's own time-out; a limit that passes in with_deadline is reported without
  // coming here.
  if (error == boost::asio::error::timed_out) return NetFailure::timeout;
  // These are portable conditions, so a system code such as EBADMSG matches too.
  if (error == boost::system::errc::illegal_byte_sequence || error == boost::system::errc::bad_message) {
    return NetFailure::tls;
  }
  // Takes the rest, for example a refused connection, an end of file or an unknown host.
  return NetFailure::network;
}

ErrorCode net_failure_code(NetFailure failure) {
  switch (failure) {
    case NetFailure::invalid_host:
      return code::invalid_configuration;
    case NetFailure::network:
      return code::network;
    case NetFailure::timeout:
      return code::timeout;
    case NetFailure::tls:
      return code::tls;
    case NetFailure::tls_certificate:
      return code::tls_certificate;
  }
  // Reached only by a value outside the enumerators. Without a default label, the compiler can
  // warn when a new enumerator is not handled above.
  return code::network;
}

EngineError net_failure_error(NetFailure failure) {
  switch (failure) {
    case NetFailure::invalid_host:
      return error_new(code::invalid_configuration, kInvalidHostMessage);
    case NetFailure::network:
      return error_new(code::network, kNetworkMessage);
    case NetFailure::timeout:
      return error_new(code::timeout, kTimeoutMessage);
    case NetFailure::tls:
      return error_new(code::tls, kTlsMessage);
    case NetFailure::tls_certificate:
      return error_new(code::tls_certificate, kTlsCertificateMessage);
  }
  return error_new(code::network, kNetworkMessage);
}

// Boost.System finds this function by argument-dependent lookup when value() is called on a failed
// Net. It ends the program instead of throwing. The name is printed with an explicit length
// because a string_view need not end in a null character.
void throw_exception_from_error(NetFailure failure, const boost::source_location& loc) {
  const std::string_view name = error_code_name(net_failure_code(failure));
  std::fprintf(stderr, "bug: value of a failed connection result read at %s:%u (%.*s)\n", loc.file_name(),
               static_cast<unsigned>(loc.line()), static_cast<int>(name.size()), name.data());
  std::abort();
}

}  // namespace mervok::runtime
