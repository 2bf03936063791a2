#pragma once
// What the contacts and group operations borrow of the Engine, built in a temporary folder:
// one account whose CardDAV address is given, its password in a keychain in memory, and the
// DAV state with a cache the test can seed and read back.

#include <chrono>
#include <filesystem>
#include <string>

#include "engine/accounts/account_store.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "engine/dav/dav_cache.hpp"
#include "engine/dav/dav_command_context.hpp"
#include "util/temp_dir.hpp"  // tests/unit/util

namespace mervok::dav::testing {

class ContactsWorld {
 public:
  ContactsWorld() = default;

  AccountConfig add_account(std::string id, std::string user, std::string password, std::string carddav_base,
                            bool read_only = false) {
    AccountConfig a;
    a.id = std::move(id);
    a.email = user + "@example.org";
    a.imap = ImapSettings{"127.0.0.1", 993, ConnectionSecurity::tls, user};
    a.read_only = read_only;
    a.carddav = DavSettings{true, std::move(carddav_base)};
    auto list = accounts.snapshot();
    auto next = *list;
    next.push_back(a);
    (void)accounts.save(*list, next);
    keychain.put(a.id, std::move(password));
    return a;
  }

  void set_read_only(const std::string& id, bool read_only) {
    auto list = *accounts.snapshot();
    auto next = list;
    for (auto& a : next) {
      if (a.id == id) a.read_only = read_only;
    }
    (void)accounts.save(list, next);
  }

  DavCommandContext context(DavClientOptions client) {
    DavCommandContext ctx{accounts, credentials, &keychain, dav, std::move(client)};
    ctx.monotonic_now = [this] { return now; };
    return ctx;
  }

  DavCache cache(const std::string& account_id) const { return *dav_cache_load(dav.dav_dir, account_id); }
  void seed(const std::string& account_id, const DavCache& cache) {
    (void)dav_cache_save(dav.dav_dir, account_id, cache);
  }

  util_test::TempDir dir;
  AccountStore accounts{dir.path() / "accounts.json"};
  CredentialsCache credentials;
  MemoryCredentialStore keychain;
  DavState dav{dir.path() / "dav-cache"};
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
};

}  // namespace mervok::dav::testing
