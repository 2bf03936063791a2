#pragma once
// A scripted IMAP peer on 127.0.0.1, port 0, for the faults a real server does not produce:
// it sends what the script says, records every line the client writes, and can fall silent.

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
#include <boost/asio/steady_timer.hpp>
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
using ScriptStep = std::variant<Send, ReadLine, FallSilent, Close>;

class ScriptServer {
 public:
  ScriptServer(boost::asio::io_context& io, std::vector<ScriptStep> script)
      : acceptor_(io, {boost::asio::ip::make_address("127.0.0.1"), 0}), state_(std::make_shared<State>()) {
    boost::asio::co_spawn(io, run(std::move(script)), boost::asio::detached);
  }

  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Lines the client wrote, without their CRLF, and whether it wrote anything after the
  // script's last ReadLine (seen when the client closed).
  const std::vector<std::string>& lines() const { return state_->lines; }
  const std::string& trailing() const { return state_->trailing; }

 private:
  struct State {
    std::vector<std::string> lines;
    std::string trailing;
  };

  boost::asio::awaitable<void> run(std::vector<ScriptStep> script) {
    namespace asio = boost::asio;
    auto state = state_;
    auto [accept_error, socket] = co_await acceptor_.async_accept(asio::as_tuple(asio::use_awaitable));
    if (accept_error) co_return;
    asio::streambuf input;
    for (const ScriptStep& step : script) {
      if (const auto* send = std::get_if<Send>(&step)) {
        auto [error, n] = co_await asio::async_write(socket, asio::buffer(send->bytes), asio::as_tuple(asio::use_awaitable));
        (void)n;
        if (error) co_return;
      } else if (std::holds_alternative<ReadLine>(step)) {
        auto [error, n] = co_await asio::async_read_until(socket, input, "\r\n", asio::as_tuple(asio::use_awaitable));
        if (error) co_return;
        std::string line(asio::buffers_begin(input.data()), asio::buffers_begin(input.data()) + static_cast<std::ptrdiff_t>(n) - 2);
        input.consume(n);
        state->lines.push_back(std::move(line));
      } else if (std::holds_alternative<Close>(step)) {
        co_return;
      } else {
        break;
      }
    }
    // Whatever else the client sends, until it closes.
    state->trailing.assign(asio::buffers_begin(input.data()), asio::buffers_end(input.data()));
    for (;;) {
      char chunk[512];
      auto [error, n] = co_await socket.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
      state->trailing.append(chunk, n);
      if (error) co_return;
    }
  }

  boost::asio::ip::tcp::acceptor acceptor_;
  std::shared_ptr<State> state_;
};

}  // namespace mervok::imap::test
