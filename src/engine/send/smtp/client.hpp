#pragma once
// Opening an SMTP session: implicit TLS from the first byte, or a mandatory STARTTLS upgrade
// before anything but EHLO is said; then PLAIN, else LOGIN, when the account authenticates.
// A session lives for one send or one test and is never pooled.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "engine/accounts/account_records.hpp"
#include "engine/accounts/account_store.hpp"
#include "engine/accounts/credential_store.hpp"
#include "engine/send/smtp/connection.hpp"

namespace mervok::smtp {

// Where to connect and as whom. The password never reaches an error, the journal or a file.
struct SmtpTarget {
  std::string host;  // trimmed
  std::uint16_t port = 0;
  ConnectionSecurity security = ConnectionSecurity::tls;
  std::optional<std::string> user_name;  // absent exactly when the account does not authenticate
  std::optional<std::string> password;   // present whenever the user name is
};

// What the last EHLO announced; keywords and mechanisms upper-cased (ASCII letters only).
struct SmtpCapabilities {
  std::set<std::string> keywords;
  std::set<std::string> mechanisms;
  std::optional<std::uint64_t> maximum_size;  // only a SIZE above 0

  friend bool operator==(const SmtpCapabilities&, const SmtpCapabilities&) = default;
};

struct SmtpSession {
  SmtpConnection connection;
  SmtpCapabilities capabilities;
  std::optional<std::string> authentication;  // "PLAIN" or "LOGIN"; absent without a login
  bool starttls = false;                      // upgraded by STARTTLS (false for implicit TLS)
};

// The capabilities of an EHLO reply: its first line skipped, then each line's first word a
// keyword; the words after AUTH mechanisms; SIZE's number the maximum size (a later line wins).
SmtpCapabilities parse_capabilities(const SmtpReply& ehlo);

// Where the passwords are read from.
struct CredentialSources {
  const AccountStore& accounts;
  CredentialsCache& cache;
  CredentialStore& store;
};

// The target for the settings. Without a given (non-empty) password it is read for the account:
// the account's IMAP password (through the cache) with shared credentials, else the keychain
// item "{id}:smtp". The id must name an existing account before any password is read for it
// (not_found), so a typed id never reaches another item of the keychain. Failures:
// invalid_configuration "Mot de passe SMTP manquant.", not_found, credential_missing, keychain.
Task<Result<SmtpTarget>> smtp_credentials(CredentialSources sources, std::optional<std::string> account_id,
                                          SmtpSettings settings, std::string imap_user_name,
                                          std::optional<std::string> password);

// Connection, TLS or STARTTLS, greeting, EHLO and login. Failures: invalid_configuration
// "Adresse du serveur SMTP invalide." (before any connection), network, timeout, tls,
// tls_certificate, starttls_unavailable, authentication_unsupported, auth_failed, protocol.
Task<Result<SmtpSession>> smtp_connect(SmtpTarget target, TlsContextPtr tls, SmtpLimits limits = {});

}  // namespace mervok::smtp
