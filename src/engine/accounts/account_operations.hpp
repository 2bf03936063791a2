#pragma once
// The bodies of the five account commands: the only code that changes accounts.json and the account
// passwords in the keychain.
//
// Each works on a snapshot of the list and saves through the optimistic accounts_save, so two
// changes that started from the same list never overwrite each other: the second one gets
// accounts_changed. Adding or changing an account first proves the IMAP login on a connection
// of its own; every change that affects connections then drops the account's kept session and
// restarts the mailbox watchers, so nothing keeps running with old settings or passwords.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "engine/accounts/account_mediator.hpp"
#include "engine/accounts/account_records.hpp"
#include "engine/accounts/account_store.hpp"
#include "engine/accounts/credential_store.hpp"
#include "util/error.hpp"

namespace mervok {

// Everything the commands touch, borrowed from the Engine for the length of one call. The
// subsystems above are reached only through the mediator.
struct AccountCommandContext {
  AccountStore& accounts;
  CredentialStore& credentials;
  CredentialsCache& credentials_cache;
  AccountMediator& mediator;
  // The wall clock new account ids are made from.
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

// True when the account keeps a separate SMTP password under "{id}:smtp".
bool needs_separate_smtp_password(const std::optional<SmtpSettings>& smtp);

// "acc-" + nanoseconds since the epoch (0 before it), moved on to the next number while the
// id is taken in `existing` or was already handed out by this process.
std::string account_id_new(std::chrono::system_clock::time_point now, const AccountList& existing);

// The record as stored: names and hosts trimmed, an empty display name replaced by the address.
AccountConfig account_record_from(std::string id, const NewAccount& submitted);

// Synchronous commands (short: a snapshot, at most one small file write).
Result<AccountList> accounts_list(const AccountCommandContext& ctx);
Result<AccountConfig> account_set_read_only(AccountCommandContext& ctx, const std::string& account_id, bool read_only);

// Asynchronous commands. An empty or absent password (also a null one for account_add) counts
// as not given; account_add then answers "Mot de passe manquant.".
boost::asio::awaitable<Result<AccountConfig>> account_add(AccountCommandContext& ctx, NewAccount account,
                                                          std::optional<std::string> password,
                                                          std::optional<std::string> smtp_password);
boost::asio::awaitable<Result<AccountConfig>> account_update(AccountCommandContext& ctx, std::string account_id,
                                                             NewAccount account, std::optional<std::string> password,
                                                             std::optional<std::string> smtp_password);
// True when both keychain items are gone, false when the keychain refused to delete one.
boost::asio::awaitable<Result<bool>> account_remove(AccountCommandContext& ctx, std::string account_id);

}  // namespace mervok
