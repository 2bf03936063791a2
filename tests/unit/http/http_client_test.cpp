// The HTTP client against scripted servers on 127.0.0.1: reuse and replacement of connections,
// redirects handed back, the body cap, stalls by phase, the resolver hook and address filter.
#include "engine/http/http_client.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/url/parse.hpp>

#include "fake/fake_server.hpp"
#include "run/run_task.hpp"
#include "tls/test_certificate_authority.hpp"

namespace mervok::http {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::FakeServer;
using test::FakeTls;
using test::HttpExpect;
using test::Transcript;

// Upper bound for waiting on a scripted server. It is far above the 200 ms limits some tests give
// the client, so the client's own timeout comes first.
constexpr auto kDone = 5s;

// One io_context for the whole test program: a client's idle connections belong to it and
// must not outlive it.
asio::io_context& io() {
  static asio::io_context instance;
  return instance;
}

// Drives one coroutine to its end on the shared io_context and moves its result out. A task that
// yields no result becomes an exception, which GoogleTest reports as a failure of the running
// test.
template <class T>
T run(asio::awaitable<T> task) {
  auto out = test_support::run_task(http::io(), std::move(task));
  if (!out) throw std::runtime_error("task did not finish");
  return std::move(*out);
}

// Both sides of a handshake depend on this one instance: the client trusts its certificate and the
// server presents one it issued.
const test_tls::TestCertificateAuthority& authority() {
  static const test_tls::TestCertificateAuthority instance;
  return instance;
}

// EXPECT is used because ASSERT returns without a value and so can't stand in a function that
// returns one. After a failure the caller gets a null pointer.
std::shared_ptr<runtime::TlsConfig> client_tls() {
  runtime::TlsTrust trust;
  trust.anchors_pem.push_back(authority().certificate_pem());
  auto config = runtime::TlsConfig::create(trust);
  EXPECT_TRUE(config.has_value());
  return config ? *config : nullptr;
}

// The certificate is issued once, on the first call, and all TLS servers of the program share the
// context.
std::shared_ptr<asio::ssl::context> server_tls() {
  static const auto shared =
      std::make_shared<asio::ssl::context>(test_tls::make_server_context(authority().issue_localhost()));
  return shared;
}

// Each transcript scripts one connection, in the order in which they are accepted. TLS starts with
// the first byte; a FakeServer built without these arguments talks plain text.
FakeServer tls_server(std::vector<Transcript> connections) {
  return FakeServer(std::move(connections), server_tls(), FakeTls::implicit);
}

HttpClientOptions options(HttpLimits limits = {}) {
  HttpClientOptions out;
  out.tls = client_tls();
  out.limits = limits;
  return out;
}

// Host and port come from the running server, so no test relies on a fixed port. The scheme
// defaults to https, and a plain server that is meant to answer needs http given.
HttpRequest get(const FakeServer& server, std::string target, HttpScheme scheme = HttpScheme::https) {
  HttpRequest request;
  request.to = HttpTarget{scheme, server.host(), server.port(), std::move(target)};
  return request;
}

HttpExpect expect_get(std::string target) { return HttpExpect{"GET", std::move(target), {}, std::nullopt}; }

std::string ok(std::string_view body) { return test::http_response(200, "OK", {}, body); }

// One request: the status and the body, or the failure of either step.
struct Outcome {
  // Stays 0 when no head arrived. When only the body failed, the real status stands beside the
  // failure.
  unsigned status = 0;
  std::string body;
  std::optional<HttpFailure> failure;
};

// The client is taken by reference and must outlive the task. The head stays in the coroutine's
// frame until its body has been read; dropping it earlier would close the connection, which the
// reuse tests would notice.
asio::awaitable<Outcome> fetch(HttpClient& client, HttpRequest request) {
  Outcome out;
  auto head = co_await client.send(std::move(request));
  if (!head) {
    out.failure = head.error();
    co_return out;
  }
  out.status = head->status();
  auto body = co_await head->read_body();
  if (!body) {
    out.failure = body.error();
  } else {
    out.body = std::move(*body);
  }
  co_return out;
}

// Sends a request only after the answer before it has been read to its end, so a kept connection
// is free again. A failure doesn't stop the row: there is one outcome per request, in the same
// order.
asio::awaitable<std::vector<Outcome>> fetch_all(HttpClient& client, std::vector<HttpRequest> requests) {
  std::vector<Outcome> out;
  out.reserve(requests.size());
  for (auto& request : requests) out.push_back(co_await fetch(client, std::move(request)));
  co_return out;
}

TEST(HttpClient, KeepsOneConnectionForRequestsInARow) {
  auto server = tls_server({Transcript()
                                .expect_http(expect_get("/a"))
                                .send(ok("first"))
                                .expect_http(HttpExpect{"PUT", "/b?x=1", {{"If-Match", "\"e1\""}}, "data"})
                                .send(ok("second"))});
  HttpClient client(options());
  auto put = get(server, "/b?x=1");
  put.method = "PUT";
  put.headers = {{"If-Match", "\"e1\""}};
  put.body = "data";
  auto outcomes = run(fetch_all(client, {get(server, "/a"), std::move(put)}));
  ASSERT_EQ(outcomes.size(), 2u);
  EXPECT_EQ(outcomes[0].body, "first");
  EXPECT_EQ(outcomes[1].body, "second");
  EXPECT_EQ(client.stats().connections, 1u);
  EXPECT_EQ(client.stats().requests, 2u);
  // Only bodies received are counted: "first" and "second" make 5 + 6 = 11. The four bytes sent
  // with the PUT are not in it.
  EXPECT_EQ(client.stats().body_bytes, 11u);
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

// HTTP/1.0 closes after an answer unless told otherwise. The Content-Length marks the end of the
// body but doesn't make the connection reusable, so the second request needs a new one.
TEST(HttpClient, OpensANewConnectionAfterAnHttp10Reply) {
  auto server =
      tls_server({Transcript().expect_http(expect_get("/a")).send("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\none"),
                  Transcript().expect_http(expect_get("/b")).send(ok("two"))});
  HttpClient client(options());
  auto outcomes = run(fetch_all(client, {get(server, "/a"), get(server, "/b")}));
  EXPECT_EQ(outcomes[0].body, "one");
  EXPECT_EQ(outcomes[1].body, "two");
  EXPECT_EQ(client.stats().connections, 2u);
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

TEST(HttpClient, ReplacesAnIdleConnectionTheServerClosedWithoutResendingAnything) {
  auto server = tls_server({Transcript().expect_http(expect_get("/a")).send(ok("one")).close(),
                            Transcript().expect_http(expect_get("/b")).send(ok("two"))});
  HttpClient client(options());
  auto first = run(fetch(client, get(server, "/a")));
  EXPECT_EQ(first.body, "one");
  // The first connection must have ended before the next request starts. Otherwise that request
  // could be written to the dying connection and fail, as in the test below.
  ASSERT_TRUE(server.wait_until_ended(0, kDone));
  auto second = run(fetch(client, get(server, "/b")));
  EXPECT_EQ(second.body, "two");
  EXPECT_EQ(client.stats().connections, 2u);
  // Two, not three: finding the idle connection closed did not cost a request.
  EXPECT_EQ(client.stats().requests, 2u);
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

// The server reads the request and closes without an answer. The client can't tell whether the
// request took effect, so it reports the loss and leaves a repeat to the caller; a count of one
// shows that nothing was sent twice.
TEST(HttpClient, ARequestLostWithItsConnectionFailsAndIsNotSentAgain) {
  auto server = tls_server({Transcript().expect_http(expect_get("/a")).close()});
  HttpClient client(options());
  auto outcome = run(fetch(client, get(server, "/a")));
  ASSERT_TRUE(outcome.failure);
  EXPECT_EQ(*outcome.failure, (HttpFailure{HttpFailureKind::network, HttpPhase::head}));
  EXPECT_EQ(client.stats().requests, 1u);
  EXPECT_TRUE(server.wait_until_closed(kDone));
  EXPECT_EQ(server.verdict(), "");
}

TEST(HttpClient, HandsARedirectBackWithItsHeadersAndNeverFollowsIt) {
  auto server = tls_server({Transcript()
                                .expect_http(expect_get("/a"))
                                .send(test::http_response(302, "Found", {{"Location", "https://elsewhere/"}}, ""))});
  HttpClient client(options());
  // The lambda is a temporary that lives until run returns, so the references it captures stay
  // valid while the coroutine is suspended.
  auto head = run([&]() -> asio::awaitable<std::pair<unsigned, std::string>> {
    auto response = co_await client.send(get(server, "/a"));
    if (!response) co_return std::pair<unsigned, std::string>{0, ""};
    // The lookup uses lower case for a header sent as "Location", so names match in any case. The
    // value is copied into a string because the response ends with the coroutine.
    co_return std::pair<unsigned, std::string>{response->status(),
                                               std::string(response->header("location").value_or(""))};
  }());
  EXPECT_EQ(head.first, 302u);
  EXPECT_EQ(head.second, "https://elsewhere/");
  EXPECT_EQ(client.stats().connections, 1u);
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

TEST(HttpClient, ADroppedAnswerClosesItsConnection) {
  auto server = tls_server({Transcript().expect_http(expect_get("/a")).send(ok("unread")),
                            Transcript().expect_http(expect_get("/b")).send(ok("two"))});
  HttpClient client(options());
  auto second = run([&]() -> asio::awaitable<Outcome> {
    {
      // The inner scope destroys the response with its body unread. Those bytes are still due on
      // the connection, and a later request on it would take them for its own answer.
      auto dropped = co_await client.send(get(server, "/a"));
      (void)dropped;
    }
    co_return co_await fetch(client, get(server, "/b"));
  }());
  EXPECT_EQ(second.body, "two");
  EXPECT_EQ(client.stats().connections, 2u);
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
}

// Writes each size in hexadecimal, as the chunked format requires: 102400 bytes in pieces of 7000
// give fourteen chunks marked 1b58 and a last one of 4400 bytes marked 1130. An empty body gives
// only the closing zero chunk. The piece must be above zero or the loop would not advance.
std::string chunked(std::string_view body, std::size_t piece) {
  std::string out = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t at = 0; at < body.size(); at += piece) {
    const auto part = body.substr(at, piece);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", part.size());
    out += size;
    out += part;
    out += "\r\n";
  }
  return out + "0\r\n\r\n";
}

TEST(HttpClient, CapsTheBodyAnnouncedOrCounted) {
  // 102400 bytes, so the announced length of 102401 in the table is one too many. That reply
  // carries no body at all: the refusal has to come from the header alone.
  constexpr std::uint64_t kCap = 100 * 1024;
  const std::string at_cap(kCap, 'x');
  const std::string past_cap(kCap + 1, 'x');
  struct Case {
    const char* name;
    std::string reply;
    std::optional<HttpFailure> failure;
  };
  // The phase is body even when the announced length decides, since the head itself arrived whole
  // and was handed over.
  const HttpFailure too_large{HttpFailureKind::too_large, HttpPhase::body};
  const Case cases[] = {
      {"announced, at the cap", ok(at_cap), std::nullopt},
      {"announced, one byte more: refused unread", "HTTP/1.1 200 OK\r\nContent-Length: 102401\r\n\r\n", too_large},
      {"chunked, at the cap", chunked(at_cap, 7000), std::nullopt},
      {"chunked, one byte more", chunked(past_cap, 7000), too_large},
      {"chunked, a chunk at the cap and one more byte", chunked(past_cap, kCap), too_large},
      {"chunked, one chunk at the cap", chunked(at_cap, kCap), std::nullopt},
      {"until the close, one byte more", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + past_cap, too_large},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto script = Transcript().expect_http(expect_get("/big")).send(c.reply);
    // After a reply that is too large the server stays open, so the connection can end only if the
    // client drops it; wait_until_closed below checks just that. For accepted replies the server
    // closes by itself.
    auto server = tls_server({c.failure ? script.hang() : script.close()});
    HttpLimits limits;
    limits.body = kCap;
    HttpClient client(options(limits));
    auto outcome = run(fetch(client, get(server, "/big")));
    EXPECT_EQ(outcome.failure, c.failure);
    if (!c.failure) {
      EXPECT_EQ(outcome.body.size(), kCap);
    }
    EXPECT_TRUE(server.wait_until_closed(kDone));
    EXPECT_EQ(server.verdict(), "");
  }
}

TEST(HttpClient, ASmallerCapOfTheCallerWins) {
  auto server = tls_server({Transcript().expect_http(expect_get("/a")).send(ok("12345")).hang()});
  HttpClient client(options());
  auto failure = run([&]() -> asio::awaitable<std::optional<HttpFailure>> {
    auto head = co_await client.send(get(server, "/a"));
    if (!head) co_return head.error();
    // The argument caps this one body at four bytes. The five-byte answer is well within the
    // client's own limit, so only the caller's cap can refuse it.
    auto body = co_await head->read_body(4);
    if (!body) co_return body.error();
    co_return std::nullopt;
  }());
  EXPECT_EQ(failure, (HttpFailure{HttpFailureKind::too_large, HttpPhase::body}));
}

TEST(HttpClient, TellsAStalledHeadFromAStalledBody) {
  HttpLimits limits;
  // One limit serves both phases, and the failure tells which of them was running. Five-second
  // waits on the server leave ample room for it.
  limits.exchange = 200ms;
  struct Case {
    const char* name;
    Transcript script;
    HttpFailure failure;
  };
  // The blank line after the headers separates the two phases. A stall before it is charged to the
  // head; with three of nine body bytes sent it is charged to the body. A close at that same point
  // is a network failure, not a timeout.
  const Case cases[] = {
      {"no answer", Transcript().expect_http(expect_get("/a")).hang(), {HttpFailureKind::timeout, HttpPhase::head}},
      {"half a head",
       Transcript().expect_http(expect_get("/a")).send("HTTP/1.1 200 OK\r\nContent-").hang(),
       {HttpFailureKind::timeout, HttpPhase::head}},
      {"half a body",
       Transcript().expect_http(expect_get("/a")).send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc").hang(),
       {HttpFailureKind::timeout, HttpPhase::body}},
      {"closed in the body",
       Transcript().expect_http(expect_get("/a")).send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc").close(),
       {HttpFailureKind::network, HttpPhase::body}},
      {"not HTTP",
       Transcript().expect_http(expect_get("/a")).send_garbage(40).send("\r\n\r\n").hang(),
       {HttpFailureKind::protocol, HttpPhase::head}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = tls_server({c.script});
    HttpClient client(options(limits));
    auto outcome = run(fetch(client, get(server, "/a")));
    EXPECT_EQ(outcome.failure, c.failure);
    EXPECT_TRUE(server.wait_until_closed(kDone));
    EXPECT_EQ(server.verdict(), "");
  }
}

TEST(HttpClient, ASilentTlsServerTimesOutInTheConnectPhase) {
  HttpLimits limits;
  limits.connect = 200ms;
  // The client speaks TLS to a server that has none, so the TCP connection succeeds and the
  // handshake stalls. The connect limit must therefore cover the handshake too.
  FakeServer server(Transcript().hang());  // accepts, never answers the handshake
  HttpClient client(options(limits));
  auto outcome = run(fetch(client, get(server, "/a")));
  EXPECT_EQ(outcome.failure, (HttpFailure{HttpFailureKind::timeout, HttpPhase::connect}));
}

TEST(HttpClient, ResolvesThroughTheHookAndConnectsOnlyWhereTheFilterAllows) {
  FakeServer server(Transcript().expect_http(expect_get("/x")).send(ok("pixels")));
  HttpClientOptions with_hooks = options();
  std::vector<std::string> asked;
  std::vector<Endpoints> seen;
  const auto port = server.port();
  // The captures live in the function object and not in the coroutine's frame, so the object must
  // stay alive until the lookup ends. The vectors are declared before the client and outlast it.
  with_hooks.resolver = [&asked, port](std::string host, std::uint16_t,
                                       Duration) -> asio::awaitable<runtime::Net<Endpoints>> {
    asked.push_back(host);
    // The first address belongs to a range reserved for documentation; the second is where the
    // server listens. The filter has to take the first out.
    co_return Endpoints{{asio::ip::make_address("192.0.2.7"), port}, {asio::ip::make_address("127.0.0.1"), port}};
  };
  with_hooks.filter = [&seen](const HttpTarget&, Endpoints resolved) {
    seen.push_back(resolved);
    Endpoints kept;
    for (const auto& endpoint : resolved) {
      if (endpoint.address().is_loopback()) kept.push_back(endpoint);
    }
    return kept;
  };
  HttpClient client(with_hooks);
  HttpRequest request;
  request.to = HttpTarget{HttpScheme::http, "images.example", port, "/x"};
  auto outcome = run(fetch(client, std::move(request)));
  EXPECT_EQ(outcome.body, "pixels");
  EXPECT_EQ(asked, std::vector<std::string>{"images.example"});
  // The filter ran once and saw the whole resolved list, not one address at a time.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].size(), 2u);
  EXPECT_TRUE(server.wait_until_done(kDone));
  EXPECT_EQ(server.verdict(), "");
  ASSERT_EQ(server.received().size(), 1u);
  // The Host header carries the name that was asked for, not the address connected to, and names
  // the port because it isn't the default.
  EXPECT_NE(server.received()[0].find("\r\nHost: images.example:" + std::to_string(port) + "\r\n"), std::string::npos);
}

TEST(HttpClient, AFilterThatApprovesNothingStopsTheRequestBeforeAnyConnection) {
  // With no transcript the server expects no connection, so its verdict as well as the client's
  // count would show one.
  FakeServer server(std::vector<Transcript>{});
  HttpClientOptions refusing = options();
  refusing.filter = [](const HttpTarget&, Endpoints) { return Endpoints{}; };
  HttpClient client(refusing);
  auto outcome = run(fetch(client, get(server, "/a", HttpScheme::http)));
  EXPECT_EQ(outcome.failure, (HttpFailure{HttpFailureKind::address_refused, HttpPhase::connect}));
  EXPECT_EQ(client.stats().connections, 0u);
  EXPECT_EQ(server.verdict(), "");
}

TEST(HttpClient, RefusesHeadersThatWouldSplitTheRequest) {
  FakeServer server(std::vector<Transcript>{});
  HttpClient client(options());
  // The explicit length of 8 keeps the NUL inside the value; without it the string would end at
  // "nul" and be a valid header.
  const std::vector<std::pair<std::string, std::string>> bad[] = {
      {{"X-A", "one\r\nX-B: two"}}, {{"X-A", std::string("nul\0byte", 8)}}, {{"Bad Name", "v"}}, {{"", "v"}}};
  for (const auto& headers : bad) {
    auto request = get(server, "/a");
    request.headers = headers;
    auto outcome = run(fetch(client, std::move(request)));
    // The check comes before any connection is opened, yet its failure is filed under the connect
    // phase, the first one there is.
    EXPECT_EQ(outcome.failure, (HttpFailure{HttpFailureKind::protocol, HttpPhase::connect}));
  }
  // A blank ends the target in a request line, so this one would be cut to "/a" and the rest read
  // as the protocol version.
  auto spaced = get(server, "/a b");
  EXPECT_EQ(run(fetch(client, std::move(spaced))).failure,
            (HttpFailure{HttpFailureKind::protocol, HttpPhase::connect}));
  EXPECT_EQ(client.stats().connections, 0u);
  EXPECT_EQ(server.verdict(), "");
}

// A missing or empty port becomes the scheme's default, and an empty path becomes "/". User info
// and fragment are left out, percent escapes stay as written, and an IPv6 host loses its brackets.
// Port 0 and other schemes give no target.
TEST(HttpTarget, FromUrls) {
  struct Case {
    const char* url;
    std::optional<HttpTarget> want;
  };
  const Case cases[] = {
      {"https://dav.example/cal/", HttpTarget{HttpScheme::https, "dav.example", 443, "/cal/"}},
      {"https://dav.example", HttpTarget{HttpScheme::https, "dav.example", 443, "/"}},
      {"http://u:p@127.0.0.1:8080/a%20b?q=1#frag", HttpTarget{HttpScheme::http, "127.0.0.1", 8080, "/a%20b?q=1"}},
      {"https://[::1]:8443/x", HttpTarget{HttpScheme::https, "::1", 8443, "/x"}},
      {"https://dav.example:/x", HttpTarget{HttpScheme::https, "dav.example", 443, "/x"}},
      {"https://dav.example:0/x", std::nullopt},
      {"ftp://dav.example/", std::nullopt},
      {"mailto:someone@example.org", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = boost::urls::parse_uri(c.url);
    // Each URL must parse, so that an empty result below comes from the conversion and not from
    // the parser.
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(http_target_from_url(*url), c.want);
  }
}

}  // namespace
}  // namespace mervok::http
