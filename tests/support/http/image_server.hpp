/*
 * Runs an HTTP server on one background thread, with coroutines that share one io_context. The
 * constructor binds a free port and starts the thread; accept_loop() then spawns a coroutine for
 * each connection, which enters serve() directly or after the handshake in serve_tls(). There each
 * request target is looked up in routes_ and the matching reply is written. Counters and the last
 * request's headers cross to the test's thread under mutex_.
 */
#pragma once
// A loopback HTTP(S) server answering by path, for the remote image tests and benchmark: it
// keeps connections alive and counts connections and requests. Names reach it through the
// client's resolver hook.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

namespace mervok::test {

namespace image_server_detail {
namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using asio::ip::tcp;

// Answers by path; keeps connections alive; counts connections and requests.
class ImageServer {
 public:
  struct Reply {
    unsigned status = 200;
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::string body = {};
    bool chunked = false;
    std::string raw = {};  // written as it is, then the connection closes
  };

  explicit ImageServer(std::map<std::string, Reply> routes, std::shared_ptr<asio::ssl::context> tls = nullptr)
      : routes_(std::move(routes)), tls_(std::move(tls)), acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    // The system has chosen the port by now. It is stored before the thread starts and never
    // changes, so port() needs no lock.
    port_ = acceptor_.local_endpoint().port();
    asio::co_spawn(io_, accept_loop(), asio::detached);
    // Started last, when all members exist, because the coroutines use them as soon as run()
    // begins.
    thread_ = std::thread([this] { io_.run(); });
  }
  ~ImageServer() {
    // Open connections may still wait for a request, so run() would not return by itself. The join
    // must come before the members that the thread uses are destroyed.
    io_.stop();
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  std::size_t connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // The path is the request target as sent, query string included. Unknown paths are counted too,
  // and a path never asked for gives 0.
  std::size_t requests(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = counts_.find(path);
    return it == counts_.end() ? 0 : it->second;
  }
  std::size_t all_requests() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& [path, count] : counts_) n += count;
    return n;
  }

 private:
  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (error) co_return;
      {
        // Counted before any TLS handshake, so a connection whose handshake fails is included.
        std::lock_guard lock(mutex_);
        ++connections_;
      }
      if (tls_) {
        auto stream = std::make_shared<asio::ssl::stream<tcp::socket>>(std::move(socket), *tls_);
        asio::co_spawn(io_, serve_tls(stream), asio::detached);
      } else {
        auto plain = std::make_shared<tcp::socket>(std::move(socket));
        asio::co_spawn(io_, serve(plain), asio::detached);
      }
    }
  }
  asio::awaitable<void> serve_tls(std::shared_ptr<asio::ssl::stream<tcp::socket>> stream) {
    auto [error] =
        co_await stream->async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
    if (error) co_return;
    co_await serve(stream);
  }
  template <class Stream>
  asio::awaitable<void> serve(std::shared_ptr<Stream> stream) {
    // Lives across requests because one read can already take in the start of the next request.
    boost::beast::flat_buffer buffer;
    for (;;) {
      bhttp::request<bhttp::string_body> request;
      auto [read_error, read] =
          co_await bhttp::async_read(*stream, buffer, request, asio::as_tuple(asio::use_awaitable));
      if (read_error) co_return;
      std::string path(request.target());
      // The answer for a target without a route.
      Reply reply{404, {}, "missing"};
      {
        std::lock_guard lock(mutex_);
        ++counts_[path];
        seen_headers_ = request.base();
        // The reply is copied, so the lock is released before the writes below suspend the
        // coroutine.
        if (auto it = routes_.find(path); it != routes_.end()) reply = it->second;
      }
      if (!reply.raw.empty()) {
        co_await asio::async_write(*stream, asio::buffer(reply.raw), asio::as_tuple(asio::use_awaitable));
        // Returning drops the last references to the stream, which closes the socket.
        co_return;
      }
      bhttp::response<bhttp::string_body> response{static_cast<bhttp::status>(reply.status), 11};
      // set() replaces, so a header name listed twice keeps its last value.
      for (const auto& [name, value] : reply.headers) response.set(name, value);
      response.body() = reply.body;
      if (reply.chunked) {
        response.chunked(true);
      } else {
        // Derives Content-Length from the body; a chunked reply goes without it.
        response.prepare_payload();
      }
      response.keep_alive(true);
      auto [write_error, written] = co_await bhttp::async_write(*stream, response, asio::as_tuple(asio::use_awaitable));
      if (write_error) co_return;
    }
  }

 public:
  bhttp::fields last_request_headers() const {
    std::lock_guard lock(mutex_);
    // Returns a copy, since the next request on any connection overwrites the stored headers.
    return seen_headers_;
  }

 private:
  std::map<std::string, Reply> routes_;
  std::shared_ptr<asio::ssl::context> tls_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::size_t connections_ = 0;
  std::map<std::string, std::size_t> counts_;
  bhttp::fields seen_headers_;
};

}  // namespace image_server_detail

using image_server_detail::ImageServer;

}  // namespace mervok::test
