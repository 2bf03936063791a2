#pragma once
// What the Engine keeps for the accounts: the list with its file, the keychain and the
// passwords read from it so far.

#include <filesystem>
#include <memory>

#include "engine/accounts/account_store.hpp"
#include "engine/accounts/credential_store.hpp"

namespace mervok {

struct AccountsState {
  // Loads the file now; a load error is kept in `accounts` and returned by every read.
  AccountsState(const std::filesystem::path& path, std::shared_ptr<CredentialStore> store)
      : accounts_path(path), accounts(path), credential_store(std::move(store)) {}
  AccountsState(const AccountsState&) = delete;
  AccountsState& operator=(const AccountsState&) = delete;

  std::filesystem::path accounts_path;
  AccountStore accounts;
  std::shared_ptr<CredentialStore> credential_store;  // null only in tests that read no password
  CredentialsCache credentials_cache;
};

}  // namespace mervok
