/*
 * Opens TCP connections and TLS sessions as coroutines that answer failures as NetFailure values.
 * The public steps wrap an inner coroutine in with_deadline: the inner one gives a plain error
 * code, the outer one turns expiry into timeout and other errors into a class through
 * classify_net_error. Name resolution goes through a shared Resolution, so that a lookup may
 * outlast the coroutine that asked for it. The usual order is a connected socket, then
 * tls_handshake on the stream around it, then the read and write helpers, which have no time limit
 * of their own.
 */
#include "runtime/net_connect.hpp"

#include <memory>
#include <string>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace mervok::runtime {

namespace {

using boost::asio::ip::tcp;
using Executor = boost::asio::any_io_executor;

// The system resolver cannot be interrupted once inside getaddrinfo, so the connecting step
// does not wait on it directly: the answer comes through a channel, and a step ended by its
// limit leaves the resolution to finish on its own, holding only this shared state.
struct Resolution {
  // The channel holds one answer without a receiver. With no buffer, try_send would fail whenever
  // nobody was waiting yet, and the later receive would wait until the limit.
  explicit Resolution(const Executor& executor) : resolver(executor), answer(executor, 1) {}
  tcp::resolver resolver;
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code, tcp::resolver::results_type)> answer;
};

// Gives the resolver's error, or else that of the connection attempts. The socket and host are
// references, so the caller's frame must keep both until this ends.
boost::asio::awaitable<boost::system::error_code> resolve_and_connect(std::shared_ptr<Resolution> resolution,
                                                                      tcp::socket& socket, const std::string& host,
                                                                      std::uint16_t port) {
  // The handler owns a share of the Resolution, so the resolver and channel stay valid even if the
  // answer arrives after the waiting step has gone. With numeric_service, port 993 is passed as
  // "993" and is not looked up as a service name.
  resolution->resolver.async_resolve(
      host, std::to_string(port), tcp::resolver::numeric_service,
      [resolution](boost::system::error_code error, tcp::resolver::results_type results) {
        (void)resolution->answer.try_send(error, std::move(results));
      });
  // The error sent by the handler becomes the receive's own error, and as_tuple returns it as a
  // value instead of throwing it.
  auto [resolve_error, endpoints] =
      co_await resolution->answer.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  if (resolve_error) co_return resolve_error;
  // Each address is tried until one accepts; when all fail, the error is that of the last attempt.
  auto [connect_error, endpoint] =
      co_await boost::asio::async_connect(socket, endpoints, boost::asio::as_tuple(boost::asio::use_awaitable));
  (void)endpoint;
  co_return connect_error;
}

boost::asio::awaitable<boost::system::error_code> resolve_only(std::shared_ptr<Resolution> resolution,
                                                               const std::string& host, std::uint16_t port,
                                                               std::vector<tcp::endpoint>& out) {
  // Same hand-over as in resolve_and_connect: the handler's share keeps the state alive for a late
  // answer.
  resolution->resolver.async_resolve(
      host, std::to_string(port), tcp::resolver::numeric_service,
      [resolution](boost::system::error_code error, tcp::resolver::results_type results) {
        (void)resolution->answer.try_send(error, std::move(results));
      });
  auto [resolve_error, endpoints] =
      co_await resolution->answer.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  if (resolve_error) co_return resolve_error;
  for (const auto& entry : endpoints) out.push_back(entry.endpoint());
  // Keeps the promise that success means at least one address. The code given here is later
  // classified as network.
  if (out.empty()) co_return boost::asio::error::host_not_found;
  co_return boost::system::error_code{};
}

boost::asio::awaitable<boost::system::error_code> connect_only(tcp::socket& socket,
                                                               const std::vector<tcp::endpoint>& endpoints) {
  auto [connect_error, endpoint] =
      co_await boost::asio::async_connect(socket, endpoints, boost::asio::as_tuple(boost::asio::use_awaitable));
  (void)endpoint;
  co_return connect_error;
}

// Returns the handshake's error as a value, so that tls_handshake can classify it instead of
// catching an exception.
boost::asio::awaitable<boost::system::error_code> handshake(TlsStream& stream) {
  auto [error] = co_await stream.async_handshake(boost::asio::ssl::stream_base::client,
                                                 boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return error;
}

}  // namespace

boost::asio::awaitable<Net<tcp::socket>> tcp_connect(std::string host, std::uint16_t port, Duration limit) {
  Executor executor = co_await boost::asio::this_coro::executor;
  auto resolution = std::make_shared<Resolution>(executor);
  tcp::socket socket(executor);
  // The expiry function captures only a raw pointer and a reference, which keeps it trivial to
  // destroy, as the coroutine rule in runtime.hpp asks. Both targets are locals of this frame and
  // outlive the wait.
  Resolution* pending = resolution.get();
  // Either phase may be running at expiry. Cancelling ends a lookup that has not started yet, and
  // closing the socket aborts a connection attempt in progress.
  auto on_expiry = [pending, &socket] {
    pending->resolver.cancel();
    boost::system::error_code ignored;
    socket.close(ignored);
  };
  auto connected = co_await with_deadline(limit, resolve_and_connect(resolution, socket, host, port), on_expiry);
  // Expiry is checked before the error code: an operation_aborted caused by closing the socket
  // would be classified as network, not timeout.
  if (connected.timed_out()) co_return NetFailure::timeout;
  if (*connected) co_return classify_net_error(*connected);
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  // A socket cannot be copied, so ownership moves into the result.
  co_return std::move(socket);
}

boost::asio::awaitable<Net<std::vector<tcp::endpoint>>> tcp_resolve(std::string host, std::uint16_t port,
                                                                    Duration limit) {
  Executor executor = co_await boost::asio::this_coro::executor;
  auto resolution = std::make_shared<Resolution>(executor);
  Resolution* pending = resolution.get();
  // There is no socket yet at this stage, so expiry has only the resolver to cancel.
  auto on_expiry = [pending] { pending->resolver.cancel(); };
  std::vector<tcp::endpoint> endpoints;
  auto resolved = co_await with_deadline(limit, resolve_only(resolution, host, port, endpoints), on_expiry);
  if (resolved.timed_out()) co_return NetFailure::timeout;
  if (*resolved) co_return classify_net_error(*resolved);
  co_return endpoints;
}

boost::asio::awaitable<Net<tcp::socket>> tcp_connect_to(std::vector<tcp::endpoint> endpoints, Duration limit) {
  Executor executor = co_await boost::asio::this_coro::executor;
  // Answers an empty list at once, before a socket or a timer is involved.
  if (endpoints.empty()) co_return NetFailure::network;
  tcp::socket socket(executor);
  // The coroutine refers to the socket and the list without copying them; both belong to this
  // frame, the list because it was taken by value.
  auto connected = co_await with_deadline(limit, connect_only(socket, endpoints), close_on_expiry(socket));
  if (connected.timed_out()) co_return NetFailure::timeout;
  if (*connected) co_return classify_net_error(*connected);
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);
  co_return std::move(socket);
}

// The stream stays the caller's, so after a timeout the caller still holds a stream whose socket
// is closed and cannot use it again.
boost::asio::awaitable<NetStatus> tls_handshake(TlsStream& stream, Duration limit) {
  auto done = co_await with_deadline(limit, handshake(stream), close_on_expiry(stream));
  if (done.timed_out()) co_return NetFailure::timeout;
  if (*done) co_return classify_net_error(*done);
  co_return NetStatus{};
}

boost::asio::awaitable<IoOutcome> stream_read_some(TlsStream& stream, bool encrypted,
                                                   boost::asio::mutable_buffer buffer) {
  // The flag must follow the real state of the connection: reading the lower layer after the
  // handshake would return raw TLS records. The end of the stream also arrives as an error code in
  // the tuple.
  if (encrypted) co_return co_await stream.async_read_some(buffer, boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return co_await stream.next_layer().async_read_some(buffer, boost::asio::as_tuple(boost::asio::use_awaitable));
}

boost::asio::awaitable<IoOutcome> stream_write_all(TlsStream& stream, bool encrypted,
                                                   boost::asio::const_buffer buffer) {
  // async_write repeats partial writes until the buffer is sent or an error occurs, so a count
  // below the buffer's size comes with an error. The memory behind the buffer must stay valid
  // until then.
  if (encrypted)
    co_return co_await boost::asio::async_write(stream, buffer, boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return co_await boost::asio::async_write(stream.next_layer(), buffer,
                                              boost::asio::as_tuple(boost::asio::use_awaitable));
}

}  // namespace mervok::runtime
