#pragma once
// A scripted IMAP peer on 127.0.0.1, port 0, for the faults a real server does not produce:
// it sends what the script says, records every line the client writes, and can fall silent,
// close, or start TLS.

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace mervok::imap::test {

struct Send {
  std::string bytes;
};
// Reads one line from the client (recorded in `lines`).
struct ReadLine {};
// Stops answering but keeps the connection open until the client goes.
struct FallSilent {};
// Closes the connection.
struct Close {};
// Server side of a TLS handshake.
struct StartTlsHandshake {};
using ScriptStep = std::variant<Send, ReadLine, FallSilent, Close, StartTlsHandshake>;

class ScriptServer {
 public:
  // `tls` serves StartTlsHandshake steps; `implicit_tls` handshakes before the first step.
  ScriptServer(boost::asio::io_context& io, std::vector<ScriptStep> script,
               std::shared_ptr<boost::asio::ssl::context> tls = nullptr, bool implicit_tls = false)
      : ScriptServer(io, std::vector<std::vector<ScriptStep>>{std::move(script)}, std::move(tls), implicit_tls) {}

  // One script per connection, in the order the client connects.
  ScriptServer(boost::asio::io_context& io, std::vector<std::vector<ScriptStep>> scripts,
               std::shared_ptr<boost::asio::ssl::context> tls, bool implicit_tls)
      : acceptor_(io, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    for (auto& script : scripts) {
      if (implicit_tls) script.insert(script.begin(), StartTlsHandshake{});
      states_.push_back(std::make_shared<State>());
    }
    boost::asio::co_spawn(io, accept_all(std::move(scripts), std::move(tls)), boost::asio::detached);
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Accepts no more connections (for a test whose client stops before the last script).
  void stop() {
    boost::system::error_code ignored;
    acceptor_.close(ignored);
  }
  // Lines the client wrote, without their CRLF; then whatever it wrote after the script's
  // last step, until it closed.
  const std::vector<std::string>& lines(std::size_t connection = 0) const { return states_[connection]->lines; }
  const std::string& trailing(std::size_t connection = 0) const { return states_[connection]->trailing; }
  bool accepted(std::size_t connection) const { return states_[connection]->accepted; }

 private:
  struct State {
    std::vector<std::string> lines;
    std::string trailing;
    bool accepted = false;
  };

  boost::asio::awaitable<void> accept_all(std::vector<std::vector<ScriptStep>> scripts,
                                          std::shared_ptr<boost::asio::ssl::context> tls) {
    namespace asio = boost::asio;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
      auto [accept_error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
      if (accept_error) co_return;
      states_[i]->accepted = true;
      asio::co_spawn(acceptor_.get_executor(), serve(std::move(socket), std::move(scripts[i]), tls, states_[i]),
                     asio::detached);
    }
  }

  static boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket, std::vector<ScriptStep> script,
                                            std::shared_ptr<boost::asio::ssl::context> tls,
                                            std::shared_ptr<State> state) {
    namespace asio = boost::asio;
    auto context = tls ? tls : std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
    asio::ssl::stream<asio::ip::tcp::socket> stream(std::move(socket), *context);
    bool encrypted = false;
    asio::streambuf input;
    for (const ScriptStep& step : script) {
      if (const auto* send = std::get_if<Send>(&step)) {
        auto buffer = asio::buffer(send->bytes);
        boost::system::error_code error;
        if (encrypted) {
          std::tie(error, std::ignore) = co_await asio::async_write(stream, buffer, asio::as_tuple(asio::use_awaitable));
        } else {
          std::tie(error, std::ignore) =
              co_await asio::async_write(stream.next_layer(), buffer, asio::as_tuple(asio::use_awaitable));
        }
        if (error) co_return;
      } else if (std::holds_alternative<ReadLine>(step)) {
        boost::system::error_code error;
        std::size_t n = 0;
        if (encrypted) {
          std::tie(error, n) = co_await asio::async_read_until(stream, input, "\r\n", asio::as_tuple(asio::use_awaitable));
        } else {
          std::tie(error, n) =
              co_await asio::async_read_until(stream.next_layer(), input, "\r\n", asio::as_tuple(asio::use_awaitable));
        }
        if (error) co_return;
        std::string line(asio::buffers_begin(input.data()),
                         asio::buffers_begin(input.data()) + static_cast<std::ptrdiff_t>(n) - 2);
        input.consume(n);
        state->lines.push_back(std::move(line));
      } else if (std::holds_alternative<StartTlsHandshake>(step)) {
        auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::server, asio::as_tuple(asio::use_awaitable));
        if (error) co_return;
        encrypted = true;
      } else if (std::holds_alternative<Close>(step)) {
        co_return;
      } else {
        break;
      }
    }
    state->trailing.assign(asio::buffers_begin(input.data()), asio::buffers_end(input.data()));
    for (;;) {
      char chunk[512];
      boost::system::error_code error;
      std::size_t n = 0;
      if (encrypted) {
        std::tie(error, n) = co_await stream.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
      } else {
        std::tie(error, n) =
            co_await stream.next_layer().async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
      }
      state->trailing.append(chunk, n);
      if (error) co_return;
    }
  }

  boost::asio::ip::tcp::acceptor acceptor_;
  std::vector<std::shared_ptr<State>> states_;
};

}  // namespace mervok::imap::test
