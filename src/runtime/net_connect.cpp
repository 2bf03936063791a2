#include "runtime/net_connect.hpp"

#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace mervok::runtime {

namespace {

using boost::asio::ip::tcp;

boost::asio::awaitable<boost::system::error_code> resolve_and_connect(tcp::resolver& resolver, tcp::socket& socket,
                                                                      const std::string& host, std::uint16_t port) {
  auto [resolve_error, endpoints] = co_await resolver.async_resolve(
      host, std::to_string(port), tcp::resolver::numeric_service, boost::asio::as_tuple(boost::asio::use_awaitable));
  if (resolve_error) co_return resolve_error;
  auto [connect_error, endpoint] =
      co_await boost::asio::async_connect(socket, endpoints, boost::asio::as_tuple(boost::asio::use_awaitable));
  (void)endpoint;
  co_return connect_error;
}

boost::asio::awaitable<boost::system::error_code> handshake(TlsStream& stream) {
  auto [error] = co_await stream.async_handshake(boost::asio::ssl::stream_base::client,
                                                 boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return error;
}

}  // namespace

boost::asio::awaitable<Net<tcp::socket>> tcp_connect(std::string host, std::uint16_t port, Duration limit) {
  auto executor = co_await boost::asio::this_coro::executor;
  tcp::resolver resolver(executor);
  tcp::socket socket(executor);
  // A resolution already inside getaddrinfo cannot be interrupted: cancel() lets it end without
  // connecting, and the step ends when the system resolver returns.
  auto on_expiry = [&resolver, &socket] {
    resolver.cancel();
    boost::system::error_code ignored;
    socket.close(ignored);
  };
  auto connected = co_await with_deadline(limit, resolve_and_connect(resolver, socket, host, port), on_expiry);
  if (connected.timed_out()) co_return NetFailure::timeout;
  if (*connected) co_return classify_net_error(*connected);
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  co_return std::move(socket);
}

boost::asio::awaitable<NetStatus> tls_handshake(TlsStream& stream, Duration limit) {
  auto done = co_await with_deadline(limit, handshake(stream), close_on_expiry(stream));
  if (done.timed_out()) co_return NetFailure::timeout;
  if (*done) co_return classify_net_error(*done);
  co_return NetStatus{};
}

}  // namespace mervok::runtime
