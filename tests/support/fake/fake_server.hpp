#pragma once
// A scripted server on 127.0.0.1, port 0, for the failures real servers won't produce on
// demand. Each accepted connection plays the next Transcript on the server's own thread;
// the test checks verdict() afterwards, which names every place where the client wrote
// something else than the transcript expects.
//
//   FakeServer server(Transcript().send_line("220 fake").expect("EHLO [127.0.0.1]").hang());
//   ... point the client at server.host(), server.port(); run it ...
//   ASSERT_TRUE(server.wait_until_done(5s));
//   EXPECT_EQ(server.verdict(), "");

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "fake/transcript.hpp"

namespace mervok::test {

enum class FakeTls {
  none,      // plain TCP; start_tls() steps upgrade the connection
  implicit,  // TLS handshake before the first step
};

class FakeServer {
 public:
  explicit FakeServer(Transcript connection);
  explicit FakeServer(std::vector<Transcript> connections);
  // `tls` holds the server's certificate and key (see mervok_test_tls); it is used by
  // start_tls() steps, and for every connection from the start with FakeTls::implicit.
  FakeServer(std::vector<Transcript> connections, std::shared_ptr<boost::asio::ssl::context> tls, FakeTls mode);
  ~FakeServer();

  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  const std::string& host() const { return host_; }
  std::uint16_t port() const { return port_; }

  // Waits until every transcript has run to its end, reached hang(), or failed; false when
  // `limit` passed first (the verdict then says which step each connection waits at).
  bool wait_until_done(std::chrono::milliseconds limit);

  // Waits until every scripted connection has ended: the client closed it, or the server did
  // at the end of its transcript. After a hang() this is how a test sees the client give up.
  bool wait_until_closed(std::chrono::milliseconds limit);

  // Waits until the connection of that transcript (counted from 0) has ended, as above.
  bool wait_until_ended(std::size_t index, std::chrono::milliseconds limit);

  // Empty when every transcript ran to its end (or to hang()) and the client wrote exactly
  // what was expected; otherwise one line per problem: a mismatch with what was received,
  // a connection that never came or stopped early, a connection beyond the transcripts.
  std::string verdict() const;

  // Everything each connection received so far, in order of acceptance.
  std::vector<std::string> received() const;

 private:
  struct Record {
    bool accepted = false;
    bool done = false;
    bool ended = false;
    std::size_t step = 0;
    std::string problem;
    std::string received;
  };
  class Session;

  boost::asio::awaitable<void> accept_loop();
  boost::asio::awaitable<void> serve(boost::asio::ip::tcp::socket socket, std::size_t index);

  // Shared with the server thread; declared before the I/O objects so that it outlives the
  // coroutines they destroy.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Transcript> transcripts_;
  std::vector<Record> records_;
  std::size_t extra_connections_ = 0;

  std::shared_ptr<boost::asio::ssl::context> tls_;
  FakeTls mode_ = FakeTls::none;
  std::string host_ = "127.0.0.1";
  std::uint16_t port_ = 0;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

}  // namespace mervok::test
