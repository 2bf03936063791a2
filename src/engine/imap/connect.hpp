#pragma once
// Opening a logged-in IMAP session: implicit TLS, or a mandatory STARTTLS upgrade with no
// fall-back to plain text, then LOGIN. Every step has its own time limit.

#include <chrono>
#include <string>
#include <string_view>

#include "engine/accounts/account_records.hpp"
#include "engine/imap/session.hpp"
#include "util/error.hpp"

namespace mervok::imap {

inline constexpr runtime::Duration kConnectStepLimit = std::chrono::seconds(20);
inline constexpr runtime::Duration kLoginLimit = std::chrono::seconds(90);
inline constexpr runtime::Duration kNoopCheckLimit = std::chrono::seconds(10);
inline constexpr runtime::Duration kLogoutLimit = std::chrono::seconds(5);

// A greeting or STARTTLS answer read before TLS: one line. Real servers send a few hundred
// bytes, the capability list included.
inline constexpr std::size_t kMaxPlainTextResponseBytes = 8 * 1024;

struct ConnectLimits {
  // Each of: resolving and connecting, the greeting, STARTTLS, the TLS handshake.
  runtime::Duration connect_step = kConnectStepLimit;
  runtime::Duration login = kLoginLimit;
  ParserLimits parser = {};
  RetentionBudget untagged = {};  // what LOGIN may receive besides its completion
};

// The parser limits of the plain-text phase of a STARTTLS connection: short lines, no literals.
ParserLimits plain_text_limits(ParserLimits limits);

// A DNS host name or an IPv4 or IPv6 address literal, as a TLS server name.
bool is_valid_server_name(std::string_view host);

// Reads the settings and the password and keeps neither. Failures: invalid_configuration
// (before any network access), network, timeout, tls, tls_certificate, starttls_unavailable,
// auth_failed, protocol.
Task<Result<ImapSession>> imap_connect(ImapSettings settings, std::string password, TlsContextPtr tls,
                                       ConnectLimits limits = {});

// NOOP under its limit: true when the session answered OK in time.
Task<bool> session_alive(ImapSession& session, runtime::Duration limit = kNoopCheckLimit);

// LOGOUT under its limit, outcome ignored; the session is closed afterwards.
Task<void> session_logout(ImapSession& session, runtime::Duration limit = kLogoutLimit);

}  // namespace mervok::imap
