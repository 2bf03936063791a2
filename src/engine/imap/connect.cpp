#include "engine/imap/connect.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "util/text.hpp"

namespace mervok::imap {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

bool is_ip_literal(const std::string& host) {
  boost::system::error_code error;
  (void)asio::ip::make_address(host, error);
  return !error;
}

Task<boost::system::error_code> resolve_and_connect(tcp::resolver& resolver, tcp::socket& socket, std::string host,
                                                    std::string port) {
  auto [resolve_error, endpoints] =
      co_await resolver.async_resolve(host, port, asio::as_tuple(asio::use_awaitable));
  if (resolve_error) co_return resolve_error;
  auto [connect_error, endpoint] = co_await asio::async_connect(socket, endpoints, asio::as_tuple(asio::use_awaitable));
  (void)endpoint;
  co_return connect_error;
}

Task<boost::system::error_code> handshake(asio::ssl::stream<tcp::socket>& stream) {
  auto [error] = co_await stream.async_handshake(asio::ssl::stream_base::client, asio::as_tuple(asio::use_awaitable));
  co_return error;
}

// The greeting: untagged OK or PREAUTH; true for PREAUTH.
Task<Result<bool>> read_greeting(ImapSession& session, runtime::Duration limit) {
  auto response = co_await read_with_limit(session, limit);
  if (!response) co_return map_imap_error(response.error());
  const auto* status = std::get_if<UntaggedStatus>(&*response);
  if (status == nullptr) co_return protocol_error();
  if (status->condition == Condition::ok) co_return false;
  if (status->condition == Condition::preauth) co_return true;
  co_return protocol_error();
}

}  // namespace

bool is_valid_server_name(std::string_view host) {
  if (host.empty()) return false;
  if (is_ip_literal(std::string(host))) return true;
  if (host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return false;
  std::size_t label = 0;
  char previous = '.';
  for (char c : host) {
    if (c == '.') {
      if (label == 0 || previous == '-') return false;
      label = 0;
    } else {
      const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_';
      if (!allowed || (label == 0 && c == '-') || ++label > 63) return false;
    }
    previous = c;
  }
  return previous != '-';
}

Task<Result<ImapSession>> imap_connect(ImapSettings settings, std::string password, TlsContextPtr tls,
                                       ConnectLimits limits) {
  const std::string host(trim_white_space(settings.host));
  if (!is_valid_server_name(host)) co_return invalid_host_error();

  auto executor = co_await asio::this_coro::executor;
  ImapSession session(executor, std::move(tls), limits.parser);

  {
    tcp::resolver resolver(executor);
    auto step = resolve_and_connect(resolver, session.socket(), host, std::to_string(settings.port));
    auto connected = co_await runtime::with_deadline(limits.connect_step, std::move(step), [&resolver, &session] {
      resolver.cancel();
      session.close();
    });
    if (connected.timed_out()) co_return timeout_error();
    if (*connected) co_return map_io_error(*connected);
    boost::system::error_code ignored;
    session.socket().set_option(tcp::no_delay(true), ignored);
  }

  bool preauthenticated = false;
  if (settings.security == ConnectionSecurity::starttls) {
    auto greeting = co_await read_greeting(session, limits.connect_step);
    if (!greeting) co_return greeting.error();
    preauthenticated = *greeting;
    Command starttls = StartTls{};
    auto upgrade = co_await run_with_limit(session, limits.connect_step, std::move(starttls));
    if (!upgrade) {
      const FailureKind kind = upgrade.error().kind;
      if (kind == FailureKind::no || kind == FailureKind::bad) co_return starttls_unavailable_error();
      co_return map_imap_error(upgrade.error());
    }
    // Whatever the server sent after its answer reached us in plain text, where anyone on
    // the way could have written it; it must never be read as if it came over TLS.
    if (session.buffered() != 0) co_return protocol_error();
  }

  {
    auto& stream = session.tls_stream();
    if (!is_ip_literal(host)) SSL_set_tlsext_host_name(stream.native_handle(), host.c_str());
    stream.set_verify_mode(asio::ssl::verify_peer);
    stream.set_verify_callback(asio::ssl::host_name_verification(host));
    auto step = handshake(stream);
    auto shaken = co_await runtime::with_deadline(limits.connect_step, std::move(step), [&session] { session.close(); });
    if (shaken.timed_out()) co_return timeout_error();
    if (*shaken) co_return map_io_error(*shaken);
    session.set_encrypted();
  }

  if (settings.security == ConnectionSecurity::tls) {
    auto greeting = co_await read_greeting(session, limits.connect_step);
    if (!greeting) co_return greeting.error();
    preauthenticated = *greeting;
  }

  // A PREAUTH greeting means the server has already authenticated this connection: LOGIN is
  // not valid in that state and a conforming server would refuse it.
  if (preauthenticated) co_return std::move(session);

  Login login{std::string(trim_white_space(settings.username)), std::move(password)};
  Command command = std::move(login);
  auto logged_in = co_await run_with_limit(session, limits.login, std::move(command));
  if (!logged_in) {
    const FailureKind kind = logged_in.error().kind;
    if (kind == FailureKind::no || kind == FailureKind::bad) co_return auth_failed_error();
    co_return map_imap_error(logged_in.error());
  }
  co_return std::move(session);
}

Task<bool> session_alive(ImapSession& session, runtime::Duration limit) {
  Command noop = Noop{};
  auto answer = co_await run_with_limit(session, limit, std::move(noop));
  co_return answer.has_value();
}

Task<void> session_logout(ImapSession& session, runtime::Duration limit) {
  Command logout = Logout{};
  auto answer = co_await run_with_limit(session, limit, std::move(logout));
  (void)answer;
  session.close();
}

}  // namespace mervok::imap
