/*
 * Names the keychain items and keeps passwords already read in memory. A lookup tries the map
 * first and asks the keychain only on a miss. Each cache operation awaits the same mutex, so they
 * run one after another.
 */
#include "engine/accounts/credential_store.hpp"

#include <fmt/format.h>

namespace mervok {

std::string smtp_keychain_user(std::string_view account_id) { return fmt::format("{}:smtp", account_id); }

EngineError credential_missing_error() {
  return error_new(
      code::credential_missing,
      fmt::format("Mot de passe introuvable {} : supprimez puis ajoutez de nouveau ce compte.", "dans le Trousseau"));
}

EngineError keychain_error() {
  return error_new(code::keychain, fmt::format("{} n’a pas pu enregistrer ou lire le mot de passe.", "Le Trousseau"));
}

boost::asio::awaitable<Result<CredentialsCache::Password>> CredentialsCache::get(CredentialStore& store,
                                                                                 std::string account_id) {
  auto guard = co_await mutex_.lock();
  if (auto it = entries_.find(account_id); it != entries_.end()) co_return it->second;
  // The lock stays held during this read, so a second request for the same account waits and then
  // finds the entry. A failure is not kept, and the next call asks again.
  Result<std::string> password = co_await store.keychain_password_get(account_id);
  if (!password) co_return password.error();
  auto shared = std::make_shared<const std::string>(std::move(*password));
  entries_[std::move(account_id)] = shared;
  co_return shared;
}

boost::asio::awaitable<void> CredentialsCache::put(std::string account_id, std::string password) {
  auto guard = co_await mutex_.lock();
  // Replaces the pointer, not the string: whoever already holds the old password keeps it
  // unchanged.
  entries_[std::move(account_id)] = std::make_shared<const std::string>(std::move(password));
}

boost::asio::awaitable<void> CredentialsCache::forget(std::string account_id) {
  auto guard = co_await mutex_.lock();
  entries_.erase(account_id);
}

boost::asio::awaitable<bool> CredentialsCache::contains(std::string account_id) {
  auto guard = co_await mutex_.lock();
  co_return entries_.contains(account_id);
}

}  // namespace mervok
