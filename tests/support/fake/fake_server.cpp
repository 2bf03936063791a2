/*
 * Plays scripted server connections on a loopback port and records how the client behaved. The
 * constructor binds the port and starts one thread for the io_context; the n-th accepted
 * connection plays the n-th transcript in a Session of its own. Sessions write their progress into
 * records_ under mutex_ and signal changed_, and the test's thread reads it through the wait
 * functions, verdict() and received(). Socket work stays on the server's thread. A step that fails
 * stores its problem and ends that connection, while the other connections play on.
 */
#include "fake/fake_server.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <optional>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace mervok::test {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
// Errors come back as a value beside the result instead of as an exception, so a client that
// disconnects is an ordinary outcome each step can judge.
constexpr auto kAwait = asio::as_tuple(asio::use_awaitable);

// At the start of an expected line it stands for whatever tag the client chose; in bytes to send
// it is replaced by the tag last read that way.
constexpr std::string_view kTagMarker = "{tag}";
// A request head larger than this is a client fault, not something to keep reading.
constexpr std::size_t kMaxHttpHead = 64 * 1024;

// Keeps received bytes on one line of the verdict: CR and LF are spelled out and other control
// characters become "?". The cast matters where char is signed: bytes from 0x80 up would be
// negative, count as control characters and be lost.
std::string printable(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      out += '?';
    } else {
      out += c;
    }
  }
  return out;
}

std::string replace_tag(std::string text, const std::string& tag) {
  // The search resumes behind the inserted tag, so a tag that itself contains the marker cannot
  // keep the loop going. Before any tagged line was read the tag is empty and the marker simply
  // disappears.
  for (std::size_t at = text.find(kTagMarker); at != std::string::npos; at = text.find(kTagMarker, at + tag.size())) {
    text.replace(at, kTagMarker.size(), tag);
  }
  return text;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// Returns a view into the argument, so the text it was cut from has to outlive the result.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

// One connection playing one transcript. A step that fails sets `problem` and ends it.
class FakeServer::Session {
 public:
  Session(FakeServer& server, tcp::socket socket, std::size_t index)
      : server_(server), socket_(std::move(socket)), index_(index) {}

  asio::awaitable<void> run(const Transcript& transcript) {
    if (server_.mode_ == FakeTls::implicit) {
      const bool ok = co_await handshake();
      if (!ok) {
        finish();
        co_return;
      }
    }
    const auto& steps = transcript.steps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      // Set before the step is played, so that a failure or a timeout is reported with the step it
      // happened in.
      set_step(i);
      // Hang and Stall mark the record done themselves before they wait, so they return without
      // finish(). Steps after them are never played.
      if (std::holds_alternative<step::Hang>(steps[i])) {
        co_await hang();
        co_return;
      }
      if (std::holds_alternative<step::Stall>(steps[i])) {
        co_await stall();
        co_return;
      }
      if (std::holds_alternative<step::Close>(steps[i])) break;
      const bool ok = co_await play(steps[i]);
      if (!ok) {
        // flood() returns false without a problem when the client closes. Moving the step past the
        // end makes this count as a transcript played in full.
        if (flood_closed_) set_step(steps.size());  // the client ended the flood: all played
        finish();
        co_return;
      }
    }
    set_step(steps.size());
    finish();
  }

 private:
  // True means go on with the next step. False ends the connection, either with a problem stored
  // or because the client closed during a flood.
  asio::awaitable<bool> play(const Step& s) {
    // GCC 12 miscompiles co_await inside && and ||, and co_return co_await: every awaited
    // result goes through a named local here.
    bool ok = false;
    if (auto* e = std::get_if<step::ExpectLine>(&s)) {
      ok = co_await expect_line(e->line);
      co_return ok;
    }
    if (auto* e = std::get_if<step::ExpectIf>(&s)) {
      auto line = co_await take_line();
      if (!line) co_return false;
      std::string_view bare(*line);
      // take_line() returns text that ends in LF, so there is at least one character to remove. A
      // bare LF is accepted here, whereas expect_line() insists on CRLF.
      bare.remove_suffix(bare.ends_with("\r\n") ? 2 : 1);
      if (!e->check(bare)) co_return fail("received \"" + printable(*line) + "\"");
      co_return true;
    }
    if (auto* e = std::get_if<step::ExpectBytes>(&s)) {
      // Bytes that arrived beyond this count stay in pending_ for the next step.
      ok = co_await need(e->bytes.size());
      if (!ok) co_return false;
      std::string got = take(e->bytes.size());
      if (got != e->bytes) co_return fail("received \"" + printable(got) + "\"");
      co_return true;
    }
    if (auto* e = std::get_if<step::ReadSlowly>(&s)) {
      ok = co_await read_slowly(*e);
      co_return ok;
    }
    if (auto* e = std::get_if<step::ExpectSmtpData>(&s)) {
      ok = co_await expect_smtp_data(e->message);
      co_return ok;
    }
    if (auto* e = std::get_if<step::ExpectHttp>(&s)) {
      ok = co_await expect_http(e->request);
      co_return ok;
    }
    if (std::holds_alternative<step::ExpectClose>(s)) {
      // Bytes left over from earlier steps count as sent by the client, so they fail the step
      // without another read. Otherwise one read decides: if it ends without data the client has
      // closed, which is what is wanted.
      if (pending_.empty()) {
        ok = co_await fill();
        if (!ok) co_return true;
      }
      co_return fail("the client sent \"" + printable(pending_) + "\"");
    }
    if (auto* e = std::get_if<step::Send>(&s)) {
      ok = co_await write(replace_tag(e->bytes, tag_));
      co_return ok;
    }
    if (auto* e = std::get_if<step::Drip>(&s)) {
      asio::steady_timer timer(socket_.get_executor());
      for (char c : replace_tag(e->bytes, tag_)) {
        // Each character is a write of its own followed by the gap, the last one included: 10
        // characters with a gap of 5 ms take about 50 ms.
        ok = co_await write(std::string(1, c));
        if (!ok) co_return false;
        timer.expires_after(e->gap);
        co_await timer.async_wait(kAwait);
      }
      co_return true;
    }
    if (auto* e = std::get_if<step::Flood>(&s)) {
      ok = co_await flood(replace_tag(e->bytes, tag_), e->limit);
      co_return ok;
    }
    if (std::holds_alternative<step::StartTls>(s)) {
      ok = co_await handshake();
      co_return ok;
    }
    co_return fail("step not playable");
  }

  asio::awaitable<bool> expect_line(const std::string& expected) {
    auto line = co_await take_line();
    if (!line) co_return false;
    std::string_view got(*line);
    std::string_view want(expected);
    // With "{tag} NOOP" expected and "A7 NOOP" received, tag_ becomes "A7" and " NOOP" is compared
    // on both sides. The space stays in both views, so it is checked as well.
    if (want.starts_with(kTagMarker)) {
      const auto space = got.find(' ');
      if (space == std::string_view::npos || space == 0) co_return fail("received \"" + printable(*line) + "\"");
      tag_ = std::string(got.substr(0, space));
      got.remove_prefix(space);
      want.remove_prefix(kTagMarker.size());
    }
    // The two extra characters are the CRLF, which the transcript leaves out. With the exact size
    // required, nothing can hide between the expected text and the line end.
    if (got.size() != want.size() + 2 || !got.starts_with(want) || !got.ends_with("\r\n")) {
      co_return fail("received \"" + printable(*line) + "\"");
    }
    co_return true;
  }

  asio::awaitable<bool> expect_smtp_data(const std::string& expected) {
    std::string message;
    for (;;) {
      auto line = co_await take_line();
      if (!line) co_return false;
      // The terminator has to be tested before the dot is removed. Any other line that starts with
      // a dot loses one, as SMTP doubles it in transit: "..a" is compared as ".a". The expected
      // message therefore holds the text as it was before sending, line ends included.
      if (*line == ".\r\n") break;
      message += line->starts_with(".") ? line->substr(1) : *line;
    }
    if (message != expected) co_return fail("received DATA \"" + printable(message) + "\"");
    co_return true;
  }

  asio::awaitable<bool> expect_http(const HttpExpect& want) {
    std::size_t end = 0;
    while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
      // Tested only while the end of the head is missing, before each further read, so a head may
      // pass the limit by less than one read of 4096 bytes.
      if (pending_.size() > kMaxHttpHead) co_return fail("request head too large");
      const bool more = co_await fill();
      if (!more) co_return closed();
    }
    // Includes the blank line. The request line and all the header views point into this string,
    // so it has to stay alive and unchanged until the checks are over.
    const std::string head = take(end + 4);
    std::string_view rest(head);
    const auto first_end = rest.find("\r\n");
    const std::string_view request_line = rest.substr(0, first_end);
    rest.remove_prefix(first_end + 2);
    if (request_line != want.method + " " + want.target + " HTTP/1.1") {
      co_return fail("received request \"" + printable(request_line) + "\"");
    }
    std::vector<std::pair<std::string_view, std::string_view>> headers;
    std::size_t content_length = 0;
    // The head ends with an empty line, so each find() below has a line end to hit, and a request
    // without headers skips the loop.
    while (!rest.empty() && !rest.starts_with("\r\n")) {
      const auto line_end = rest.find("\r\n");
      const std::string_view line = rest.substr(0, line_end);
      rest.remove_prefix(line_end + 2);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) co_return fail("header without colon \"" + printable(line) + "\"");
      headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
      // The body is measured by Content-Length alone, so a chunked one could not be told apart
      // from the next request.
      if (iequals(headers.back().first, "Transfer-Encoding")) co_return fail("chunked bodies are not supported");
      if (iequals(headers.back().first, "Content-Length")) {
        const std::string_view v = headers.back().second;
        const auto [end_ptr, err] = std::from_chars(v.data(), v.data() + v.size(), content_length);
        // The whole value has to be a number that fits: "12a", an empty value and an overflow are
        // all refused. Without the header the length stays 0 and the body is empty.
        if (err != std::errc() || end_ptr != v.data() + v.size()) co_return fail("bad Content-Length");
      }
    }
    // Names are compared without regard to case, values exactly. Headers the transcript does not
    // mention are ignored.
    for (const auto& [name, value] : want.headers) {
      const bool found = std::any_of(headers.begin(), headers.end(), [&name = name, &value = value](const auto& h) {
        return iequals(h.first, name) && h.second == value;
      });
      if (!found) co_return fail("header \"" + name + ": " + printable(value) + "\" missing");
    }
    const bool complete = co_await need(content_length);
    if (!complete) co_return false;
    const std::string body = take(content_length);
    // The body has been taken from pending_ even if the transcript does not check it, so the next
    // request starts at its own first byte.
    if (want.body && body != *want.body) co_return fail("received body \"" + printable(body) + "\"");
    co_return true;
  }

  // ---- Bytes in and out ------------------------------------------------------------------

  asio::awaitable<bool> fill() {
    // False means end of stream or an error, and no problem is stored, because for ExpectClose and
    // Hang that is the expected end. Callers that still need data report it through closed().
    std::array<char, 4096> buf;
    boost::system::error_code ec;
    std::size_t n = 0;
    if (tls_) {
      std::tie(ec, n) = co_await tls_->async_read_some(asio::buffer(buf), kAwait);
    } else {
      std::tie(ec, n) = co_await socket_.async_read_some(asio::buffer(buf), kAwait);
    }
    if (ec) co_return false;
    pending_.append(buf.data(), n);
    // Locked only after the read has completed. Holding the mutex across a co_await would block
    // the other sessions, which share this thread.
    std::lock_guard lock(server_.mutex_);
    server_.records_[index_].received.append(buf.data(), n);
    co_return true;
  }

  asio::awaitable<bool> need(std::size_t count) {
    while (pending_.size() < count) {
      const bool more = co_await fill();
      if (!more) co_return closed();
    }
    co_return true;
  }

  // The line is returned with its LF. Whatever follows it stays in pending_, so several lines in
  // one read are handed out one by one.
  asio::awaitable<std::optional<std::string>> take_line() {
    std::size_t lf = 0;
    while ((lf = pending_.find('\n')) == std::string::npos) {
      const bool more = co_await fill();
      if (!more) {
        closed();
        co_return std::nullopt;
      }
    }
    co_return take(lf + 1);
  }

  std::string take(std::size_t count) {
    std::string out = pending_.substr(0, count);
    pending_.erase(0, count);
    return out;
  }

  // Takes the bytes by value so that the buffer lives in this coroutine's frame until the write
  // completes.
  asio::awaitable<bool> write(std::string bytes) {
    boost::system::error_code ec;
    if (tls_) {
      std::tie(ec, std::ignore) = co_await asio::async_write(*tls_, asio::buffer(bytes), kAwait);
    } else {
      std::tie(ec, std::ignore) = co_await asio::async_write(socket_, asio::buffer(bytes), kAwait);
    }
    if (ec) co_return fail("could not send: " + ec.message());
    co_return true;
  }

  // Until the client closes: that ends the transcript here, with no problem. The flood is
  // written in large pieces so that the client, not this thread, is the bottleneck.
  asio::awaitable<bool> flood(const std::string& unit, std::uint64_t limit) {
    // An empty unit would never fill the piece, and the loop below would not end.
    if (unit.empty()) co_return fail("nothing to flood with");
    std::string piece;
    while (piece.size() < 64 * 1024) piece += unit;
    std::uint64_t sent = 0;
    for (;;) {
      // A limit of 0 means none. It is tested between whole pieces, so it can be passed: a 30-byte
      // unit gives pieces of 2185 x 30 = 65550 bytes, and a limit of 100000 sends two of them,
      // 131100 bytes.
      if (limit != 0 && sent >= limit) co_return true;
      boost::system::error_code ec;
      if (tls_) {
        std::tie(ec, std::ignore) = co_await asio::async_write(*tls_, asio::buffer(piece), kAwait);
      } else {
        std::tie(ec, std::ignore) = co_await asio::async_write(socket_, asio::buffer(piece), kAwait);
      }
      if (ec) break;
      sent += piece.size();
    }
    flood_closed_ = true;
    co_return false;
  }

  asio::awaitable<bool> handshake() {
    if (!server_.tls_) co_return fail("TLS asked for, but the FakeServer has no TLS context");
    // Bytes in pending_ were already read in the clear, and the TLS stream reads from the socket,
    // so it would never see them. A client that does not wait for its turn before the handshake is
    // caught here.
    if (!pending_.empty()) co_return fail("the client sent \"" + printable(pending_) + "\" before the TLS handshake");
    // From here on the reads and writes of this session go through TLS, because they choose by
    // whether tls_ is set.
    tls_.emplace(socket_, *server_.tls_);
    auto [ec] = co_await tls_->async_handshake(asio::ssl::stream_base::server, kAwait);
    if (ec) co_return fail("TLS handshake failed: " + ec.message());
    co_return true;
  }

  // The receive buffer a slow or stalled reader keeps, so that the client feels it at once.
  static constexpr int kSlowReceiveBuffer = 16 * 1024;

  asio::awaitable<bool> read_slowly(const step::ReadSlowly& e) {
    boost::system::error_code ignored;
    socket_.set_option(asio::socket_base::receive_buffer_size(kSlowReceiveBuffer), ignored);
    // A piece of 0 would ask for empty reads and make no progress, so it counts as 1.
    const std::size_t piece = std::max<std::size_t>(e.piece, 1);
    std::string buf(piece, '\0');
    asio::steady_timer timer(socket_.get_executor());
    while (pending_.size() < e.bytes.size()) {
      timer.expires_after(e.gap);
      co_await timer.async_wait(kAwait);
      // Never reads past the bytes of this step: with 10 expected, pieces of 4 ask for at most 4,
      // 4 and 2. Bytes already pending count towards the total.
      const std::size_t want = std::min(piece, e.bytes.size() - pending_.size());
      boost::system::error_code ec;
      std::size_t n = 0;
      if (tls_) {
        std::tie(ec, n) = co_await tls_->async_read_some(asio::buffer(buf.data(), want), kAwait);
      } else {
        std::tie(ec, n) = co_await socket_.async_read_some(asio::buffer(buf.data(), want), kAwait);
      }
      if (ec) co_return closed();
      pending_.append(buf.data(), n);
      std::lock_guard lock(server_.mutex_);
      server_.records_[index_].received.append(buf.data(), n);
    }
    std::string got = take(e.bytes.size());
    if (got != e.bytes) co_return fail("received \"" + printable(got.substr(0, 200)) + "\"");
    co_return true;
  }

  asio::awaitable<void> stall() {
    boost::system::error_code ignored;
    socket_.set_option(asio::socket_base::receive_buffer_size(kSlowReceiveBuffer), ignored);
    // Marked before the wait, so wait_until_done() does not depend on the client closing;
    // wait_until_closed() does.
    mark_done();
    // Waits without reading until the server is destroyed or the client's close shows as an
    // error on the socket.
    co_await socket_.async_wait(tcp::socket::wait_error, kAwait);
  }

  // Keeps reading and recording but never answers, until the client closes. Unlike stall(), it
  // leaves the client's writes free to complete.
  asio::awaitable<void> hang() {
    mark_done();
    for (;;) {
      const bool more = co_await fill();
      if (!more) break;
    }
  }

  // ---- Record keeping --------------------------------------------------------------------

  void set_step(std::size_t i) {
    std::lock_guard lock(server_.mutex_);
    server_.records_[index_].step = i;
  }

  // Keeps the first problem, since later ones may only follow from it. It returns false so that a
  // step can store the problem and end in one statement.
  bool fail(std::string problem) {
    std::lock_guard lock(server_.mutex_);
    auto& record = server_.records_[index_];
    if (record.problem.empty()) record.problem = std::move(problem);
    return false;
  }

  bool closed() {
    return fail(pending_.empty() ? "the client closed the connection"
                                 : "the client closed the connection after \"" + printable(pending_) + "\"");
  }

  // Done means the transcript has nothing more to play, whether it succeeded or failed; the
  // problem tells which.
  void mark_done() {
    {
      std::lock_guard lock(server_.mutex_);
      server_.records_[index_].done = true;
    }
    server_.changed_.notify_all();
  }

  void finish() {
    // Errors do not matter here, as the client may already have closed its side.
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    mark_done();
  }

  FakeServer& server_;
  tcp::socket socket_;
  // Empty while the connection is in the clear. It refers to socket_, so it has to be declared
  // after it and is destroyed before it.
  std::optional<asio::ssl::stream<tcp::socket&>> tls_;
  std::size_t index_;
  std::string pending_;
  std::string tag_;
  bool flood_closed_ = false;
};

FakeServer::FakeServer(Transcript connection) : FakeServer(std::vector<Transcript>{std::move(connection)}) {}

FakeServer::FakeServer(std::vector<Transcript> connections)
    : FakeServer(std::move(connections), nullptr, FakeTls::none) {}

// Port 0 lets the system pick a free port, which port_ then holds, so servers can run side by
// side. There is one record for each transcript, at the same index.
FakeServer::FakeServer(std::vector<Transcript> connections, std::shared_ptr<asio::ssl::context> tls, FakeTls mode)
    : transcripts_(std::move(connections)),
      records_(transcripts_.size()),
      tls_(std::move(tls)),
      mode_(mode),
      acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
  port_ = acceptor_.local_endpoint().port();
  // Spawned before the thread starts: without pending work io_.run() would return at once and no
  // connection would be served.
  asio::co_spawn(io_, accept_loop(), asio::detached);
  thread_ = std::thread([this] { io_.run(); });
}

FakeServer::~FakeServer() {
  // Makes run() return even while sessions hang or stall, so the join does not wait for a client
  // to close.
  io_.stop();
  thread_.join();
}

asio::awaitable<void> FakeServer::accept_loop() {
  for (std::size_t index = 0;; ++index) {
    auto [ec, socket] = co_await acceptor_.async_accept(kAwait);
    if (ec) co_return;
    // With two transcripts the third connection lands here: it is counted for the verdict and
    // closed without being played.
    if (index >= transcripts_.size()) {
      {
        std::lock_guard lock(mutex_);
        ++extra_connections_;
      }
      changed_.notify_all();
      continue;  // the socket closes here
    }
    {
      std::lock_guard lock(mutex_);
      records_[index].accepted = true;
    }
    // Runs beside this loop, so the next connection is accepted while earlier ones are still
    // playing.
    asio::co_spawn(io_, serve(std::move(socket), index), asio::detached);
  }
}

asio::awaitable<void> FakeServer::serve(tcp::socket socket, std::size_t index) {
  {
    // The inner block destroys the session, and with it the socket that Hang and Stall leave open,
    // before the record says ended.
    Session session(*this, std::move(socket), index);
    co_await session.run(transcripts_[index]);
  }
  {
    std::lock_guard lock(mutex_);
    records_[index].ended = true;
  }
  changed_.notify_all();
}

bool FakeServer::wait_until_done(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // A connection that never came is not done, so the wait then runs to its limit and returns
  // false. Without any transcripts it is true at once.
  return changed_.wait_for(lock, limit, [this] {
    return std::all_of(records_.begin(), records_.end(), [](const Record& r) { return r.done; });
  });
}

bool FakeServer::wait_until_closed(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] {
    return std::all_of(records_.begin(), records_.end(), [](const Record& r) { return r.ended; });
  });
}

bool FakeServer::wait_until_ended(std::size_t index, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // An index beyond the transcripts never holds, so it gives false after the full limit.
  return changed_.wait_for(lock, limit, [this, index] { return index < records_.size() && records_[index].ended; });
}

// An empty string means that all went to plan: each scripted connection came, played to its end
// without a problem, and no further one followed. Connections and steps are counted from 1 in the
// text.
std::string FakeServer::verdict() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    const Record& r = records_[i];
    const auto& steps = transcripts_[i].steps();
    const std::string where = "connection " + std::to_string(i + 1) + ", step " + std::to_string(r.step + 1) +
                              (r.step < steps.size() ? " (" + describe(steps[r.step]) + ")" : std::string());
    // The order of these cases matters: a connection that never came has no step worth naming, and
    // one that failed is also done, so its problem has to be looked at before done.
    if (!r.accepted) {
      out += "connection " + std::to_string(i + 1) + " never came\n";
    } else if (!r.problem.empty()) {
      out += where + ": " + r.problem + "\n";
    } else if (!r.done) {
      out += where + ": still waiting; received so far \"" + printable(r.received) + "\"\n";
    }
  }
  if (extra_connections_ > 0) {
    out += std::to_string(extra_connections_) + " connection(s) beyond the " + std::to_string(records_.size()) +
           " scripted\n";
  }
  return out;
}

// One entry for each transcript, in the order of connection, empty for those that never came. With
// TLS it is the decrypted text.
std::vector<std::string> FakeServer::received() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const Record& r : records_) out.push_back(r.received);
  return out;
}

}  // namespace mervok::test
