/*
 * Works out where and as whom to connect, then opens an SMTP session ready for a message.
 * smtp_credentials builds the SmtpTarget from settings, a given password or the stored ones;
 * smtp_connect takes it through TCP, TLS or STARTTLS, EHLO and login, and returns the connection
 * with what the server announced. Each step returns at its first error, which drops the
 * connection. Login comes after the TLS handshake on both paths, so credentials are written only
 * to an encrypted stream.
 */
#include "engine/send/smtp/client.hpp"

#include <charconv>

#include "runtime/net_connect.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

namespace mervok::smtp {
namespace {

// Always this literal, before and after STARTTLS: the client names no host of its own.
constexpr std::string_view kEhlo = "EHLO [127.0.0.1]";

EngineError invalid_host_error() { return error_new(code::invalid_configuration, "Adresse du serveur SMTP invalide."); }
EngineError starttls_unavailable_error() {
  return error_new(code::starttls_unavailable,
                   "Le serveur ne propose pas STARTTLS : la connexion non chiffrée est refusée.");
}
EngineError auth_failed_error() {
  return error_new(code::auth_failed, "Identifiant ou mot de passe refusé par le serveur.");
}
EngineError authentication_unsupported_error() {
  return error_new(code::authentication_unsupported,
                   "Le serveur ne propose aucune méthode d’authentification compatible.");
}

// Splits on runs of spaces and tabs, so "AUTH  PLAIN LOGIN" gives three words and a blank line
// none. The views point into the caller's text, which must outlive them.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    const std::size_t start = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\t') ++at;
    if (at > start) out.push_back(line.substr(start, at - start));
  }
  return out;
}

// Used both before and after the STARTTLS upgrade; a code other than 250 is a protocol error
// carrying the server's text.
Task<Result<SmtpCapabilities>> say_ehlo(SmtpConnection& connection) {
  auto reply = co_await smtp_command(connection, kEhlo);
  if (!reply) co_return reply.error();
  if (reply->code != 250) co_return with_reply(smtp_protocol_error(), *reply);
  co_return parse_capabilities(*reply);
}

// The answer to the last step of a login: 235 succeeds; 334 asks for more, which is cancelled
// with "*" (its reply ignored) before the refusal.
Task<Status> finish_login(SmtpConnection& connection, const SmtpReply& reply) {
  if (reply.code == 235) co_return Status();
  if (reply.code == 334) {
    auto cancelled = co_await smtp_command(connection, "*");
    if (!cancelled) co_return cancelled.error();
  }
  co_return auth_failed_error();
}

// Picks one mechanism and stays with it: a refused PLAIN is not followed by LOGIN, so one call
// offers the password once. Returns the mechanism's name for SmtpSession.
Task<Result<std::string>> log_in(SmtpConnection& connection, const SmtpCapabilities& capabilities,
                                 const std::string& user, const std::string& password) {
  if (capabilities.mechanisms.contains("PLAIN")) {
    std::string token;
    token.reserve(user.size() + password.size() + 2);
    // PLAIN carries an empty authorization identity, the user and the password, separated by NUL
    // bytes. User "a" with password "b" gives the four bytes 00 61 00 62, sent as "AGEAYg==".
    token += '\0';
    token += user;
    token += '\0';
    token += password;
    std::string line = "AUTH PLAIN " + base64_encode(token);
    auto reply = co_await smtp_command(connection, line);
    if (!reply) co_return reply.error();
    auto done = co_await finish_login(connection, *reply);
    if (!done) co_return done.error();
    co_return std::string("PLAIN");
  }
  if (capabilities.mechanisms.contains("LOGIN")) {
    auto start = co_await smtp_command(connection, "AUTH LOGIN");
    if (!start) co_return start.error();
    // No user name or password has been sent yet, so a refusal here concerns the method and not
    // the credentials; from the next step on it is auth_failed.
    if (start->code != 334) co_return authentication_unsupported_error();
    const std::string user_line = base64_encode(user);
    auto after_user = co_await smtp_command(connection, user_line);
    if (!after_user) co_return after_user.error();
    if (after_user->code != 334) co_return auth_failed_error();
    const std::string password_line = base64_encode(password);
    auto reply = co_await smtp_command(connection, password_line);
    if (!reply) co_return reply.error();
    auto done = co_await finish_login(connection, *reply);
    if (!done) co_return done.error();
    co_return std::string("LOGIN");
  }
  co_return authentication_unsupported_error();
}

// Reached when the account authenticates but the caller gave neither a non-empty password nor an
// account id to look one up with.
EngineError smtp_password_missing() { return error_new(code::invalid_configuration, "Mot de passe SMTP manquant."); }

}  // namespace

SmtpCapabilities parse_capabilities(const SmtpReply& ehlo) {
  SmtpCapabilities out;
  for (std::size_t i = 1; i < ehlo.lines.size(); ++i) {
    // The upper-cased copy must stay alive while parts views it; the sets store their own strings.
    const std::string line = ascii_upper(ehlo.lines[i]);
    const std::vector<std::string_view> parts = words(line);
    if (parts.empty()) continue;
    out.keywords.emplace(parts[0]);
    if (parts[0] == "AUTH") {
      for (std::size_t w = 1; w < parts.size(); ++w) out.mechanisms.emplace(parts[w]);
    } else if (parts[0] == "SIZE") {
      // Clears the value of an earlier SIZE line first, so a later line without a usable number
      // leaves no limit at all.
      out.maximum_size.reset();
      if (parts.size() > 1) {
        std::uint64_t size = 0;
        const char* first = parts[1].data();
        const char* last = first + parts[1].size();
        auto [end, error] = std::from_chars(first, last, size);
        // The whole word must be a number that fits 64 bits: "SIZE 1000" gives 1000, while "SIZE",
        // "SIZE 0", "SIZE 12x" and an overflowing number leave the maximum absent.
        if (error == std::errc() && end == last && size > 0) out.maximum_size = size;
      }
    }
  }
  return out;
}

Task<Result<SmtpTarget>> smtp_credentials(CredentialSources sources, std::optional<std::string> account_id,
                                          SmtpSettings settings, std::string imap_user_name,
                                          std::optional<std::string> password) {
  SmtpTarget target;
  target.host = std::string(trim_white_space(settings.host));
  target.port = settings.port;
  target.security = settings.security;
  // Leaving user_name absent is what makes smtp_connect skip the login.
  if (!settings.authenticate) co_return target;

  target.user_name = std::string(trim_white_space(settings.same_credentials ? imap_user_name : settings.username));
  // A given password wins over the stored ones, and the account id is then not looked at. An empty
  // one counts as not given.
  if (password && !password->empty()) {
    target.password = std::move(*password);
    co_return target;
  }
  if (!account_id) co_return smtp_password_missing();
  // The id comes from the page: only an existing account's items may be read for it.
  auto account = account_find(sources.accounts, *account_id);
  if (!account) co_return account.error();
  // Follows the same switch as the user name above, so the name and the password come from the
  // same pair of credentials.
  if (settings.same_credentials) {
    auto stored = co_await credentials_get(sources.cache, sources.store, account->id);
    if (!stored) co_return stored.error();
    target.password = **stored;
  } else {
    auto stored = co_await sources.store.keychain_password_get(smtp_keychain_user(account->id));
    if (!stored) co_return stored.error();
    target.password = std::move(*stored);
  }
  co_return target;
}

// Each network step has its own limits.step, so opening a session can take several times that long
// in total. The capabilities returned are those announced over TLS.
Task<Result<SmtpSession>> smtp_connect(SmtpTarget target, TlsContextPtr tls, SmtpLimits limits) {
  const std::string host(trim_white_space(target.host));
  // The host is also the name handed to the TLS setup below, so one that cannot serve as a server
  // name is refused before any connection.
  if (!runtime::is_tls_server_name(host)) co_return invalid_host_error();
  // SmtpConnection reads the TLS context in its constructor, so a null pointer has to stop here.
  if (!tls) co_return runtime::net_failure_error(runtime::NetFailure::tls);

  auto socket = co_await runtime::tcp_connect(host, target.port, limits.step);
  if (!socket) co_return runtime::net_failure_error(socket.error());
  SmtpConnection connection(std::move(*socket), std::move(tls), limits);

  bool upgraded = false;
  if (target.security == ConnectionSecurity::starttls) {
    auto greeting = co_await smtp_read_reply(connection, limits.step);
    if (!greeting) co_return greeting.error();
    if (greeting->code != 220) co_return with_reply(smtp_protocol_error(), *greeting);
    auto plain = co_await say_ehlo(connection);
    if (!plain) co_return plain.error();
    // Without the keyword the session ends; nothing continues in plain text. A server that
    // announces it and then refuses the command gets the same error code, with its reply attached.
    if (!plain->keywords.contains("STARTTLS")) co_return starttls_unavailable_error();
    auto answer = co_await smtp_command(connection, "STARTTLS");
    if (!answer) co_return answer.error();
    if (answer->code != 220) co_return with_reply(starttls_unavailable_error(), *answer);
    // Whatever the server sent after its 220 reached us in plain text, where anyone on the
    // way could have written it; it must never be read as if it came over TLS.
    if (connection.buffered() != 0) co_return smtp_protocol_error();
    upgraded = true;
  }

  {
    auto& stream = connection.tls_stream();
    auto prepared = runtime::prepare_tls_stream(stream, host);
    if (!prepared) co_return runtime::net_failure_error(prepared.error());
    auto shaken = co_await runtime::tls_handshake(stream, limits.step);
    if (!shaken) co_return runtime::net_failure_error(shaken.error());
    // Only after the handshake: the flag switches reads and writes to TLS, and the STARTTLS
    // exchange above needs it still off.
    connection.set_encrypted();
  }

  // With implicit TLS the greeting comes through the encrypted stream. After STARTTLS the server
  // does not greet again, so reading here would wait until the step limit.
  if (!upgraded) {
    auto greeting = co_await smtp_read_reply(connection, limits.step);
    if (!greeting) co_return greeting.error();
    if (greeting->code != 220) co_return with_reply(smtp_protocol_error(), *greeting);
  }
  // Asked again after STARTTLS because the first answer came in plain text and servers may
  // announce AUTH only once encrypted. The earlier list is not reused.
  auto capabilities = co_await say_ehlo(connection);
  if (!capabilities) co_return capabilities.error();

  std::optional<std::string> authentication;
  if (target.user_name) {
    const std::string password = target.password.value_or(std::string());
    auto logged_in = co_await log_in(connection, *capabilities, *target.user_name, password);
    if (!logged_in) co_return logged_in.error();
    authentication = std::move(*logged_in);
  }
  SmtpSession session{std::move(connection), std::move(*capabilities), std::move(authentication), upgraded};
  co_return session;
}

}  // namespace mervok::smtp
