#pragma once
// What the contacts and group commands borrow of the Engine: the accounts with their
// passwords, the DAV state, how clients are built and a monotonic clock. The command rows fill
// it from the Engine; tests shorten the clock and point the clients at loopback.

#include <chrono>
#include <functional>

#include "engine/accounts/account_store.hpp"
#include "engine/accounts/credential_store.hpp"
#include "engine/dav/dav_client.hpp"
#include "engine/dav/dav_state.hpp"

namespace mervok::dav {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct DavCommandContext {
  const AccountStore& accounts;
  CredentialsCache& credentials_cache;
  CredentialStore* credential_store;  // null: no password can be read (keychain error)
  DavState& dav;
  DavClientOptions client;
  MonotonicClock monotonic_now = [] { return std::chrono::steady_clock::now(); };
};

// The account's IMAP password, which the DAV servers take too.
Task<Result<std::string>> dav_account_password(DavCommandContext& ctx, const std::string& account_id);

}  // namespace mervok::dav
