#pragma once
// Account passwords: kept in the system keychain, never in a file, and cached in memory.
//
// A keychain item is named by its user: the account id for the IMAP password (which DAV also
// uses), or the account id followed by ":smtp" for a separate SMTP password. Keychain calls
// block (they may even wait for the user to unlock the keyring), so implementations run them
// off the runtime's workers; callers simply co_await.

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "runtime/async_mutex.hpp"
#include "util/error.hpp"

namespace mervok {

// The keychain user holding the account's separate SMTP password.
std::string smtp_keychain_user(std::string_view account_id);

// credential_missing "Mot de passe introuvable dans le Trousseau : ...".
EngineError credential_missing_error();
// keychain "Le Trousseau n’a pas pu enregistrer ou lire le mot de passe.".
EngineError keychain_error();

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // Creates or replaces the item. Failure: keychain.
  virtual boost::asio::awaitable<Status> keychain_password_set(std::string user, std::string password) = 0;
  // Failure: credential_missing when there is no item, keychain for everything else.
  virtual boost::asio::awaitable<Result<std::string>> keychain_password_get(std::string user) = 0;
  // A missing item counts as deleted. Failure: keychain.
  virtual boost::asio::awaitable<Status> keychain_password_delete(std::string user) = 0;
};

// The IMAP passwords read so far, so that each account's keychain item is read once per run.
// Never holds ":smtp" passwords; never written to disk.
class CredentialsCache {
 public:
  using Password = std::shared_ptr<const std::string>;

  // The cached password, or the keychain's (then cached). The lock is held across the
  // keychain read, so several first reads of one account read the keychain once.
  boost::asio::awaitable<Result<Password>> get(CredentialStore& store, std::string account_id);
  // Replaces the entry: an account command has just stored a new password.
  boost::asio::awaitable<void> put(std::string account_id, std::string password);
  boost::asio::awaitable<void> forget(std::string account_id);
  // Whether an entry exists, for tests and diagnostics; never the password itself.
  boost::asio::awaitable<bool> contains(std::string account_id);

 private:
  runtime::AsyncMutex mutex_;
  std::map<std::string, Password, std::less<>> entries_;  // under mutex_
};

// The account's IMAP password, through the cache.
inline boost::asio::awaitable<Result<CredentialsCache::Password>> credentials_get(CredentialsCache& cache,
                                                                                  CredentialStore& store,
                                                                                  std::string account_id) {
  return cache.get(store, std::move(account_id));
}

}  // namespace mervok
