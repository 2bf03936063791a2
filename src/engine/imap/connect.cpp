#include "engine/imap/connect.hpp"

#include <algorithm>

#include "runtime/net_connect.hpp"
#include "util/text.hpp"

namespace mervok::imap {
namespace {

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

ParserLimits plain_text_limits(ParserLimits limits) {
  limits.max_line_bytes = std::min(limits.max_line_bytes, kMaxPlainTextResponseBytes);
  limits.max_literal_bytes = 0;
  limits.max_response_literal_bytes = 0;
  return limits;
}

bool is_valid_server_name(std::string_view host) { return runtime::is_tls_server_name(host); }

Task<Result<ImapSession>> imap_connect(ImapSettings settings, std::string password, TlsContextPtr tls,
                                       ConnectLimits limits) {
  const std::string host(trim_white_space(settings.host));
  if (!is_valid_server_name(host)) co_return invalid_host_error();
  if (!tls) co_return tls_error();  // an Engine built without its TLS configuration

  auto socket = co_await runtime::tcp_connect(host, settings.port, limits.connect_step);
  if (!socket) co_return map_net_failure(socket.error());
  ImapSession session(std::move(*socket), std::move(tls), limits.parser);

  bool preauthenticated = false;
  if (settings.security == ConnectionSecurity::starttls) {
    // Until TLS starts anyone on the way can write to us: the greeting and the STARTTLS
    // answer are single short lines, and nothing else is accepted.
    session.set_parser_limits(plain_text_limits(limits.parser));
    auto greeting = co_await read_greeting(session, limits.connect_step);
    if (!greeting) co_return greeting.error();
    preauthenticated = *greeting;
    Command starttls = StartTls{};
    Retention nothing{{}, kNothingRetained};
    auto upgrade = co_await run_with_limit(session, limits.connect_step, std::move(starttls), std::move(nothing));
    if (!upgrade) {
      const FailureKind kind = upgrade.error().kind;
      if (kind == FailureKind::no || kind == FailureKind::bad) co_return starttls_unavailable_error();
      co_return map_imap_error(upgrade.error());
    }
    // Whatever the server sent after its answer reached us in plain text, where anyone on
    // the way could have written it; it must never be read as if it came over TLS.
    if (session.buffered() != 0) co_return protocol_error();
    session.set_parser_limits(limits.parser);
  }

  {
    auto& stream = session.tls_stream();
    auto prepared = runtime::prepare_tls_stream(stream, host);
    if (!prepared) co_return map_net_failure(prepared.error());
    auto shaken = co_await runtime::tls_handshake(stream, limits.connect_step);
    if (!shaken) co_return map_net_failure(shaken.error());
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
  Retention nothing_kept{{}, limits.untagged};
  auto logged_in = co_await run_with_limit(session, limits.login, std::move(command), std::move(nothing_kept));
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
