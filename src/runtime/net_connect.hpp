#pragma once
// The two connection steps every protocol shares, each under its own time limit: the TCP
// connection (name resolution included) and the TLS client handshake; and the reads and writes
// of a connection that may still be in plain text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "runtime/deadline.hpp"
#include "runtime/net_failure.hpp"
#include "runtime/tls_config.hpp"

namespace mervok::runtime {

// Resolves host with the system resolver (on Asio's resolver thread, never a worker), tries the
// addresses in order and keeps the first that accepts, then sets TCP_NODELAY (a failure to set
// it is ignored). One limit covers resolution and connecting, also a resolver that hangs;
// expiry gives timeout.
boost::asio::awaitable<Net<boost::asio::ip::tcp::socket>> tcp_connect(std::string host, std::uint16_t port,
                                                                      Duration limit);

// The two halves of tcp_connect, for a caller that checks the addresses a name resolves to
// before connecting to any of them. tcp_resolve gives the addresses in the resolver's order
// (never empty on success); tcp_connect_to tries the given addresses in order, under one limit.
boost::asio::awaitable<Net<std::vector<boost::asio::ip::tcp::endpoint>>> tcp_resolve(std::string host,
                                                                                     std::uint16_t port,
                                                                                     Duration limit);
boost::asio::awaitable<Net<boost::asio::ip::tcp::socket>> tcp_connect_to(
    std::vector<boost::asio::ip::tcp::endpoint> endpoints, Duration limit);

// Client handshake on a stream made ready by prepare_tls_stream, under limit. Expiry closes
// the socket and gives timeout; failures are classified (tls_certificate for a refused
// certificate, tls for other TLS failures, network for a broken connection).
boost::asio::awaitable<NetStatus> tls_handshake(TlsStream& stream, Duration limit);

// One read, or a whole write, through TLS once `encrypted`, else on the socket beneath it (a
// STARTTLS connection before its upgrade). Answers the error and the bytes moved, as Asio does.
using IoOutcome = std::tuple<boost::system::error_code, std::size_t>;
boost::asio::awaitable<IoOutcome> stream_read_some(TlsStream& stream, bool encrypted,
                                                   boost::asio::mutable_buffer buffer);
boost::asio::awaitable<IoOutcome> stream_write_all(TlsStream& stream, bool encrypted, boost::asio::const_buffer buffer);

}  // namespace mervok::runtime
