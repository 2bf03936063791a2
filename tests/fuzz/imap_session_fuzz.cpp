// A whole server transcript through ImapSession: the input is what a server sends, in pieces
// of a size the input picks, over a loopback connection, while the session runs one command
// with a retention the input picks. The command always ends (with its answer or a failure) by
// the end of the stream; an answer keeps no more responses than its budget allows, and a
// command past its budget leaves the connection closed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "engine/imap/session.hpp"

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace mervok::imap;

constexpr ParserLimits kLimits{.max_line_bytes = 4096,
                               .max_literal_bytes = 4096,
                               .max_response_literal_bytes = 6144,
                               .max_depth = 8,
                               .max_field_bytes = 512};

struct Loopback {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  TlsContextPtr tls = [] {
    auto config = mervok::runtime::TlsConfig::create(mervok::runtime::TlsTrust{});
    if (!config) std::abort();
    return TlsContextPtr(*config);
  }();
};

Loopback& loopback() {
  static Loopback instance;
  return instance;
}

Retention retention_for(std::uint8_t choice) {
  const RetentionBudget budget{static_cast<std::size_t>(choice % 8) * 256 + sizeof(Response),
                               static_cast<std::size_t>(choice % 5) + 1, static_cast<std::size_t>(choice % 16) * 64};
  switch ((choice >> 4) % 4) {
    case 0:
      return Retention{{}, budget};
    case 1:
      return keep_kinds<FetchData, ListData>(budget);
    case 2:
      return keep_kinds<ExistsData, UntaggedStatus>(budget);
    default: {
      UntaggedFilter every = [](const Response&) { return true; };
      return Retention{std::move(every), budget};
    }
  }
}

Command command_for(std::uint8_t choice) {
  switch (choice % 4) {
    case 0:
      return Capability{};
    case 1:
      return List{"", "*"};
    case 2:
      return Noop{};
    default:
      return Append{"Sent", {"\\Seen"}, "Subject: x\r\n\r\nx\r\n"};
  }
}

// The server's side: the bytes in pieces, then the end of the stream.
asio::awaitable<void> serve(tcp::socket socket, std::string bytes, std::size_t step) {
  for (std::size_t at = 0; at < bytes.size(); at += step) {
    const std::string_view piece = std::string_view(bytes).substr(at, step);
    auto [error, written] = co_await asio::async_write(socket, asio::buffer(piece.data(), piece.size()),
                                                       asio::as_tuple(asio::use_awaitable));
    (void)written;
    if (error) break;  // the session closed the connection (over budget, unreadable)
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  // Drain what the session still writes until it closes, so that its writes never block.
  std::string sink(4096, '\0');
  for (;;) {
    auto [error, read] = co_await socket.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    (void)read;
    if (error) break;
  }
}

asio::awaitable<void> run_one(tcp::socket client, Command command, Retention retention, bool& finished) {
  const RetentionBudget budget = retention.budget;
  ImapSession session(std::move(client), loopback().tls, kLimits);
  auto answer = co_await session.run(std::move(command), std::move(retention));
  if (answer) {
    if (answer->untagged.size() > budget.kept_responses) std::abort();
  } else if (answer.error().kind == FailureKind::over_budget || answer.error().kind == FailureKind::parse) {
    if (session.is_open()) std::abort();
  }
  finished = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  Loopback& lo = loopback();
  const std::uint8_t choice = data[0];
  const std::uint8_t which = data[1];
  const std::size_t step = (data[2] % 61) + 1;
  std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);

  tcp::socket client(lo.io);
  client.connect(lo.acceptor.local_endpoint());
  tcp::socket server = lo.acceptor.accept();
  bool finished = false;
  asio::co_spawn(lo.io, serve(std::move(server), std::move(bytes), step), asio::detached);
  asio::co_spawn(lo.io, run_one(std::move(client), command_for(which), retention_for(choice), finished),
                 asio::detached);
  lo.io.run();
  lo.io.restart();
  if (!finished) std::abort();  // the command outlived the stream
  return 0;
}
