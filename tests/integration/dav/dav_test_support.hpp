/*
 * Gives the DAV tests a Radicale user whose collections they can change directly, and a way to run
 * one synchronisation pass of the client against them. Coroutines go through run(), which drives
 * them on one shared io_context and hands back their result on the test's thread. The direct
 * changes meet in request(), which adds the user's credentials and uses an HTTP client separate
 * from that of the passes. They do not touch the DavCache given to sync(), so the client sees them
 * at its next pass and no sooner.
 */
#pragma once
// Running DAV passes against the real Radicale of the run, and changing its collections
// behind the client's back with plain requests on the shared HTTP client.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <date/date.h>
#include <boost/asio/io_context.hpp>

#include "engine/dav/dav_sync.hpp"
#include "peers/peers_tls.hpp"
#include "peers/test_peers.hpp"
#include "run/run_task.hpp"
#include "util/base64.hpp"

namespace mervok::dav::testing {

namespace asio = boost::asio;

// One io_context for the test program: a client's idle connections belong to it.
inline asio::io_context& io() {
  static asio::io_context instance;
  return instance;
}

// googletest's ASSERT macros need a function returning void. A task without a result is therefore
// turned into an exception, which googletest reports as a failure of the running test.
template <class T>
T run(asio::awaitable<T> task) {
  auto out = test_support::run_task(io(), std::move(task));
  if (!out) throw std::runtime_error("task did not finish");
  return std::move(*out);
}

using test::peers_tls;

// Both bounds are midnights in UTC. The default start of put_event, 10 January 2026, lies inside.
inline DavPeriod january_2026() {
  using namespace date;
  return DavPeriod{sys_days{2026_y / January / 1}, sys_days{2026_y / February / 1}};
}

// Sets up and changes a user's collections on Radicale.
class Radicale {
 public:
  explicit Radicale(test::PeerUser user) : user_(std::move(user)), http_(http::HttpClientOptions{peers_tls()}) {}

  const test::PeerUser& user() const { return user_; }
  std::string base() const { return test::test_peers().dav().https_url; }
  // The path is appended as it is, so it has to begin with a slash.
  std::string url(std::string_view path) const {
    const auto& dav = test::test_peers().dav();
    return "https://" + dav.host + ":" + std::to_string(dav.https_port) + std::string(path);
  }

  // status stays 0 when no response arrived at all. If the head arrived but reading the body
  // failed, status and etag are set and body is empty.
  struct Answer {
    unsigned status = 0;
    std::string etag;
    std::string body;
  };

  // Blocks until the exchange is over. The path must begin with a slash; the caller's headers go
  // first and Authorization is added after them.
  Answer request(std::string method, std::string path, std::string body,
                 std::vector<std::pair<std::string, std::string>> headers = {}) {
    const auto& dav = test::test_peers().dav();
    http::HttpRequest request;
    request.method = std::move(method);
    request.to = http::HttpTarget{http::HttpScheme::https, dav.host, dav.https_port, std::move(path)};
    request.headers = std::move(headers);
    // Sent with the first request, without waiting for a 401 challenge.
    request.headers.emplace_back("Authorization", "Basic " + base64_encode(user_.name + ":" + user_.password));
    request.body = std::move(body);
    return run(exchange(std::move(request)));
  }

  // The display name is placed in the XML unescaped, so it must not contain "<" or "&". The
  // calendar is declared for VEVENT components.
  void make_calendar(std::string_view name, std::string_view display) {
    const std::string body =
        std::string(
            R"(<?xml version="1.0" encoding="utf-8"?><C:mkcalendar xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav"><D:set><D:prop><D:displayname>)") +
        std::string(display) +
        R"(</D:displayname><C:supported-calendar-component-set><C:comp name="VEVENT"/></C:supported-calendar-component-set></D:prop></D:set></C:mkcalendar>)";
    auto answer = request("MKCALENDAR", "/" + user_.name + "/" + std::string(name) + "/", body,
                          {{"Content-Type", "application/xml; charset=utf-8"}});
    // ASSERT is possible here because the function returns void; the helpers that return an etag
    // use EXPECT.
    ASSERT_EQ(answer.status, 201u) << answer.body;
  }

  // Writes an event of one hour with its start in UTC. The uid is also the file name, so a second
  // call with the same uid replaces the event, which is why 204 is accepted beside 201.
  std::string put_event(std::string_view calendar, std::string_view uid, std::string_view summary,
                        std::string_view start = "20260110T100000Z") {
    const std::string body =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" + std::string(uid) +
        "\r\nDTSTAMP:20260101T000000Z\r\nDTSTART:" + std::string(start) +
        "\r\nDURATION:PT1H\r\nSUMMARY:" + std::string(summary) + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    auto answer = request("PUT", "/" + user_.name + "/" + std::string(calendar) + "/" + std::string(uid) + ".ics", body,
                          {{"Content-Type", "text/calendar; charset=utf-8"}});
    EXPECT_TRUE(answer.status == 201u || answer.status == 204u) << answer.status << answer.body;
    return answer.etag;
  }

  // The name fills both FN and the family name of N. As with events, using a uid again replaces
  // the card.
  std::string put_card(std::string_view uid, std::string_view name) {
    const std::string body = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + std::string(uid) + "\r\nFN:" + std::string(name) +
                             "\r\nN:" + std::string(name) + ";;;;\r\nEND:VCARD\r\n";
    auto answer = request("PUT", "/" + user_.name + "/contacts/" + std::string(uid) + ".vcf", body,
                          {{"Content-Type", "text/vcard; charset=utf-8"}});
    EXPECT_TRUE(answer.status == 201u || answer.status == 204u) << answer.status << answer.body;
    return answer.etag;
  }

  void remove(std::string path) {
    auto answer = request("DELETE", std::move(path), "");
    EXPECT_TRUE(answer.status == 200u || answer.status == 204u) << answer.status;
  }

 private:
  // Takes the request by value: the coroutine's frame owns it for as long as the exchange lasts.
  asio::awaitable<Answer> exchange(http::HttpRequest request) {
    Answer out;
    auto head = co_await http_.send(std::move(request));
    if (!head) co_return out;
    out.status = head->status();
    out.etag = std::string(head->header("ETag").value_or(""));
    auto body = co_await head->read_body();
    if (body) out.body = std::move(*body);
    co_return out;
  }

  test::PeerUser user_;
  http::HttpClient http_;
};

// One pass for the user's account; the requests it sent come back in stats.
struct PassResult {
  Status status;
  std::vector<std::string> errors;
  DavPassStats stats;
};

// The errors and stats are filled through references into this coroutine's frame. The cache is the
// caller's and must outlive the task, which holds in sync() because run() blocks until the end.
inline asio::awaitable<PassResult> pass_task(DavPass pass, DavCache& cache) {
  PassResult out;
  out.status = co_await dav_sync_collections(std::move(pass), cache, out.errors, &out.stats);
  co_return out;
}

// Runs one pass for January 2026 and keeps its outcome in the result, without any expectation of
// success. Calling it again with the same cache gives an incremental pass. A password can be given
// to replace the user's own and provoke a refused login.
inline PassResult sync(const Radicale& server, DavKind kind, DavCache& cache, std::string password = "",
                       OccursInPeriod occurs = {}) {
  DavPass pass;
  pass.account_id = "acc-" + server.user().name;
  pass.user = server.user().name;
  pass.password = password.empty() ? server.user().password : password;
  pass.base_url = server.base();
  pass.kind = kind;
  pass.period = january_2026();
  pass.occurs_in_period = std::move(occurs);
  pass.client = DavClientOptions{peers_tls()};
  return run(pass_task(std::move(pass), cache));
}

}  // namespace mervok::dav::testing
