#include "engine/accounts/account_operations.hpp"

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "engine/accounts/account_validation.hpp"
#include "util/text.hpp"

namespace mervok {
namespace {

EngineError password_missing() { return error_new(code::invalid_configuration, "Mot de passe manquant."); }
EngineError smtp_password_missing() { return error_new(code::invalid_configuration, "Mot de passe SMTP manquant."); }

// An empty password is no password: the form sends "" for an untouched field.
std::optional<std::string> given(std::optional<std::string> password) {
  if (password && password->empty()) return std::nullopt;
  return password;
}

std::string trimmed(std::string_view text) { return std::string(trim_white_space(text)); }

bool contains_id(const AccountList& accounts, std::string_view id) {
  return std::any_of(accounts.begin(), accounts.end(), [&](const AccountConfig& a) { return a.id == id; });
}

}  // namespace

bool needs_separate_smtp_password(const std::optional<SmtpSettings>& smtp) {
  return smtp && smtp->authenticate && !smtp->same_credentials;
}

std::string account_id_new(std::chrono::system_clock::time_point now, const AccountList& existing) {
  // Two adds in the same clock tick, or a clock set back, must not share an id: the second
  // would overwrite the first one's keychain item and then delete it when its save fails.
  static std::mutex issued_mutex;
  static std::optional<std::uint64_t> last_issued;

  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
  std::uint64_t n = since_epoch < 0 ? 0 : static_cast<std::uint64_t>(since_epoch);
  std::lock_guard lock(issued_mutex);
  if (last_issued && n <= *last_issued) n = *last_issued + 1;
  while (contains_id(existing, "acc-" + std::to_string(n))) ++n;
  last_issued = n;
  return "acc-" + std::to_string(n);
}

AccountConfig account_record_from(std::string id, const NewAccount& submitted) {
  AccountConfig a;
  a.id = std::move(id);
  a.email = trimmed(submitted.email);
  a.display_name = trimmed(submitted.display_name);
  if (a.display_name.empty()) a.display_name = a.email;
  a.imap = submitted.imap;
  a.imap.host = trimmed(submitted.imap.host);
  a.imap.username = trimmed(submitted.imap.username);
  a.read_only = submitted.read_only;
  if (submitted.smtp) {
    a.smtp = *submitted.smtp;
    a.smtp->host = trimmed(submitted.smtp->host);
    a.smtp->username = trimmed(submitted.smtp->username);
  }
  a.signature = submitted.signature;
  a.caldav = submitted.caldav;
  a.carddav = submitted.carddav;
  return a;
}

Result<AccountList> accounts_list(const AccountCommandContext& ctx) { return accounts_snapshot(ctx.accounts); }

Result<AccountConfig> account_set_read_only(AccountCommandContext& ctx, const std::string& account_id, bool read_only) {
  auto snapshot = accounts_snapshot(ctx.accounts);
  if (!snapshot) return snapshot.error();
  AccountList next = *snapshot;
  auto it = std::find_if(next.begin(), next.end(), [&](const AccountConfig& a) { return a.id == account_id; });
  if (it == next.end()) return error_not_found("Compte");
  const bool was_read_only = it->read_only;
  it->read_only = read_only;
  AccountConfig changed = *it;
  if (auto saved = accounts_save(ctx.accounts, *snapshot, std::move(next)); !saved) return saved.error();
  if (was_read_only && !read_only) ctx.mediator.account_writable(account_id);
  return changed;
}

boost::asio::awaitable<Result<AccountConfig>> account_add(AccountCommandContext& ctx, NewAccount account,
                                                          std::optional<std::string> password_arg,
                                                          std::optional<std::string> smtp_password_arg) {
  auto snapshot = accounts_snapshot(ctx.accounts);
  if (!snapshot) co_return snapshot.error();
  if (auto valid = account_validate(account); !valid) co_return valid.error();
  const std::optional<std::string> password = given(std::move(password_arg));
  if (!password) co_return password_missing();
  if (auto login = co_await ctx.mediator.test_imap_login(account.imap, *password); !login) co_return login.error();

  const bool separate_smtp = needs_separate_smtp_password(account.smtp);
  const std::optional<std::string> smtp_password = given(std::move(smtp_password_arg));
  if (separate_smtp && !smtp_password) co_return smtp_password_missing();

  AccountConfig record = account_record_from(account_id_new(ctx.now(), *snapshot), account);
  const std::string smtp_user = smtp_keychain_user(record.id);

  // The file first, the keychain after: a crash in between leaves an account whose password
  // is missing, which the user sees and mends, never a password that no account names.
  AccountList next = *snapshot;
  next.push_back(record);
  if (auto saved = accounts_save(ctx.accounts, *snapshot, next); !saved) co_return saved.error();
  if (auto stored = co_await ctx.credentials.keychain_password_set(record.id, *password); !stored) {
    (void)accounts_save(ctx.accounts, next, *snapshot);
    co_return stored.error();
  }
  if (separate_smtp) {
    if (auto stored = co_await ctx.credentials.keychain_password_set(smtp_user, *smtp_password); !stored) {
      (void)co_await ctx.credentials.keychain_password_delete(record.id);
      (void)accounts_save(ctx.accounts, next, *snapshot);
      co_return stored.error();
    }
  }

  // Saved and cached before the watchers are rebuilt, so the new account's watcher finds both.
  co_await ctx.credentials_cache.put(record.id, *password);
  co_await ctx.mediator.account_changed(record.id);
  co_return record;
}

boost::asio::awaitable<Result<AccountConfig>> account_update(AccountCommandContext& ctx, std::string account_id,
                                                             NewAccount account,
                                                             std::optional<std::string> password_arg,
                                                             std::optional<std::string> smtp_password_arg) {
  if (auto valid = account_validate(account); !valid) co_return valid.error();
  // The snapshot is taken before the login test, which may take a minute: a change saved by
  // another command meanwhile then makes our save fail with accounts_changed instead of being
  // overwritten with the list as it was before it.
  auto snapshot = accounts_snapshot(ctx.accounts);
  if (!snapshot) co_return snapshot.error();
  auto old_it =
      std::find_if(snapshot->begin(), snapshot->end(), [&](const AccountConfig& a) { return a.id == account_id; });
  if (old_it == snapshot->end()) co_return error_not_found("Compte");
  const AccountConfig old = *old_it;

  const std::optional<std::string> password = given(std::move(password_arg));
  const std::optional<std::string> smtp_password = given(std::move(smtp_password_arg));

  ImapSettings imap = account.imap;
  imap.host = trimmed(imap.host);
  imap.username = trimmed(imap.username);
  const bool connection_changed = imap.host != old.imap.host || imap.port != old.imap.port ||
                                  imap.security != old.imap.security || imap.username != old.imap.username;

  if (connection_changed || password) {
    std::string login_password;
    if (password) {
      login_password = *password;
    } else {
      auto cached = co_await credentials_get(ctx.credentials_cache, ctx.credentials, account_id);
      if (!cached) co_return cached.error();
      login_password = **cached;
    }
    if (auto login = co_await ctx.mediator.test_imap_login(imap, login_password); !login) co_return login.error();
  }

  const bool separate_smtp = needs_separate_smtp_password(account.smtp);
  const std::string smtp_user = smtp_keychain_user(account_id);
  if (separate_smtp && !smtp_password) {
    // Only whether an item exists matters; its value is not kept.
    if (auto present = co_await ctx.credentials.keychain_password_get(smtp_user); !present) {
      co_return smtp_password_missing();
    }
  }

  AccountConfig record = account_record_from(account_id, account);
  AccountList next = *snapshot;
  for (AccountConfig& a : next) {
    if (a.id == account_id) a = record;
  }
  if (auto saved = accounts_save(ctx.accounts, *snapshot, std::move(next)); !saved) co_return saved.error();
  if (old.read_only && !record.read_only) ctx.mediator.account_writable(account_id);

  // From here on the new settings are saved: whatever the keychain answers, the kept session
  // and the watchers must not go on with the old ones.
  std::optional<EngineError> keychain_failure;
  if (password) {
    if (auto stored = co_await ctx.credentials.keychain_password_set(account_id, *password); !stored) {
      keychain_failure = stored.error();
    } else {
      co_await ctx.credentials_cache.put(account_id, *password);
    }
  }
  if (!keychain_failure) {
    if (!separate_smtp) {
      (void)co_await ctx.credentials.keychain_password_delete(smtp_user);
    } else if (smtp_password) {
      if (auto stored = co_await ctx.credentials.keychain_password_set(smtp_user, *smtp_password); !stored) {
        keychain_failure = stored.error();
      }
    }
  }

  co_await ctx.mediator.account_disconnect(account_id);
  co_await ctx.mediator.account_changed(account_id);
  if (keychain_failure) co_return *keychain_failure;
  co_return record;
}

boost::asio::awaitable<Result<bool>> account_remove(AccountCommandContext& ctx, std::string account_id) {
  auto snapshot = accounts_snapshot(ctx.accounts);
  if (!snapshot) co_return snapshot.error();
  if (!contains_id(*snapshot, account_id)) co_return error_not_found("Compte");

  co_await ctx.mediator.account_disconnect(account_id);

  // The keychain first, the file after: a crash in between leaves an account whose password
  // is missing, never a password that no account names. The passwords are read first so that
  // a save that fails can put them back.
  const std::string smtp_user = smtp_keychain_user(account_id);
  auto imap_password = co_await ctx.credentials.keychain_password_get(account_id);
  auto smtp_password = co_await ctx.credentials.keychain_password_get(smtp_user);
  const bool imap_deleted = static_cast<bool>(co_await ctx.credentials.keychain_password_delete(account_id));
  const bool smtp_deleted = static_cast<bool>(co_await ctx.credentials.keychain_password_delete(smtp_user));

  AccountList next;
  std::copy_if(snapshot->begin(), snapshot->end(), std::back_inserter(next),
               [&](const AccountConfig& a) { return a.id != account_id; });
  if (auto saved = accounts_save(ctx.accounts, *snapshot, std::move(next)); !saved) {
    if (imap_password && imap_deleted) (void)co_await ctx.credentials.keychain_password_set(account_id, *imap_password);
    if (smtp_password && smtp_deleted) (void)co_await ctx.credentials.keychain_password_set(smtp_user, *smtp_password);
    co_return saved.error();
  }

  // The cached password goes before the subsystems are told, so the watchers rebuilt by the
  // mediator cannot find it.
  co_await ctx.credentials_cache.forget(account_id);
  co_await ctx.mediator.account_removed(account_id);
  co_return (imap_deleted && smtp_deleted);
}

}  // namespace mervok
