#include "engine/imap/imap_errors.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace mervok::imap {

EngineError network_error() {
  return error_new(code::network, "Le serveur ne répond pas. Vérifiez l’adresse, le port et la connexion à Internet.");
}
EngineError timeout_error() { return error_new(code::timeout, "Le serveur a mis trop de temps à répondre."); }
EngineError protocol_error() { return error_new(code::protocol, "Réponse inattendue du serveur IMAP."); }
EngineError tls_error() { return error_new(code::tls, "La connexion chiffrée avec le serveur a échoué."); }
EngineError tls_certificate_error() {
  return error_new(code::tls_certificate,
                   "Le certificat du serveur n’est pas valide ou ne correspond pas à son adresse. Connexion refusée.");
}
EngineError auth_failed_error() {
  return error_new(code::auth_failed, "Identifiant ou mot de passe refusé par le serveur.");
}
EngineError starttls_unavailable_error() {
  return error_new(code::starttls_unavailable,
                   "Le serveur ne propose pas STARTTLS : la connexion non chiffrée est refusée.");
}
EngineError invalid_host_error() {
  return error_new(code::invalid_configuration, "Adresse du serveur IMAP invalide.");
}

EngineError map_io_error(const boost::system::error_code& error) {
  if (error.category() == boost::asio::error::get_ssl_category()) {
    const auto reason = ERR_GET_REASON(static_cast<unsigned long>(error.value()));
    if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED) return tls_certificate_error();
    return tls_error();
  }
  if (error == boost::asio::ssl::error::stream_truncated) return network_error();
  if (error == boost::asio::error::timed_out) return timeout_error();
  return network_error();
}

EngineError map_imap_error(const ImapFailure& failure) {
  switch (failure.kind) {
    case FailureKind::io:
      return map_io_error(failure.io);
    case FailureKind::closed:
      return network_error();
    case FailureKind::timed_out:
      return timeout_error();
    case FailureKind::no:
    case FailureKind::bad:
    case FailureKind::parse:
    case FailureKind::argument:
    case FailureKind::unexpected:
      return protocol_error();
  }
  return protocol_error();
}

}  // namespace mervok::imap
