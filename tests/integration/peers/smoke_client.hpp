#pragma once
// A small line client for the peers' smoke tests and the fake server's own test: plain TCP,
// upgraded to TLS on request, every failure thrown so that the test reports it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include "run/run_task.hpp"

// Coroutines here take their texts by value: GCC 12 mishandles temporaries that must live
// across a co_await.

namespace mervok::test {

// A TLS client context that trusts exactly the given authority and checks peer names.
boost::asio::ssl::context client_tls(const std::filesystem::path& ca_file);
boost::asio::ssl::context client_tls_trusting(const std::string& ca_pem);

std::string base64(std::string_view bytes);

class LineClient {
 public:
  explicit LineClient(boost::asio::io_context& io) : socket_(io) {}

  boost::asio::awaitable<void> connect(std::string host, std::uint16_t port);
  // Client side of a TLS handshake; the certificate must be valid for the host connected to.
  boost::asio::awaitable<void> start_tls(boost::asio::ssl::context& tls);
  // One line without its CRLF; throws when the server closes first.
  boost::asio::awaitable<std::string> read_line();
  // What the server sends next, or nothing once it has closed the connection.
  boost::asio::awaitable<std::optional<std::string>> read_some();
  boost::asio::awaitable<void> write(std::string bytes);
  boost::asio::awaitable<void> write_line(std::string line);

  // IMAP: sends "<tag> <command>" and returns every line up to and including the tagged one.
  boost::asio::awaitable<std::vector<std::string>> imap(std::string tag, std::string command);
  // SMTP: one reply of one or more lines (the last one has a space after its code).
  boost::asio::awaitable<std::vector<std::string>> smtp_reply();
  boost::asio::awaitable<std::vector<std::string>> smtp(std::string line);

 private:
  boost::asio::ip::tcp::socket socket_;
  std::optional<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls_;
  std::string host_;
  std::string pending_;
};

using test_support::run_task;

}  // namespace mervok::test
