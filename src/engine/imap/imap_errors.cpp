/*
 * Turns failures of the IMAP layer into EngineErrors, each a code with a message for the user.
 * Stream, timeout and TLS failures are handed to runtime::net_failure_error, while wording
 * particular to IMAP, such as a refused login or missing STARTTLS, is built here.
 */
#include "engine/imap/imap_errors.hpp"

namespace mervok::imap {

EngineError network_error() { return runtime::net_failure_error(runtime::NetFailure::network); }
EngineError timeout_error() { return runtime::net_failure_error(runtime::NetFailure::timeout); }
EngineError protocol_error() { return error_new(code::protocol, "Réponse inattendue du serveur IMAP."); }
EngineError tls_error() { return runtime::net_failure_error(runtime::NetFailure::tls); }
EngineError tls_certificate_error() { return runtime::net_failure_error(runtime::NetFailure::tls_certificate); }
EngineError auth_failed_error() {
  return error_new(code::auth_failed, "Identifiant ou mot de passe refusé par le serveur.");
}
EngineError starttls_unavailable_error() {
  return error_new(code::starttls_unavailable,
                   "Le serveur ne propose pas STARTTLS : la connexion non chiffrée est refusée.");
}
EngineError invalid_host_error() { return error_new(code::invalid_configuration, "Adresse du serveur IMAP invalide."); }

EngineError map_io_error(const boost::system::error_code& error) {
  return runtime::net_failure_error(runtime::classify_net_error(error));
}

// invalid_host is the one value given a wording of its own; the rest keep the shared one.
EngineError map_net_failure(runtime::NetFailure failure) {
  if (failure == runtime::NetFailure::invalid_host) return invalid_host_error();
  return runtime::net_failure_error(failure);
}

// The server's text and response code are dropped here, so a caller that wants to show them must
// look at the failure first, as map_server_refusal does.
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
    case FailureKind::over_budget:
      return protocol_error();
  }
  // Reached when kind holds none of the enumerators; without a default label, compilers can warn
  // about a new kind left out of the switch.
  return protocol_error();
}

}  // namespace mervok::imap
