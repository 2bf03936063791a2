#pragma once
// How failures met on an IMAP connection become EngineErrors. Inside the layer a failure
// keeps its kind (a NO is not a BAD, a closed connection is not a parse error) until one of
// these functions maps it.

#include <optional>
#include <string>

#include <boost/system/error_code.hpp>

#include "engine/imap/wire/response.hpp"
#include "runtime/net_failure.hpp"
#include "util/error.hpp"

namespace mervok::imap {

enum class FailureKind {
  io,           // the stream failed (see `io`)
  closed,       // the server closed the connection while an answer was awaited
  no,           // NO completion (see `text`, `code`)
  bad,          // BAD completion
  parse,        // a response that cannot be read
  argument,     // a command argument refused before anything was sent (CR, LF, NUL ...)
  unexpected,   // a response that makes no sense at this point
  timed_out,    // the step's time limit passed; the connection was closed
  over_budget,  // more untagged data than the command's retention allows; the connection was closed
};

struct ImapFailure {
  FailureKind kind = FailureKind::unexpected;
  boost::system::error_code io;      // for io
  std::string text;                  // the server's text of a NO or BAD completion
  std::optional<ResponseCode> code;  // its response code

  static ImapFailure from_io(boost::system::error_code error) { return {FailureKind::io, error, {}, {}}; }
  static ImapFailure of(FailureKind kind) { return {kind, {}, {}, {}}; }
};

EngineError network_error();
EngineError timeout_error();
EngineError protocol_error();
EngineError tls_error();
EngineError tls_certificate_error();
EngineError auth_failed_error();
EngineError starttls_unavailable_error();
EngineError invalid_host_error();

// An operating-system or TLS stream error: tls_certificate for a refused certificate, tls for
// other TLS failures, timeout for a timed-out socket, network for everything else.
EngineError map_io_error(const boost::system::error_code& error);

// A failure of the shared connection steps, with the IMAP wording for an invalid host.
EngineError map_net_failure(runtime::NetFailure failure);

// Any failure of the protocol layer; NO and BAD are protocol unless a caller names better.
EngineError map_imap_error(const ImapFailure& failure);

}  // namespace mervok::imap
