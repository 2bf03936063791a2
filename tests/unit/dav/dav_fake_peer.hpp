#pragma once
// Scripted HTTPS DAV servers for the fault tests: a test authority, the client's trust in it,
// multistatus answers and a client with generous limits.

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>

#include "engine/dav/dav_client.hpp"
#include "fake/fake_server.hpp"
#include "run/run_task.hpp"
#include "tls/test_certificate_authority.hpp"

namespace mervok::dav::fake_peer {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using test::FakeServer;
using test::FakeTls;
using test::Transcript;

inline constexpr auto kDone = 10s;

inline asio::io_context& io() {
  static asio::io_context instance;
  return instance;
}

template <class T>
T run(asio::awaitable<T> task) {
  auto out = test_support::run_task(io(), std::move(task));
  if (!out) throw std::runtime_error("task did not finish");
  return std::move(*out);
}

inline const test_tls::TestCertificateAuthority& authority() {
  static const test_tls::TestCertificateAuthority instance;
  return instance;
}

inline std::shared_ptr<runtime::TlsConfig> client_tls() {
  static const auto config = [] {
    runtime::TlsTrust trust;
    trust.anchors_pem.push_back(authority().certificate_pem());
    return *runtime::TlsConfig::create(trust);
  }();
  return config;
}

inline FakeServer tls_server(std::vector<Transcript> connections) {
  static const auto context =
      std::make_shared<asio::ssl::context>(test_tls::make_server_context(authority().issue_localhost()));
  return FakeServer(std::move(connections), context, FakeTls::implicit);
}

inline std::string base_of(const FakeServer& server) { return fmt::format("https://127.0.0.1:{}/", server.port()); }

// Generous limits where nothing stalls, so a loaded machine does not fail them; only the
// stall cases wait for a short limit.
inline DavClientOptions fast_options(runtime::Duration exchange = 20s) {
  DavClientOptions options{client_tls()};
  options.limits.exchange = exchange;
  options.limits.connect = 10s;
  return options;
}

inline DavClient client_for(const FakeServer& server, runtime::Duration exchange = 20s) {
  return *dav_client_new(base_of(server), "marie", "pw", fast_options(exchange));
}

// ---- Answers ------------------------------------------------------------------------------

inline std::string response_xml(std::string_view href, std::string_view props,
                                std::string_view status = "HTTP/1.1 200 OK") {
  return fmt::format(
      "<d:response><d:href>{}</d:href><d:propstat><d:prop>{}</d:prop><d:status>{}</d:status></d:propstat></d:response>",
      href, props, status);
}

inline std::string multistatus(const std::vector<std::string>& responses) {
  std::string out =
      R"(<?xml version="1.0"?><d:multistatus xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:caldav" xmlns:a="urn:ietf:params:xml:ns:carddav" xmlns:x="http://calendarserver.org/ns/">)";
  for (const auto& r : responses) out += r;
  return out + "</d:multistatus>";
}

inline std::string answer(std::string_view xml) { return test::http_response(207, "Multi-Status", {}, xml); }

}  // namespace mervok::dav::fake_peer
