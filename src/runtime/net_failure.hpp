#pragma once
// Expected failures of a connection (TCP, TLS), kept distinct until a protocol maps them to
// its EngineError.

#include <string_view>

#include <boost/assert/source_location.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/result.hpp>

#include "util/error.hpp"

namespace mervok::runtime {

enum class NetFailure {
  invalid_host,     // not usable as a TLS server name: refused before any traffic
  network,          // refused, reset, unreachable, closed early, name not resolved
  timeout,          // a step's limit passed, or the system reported a time-out
  tls,              // the TLS exchange failed (alert, undecryptable or non-TLS data)
  tls_certificate,  // the server's certificate was refused (untrusted, expired, other name)
};

template <class T>
using Net = boost::system::result<T, NetFailure>;
using NetStatus = Net<void>;

// Classifies an error of a socket, a resolver or an ssl::stream.
NetFailure classify_net_error(const boost::system::error_code& error);

// The code of a failure: invalid_configuration, network, timeout, tls or tls_certificate.
ErrorCode net_failure_code(NetFailure failure);

// The failure with the messages shared by the IMAP and SMTP connections. An invalid host gets
// a generic message; each protocol names itself there ("Adresse du serveur IMAP invalide.").
EngineError net_failure_error(NetFailure failure);

// Reading the value of a failed Net<T> is a bug.
[[noreturn]] void throw_exception_from_error(NetFailure failure, const boost::source_location& loc);

}  // namespace mervok::runtime
