// The credential store and the account commands against a real gnome-keyring on a private
// session bus.

#include <libsecret/secret.h>
#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "account_test_support.hpp"
#include "engine/accounts/secret_service_store.hpp"
#include "peers/test_peers.hpp"
#include "run/run_task.hpp"
#include "runtime/runtime.hpp"
#include "util/app_identity.hpp"

namespace mervok {
namespace {

using test_support::run_task;
using testing_support::FakeImap;
using testing_support::TempDir;
using testing_support::TestMediator;

// Fixture members are rebuilt for each test, while the keyring behind them is shared, so a test
// deletes the entries it stored.
class KeychainTest : public ::testing::Test {
 protected:
  // Runs once, before the first fixture object is constructed and so before a store of this suite
  // exists.
  static void SetUpTestSuite() { test::use_keyring_bus(test::test_peers().keyring()); }

  // Test processes of this run share the keyring: every user name is our own.
  std::string user(std::string_view suffix) const {
    // The process id keeps parallel processes apart and the suffix keeps the tests of one process
    // apart: process 4242 with "nul" gives "acc-it-4242-nul".
    return "acc-it-" + std::to_string(::getpid()) + "-" + std::string(suffix);
  }

  // Declared before store, whose initialiser calls rt.blocking(); the reverse order of destruction
  // also lets the fixture's store go before its runtime.
  runtime::Runtime rt{runtime::Runtime::Options{2, 2}};
  std::shared_ptr<CredentialStore> store = make_secret_service_store(rt.blocking());
};

TEST_F(KeychainTest, StoresReplacesReadsAndDeletesUtf8Passwords) {
  const std::string id = user("roundtrip");
  ASSERT_TRUE(run_task(rt, store->keychain_password_set(id, "première clé 🔑 \"x\"")));
  ASSERT_TRUE(run_task(rt, store->keychain_password_set(id, "deuxième clé ✓")));
  // Stored under a user name derived from the id, so that the deletion of id further down can be
  // shown to leave this second entry alone.
  ASSERT_TRUE(run_task(rt, store->keychain_password_set(smtp_keychain_user(id), "smtp à part")));

  auto read = run_task(rt, store->keychain_password_get(id));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, "deuxième clé ✓");
  EXPECT_EQ(*run_task(rt, store->keychain_password_get(smtp_keychain_user(id))), "smtp à part");

  ASSERT_TRUE(run_task(rt, store->keychain_password_delete(id)));
  auto gone = run_task(rt, store->keychain_password_get(id));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().code, code::credential_missing);
  EXPECT_EQ(gone.error().message,
            "Mot de passe introuvable dans le Trousseau : supprimez puis ajoutez de nouveau ce compte.");
  // Deleting what is not there counts as done.
  EXPECT_TRUE(run_task(rt, store->keychain_password_delete(id)));
  EXPECT_TRUE(run_task(rt, store->keychain_password_get(smtp_keychain_user(id))));
  EXPECT_TRUE(run_task(rt, store->keychain_password_delete(smtp_keychain_user(id))));
}

TEST_F(KeychainTest, PasswordWithANulIsRefusedRatherThanCutShort) {
  const std::string id = user("nul");
  // The explicit length keeps what follows the NUL: "avant" is 5 bytes, the NUL 1 and "après" 6 in
  // UTF-8, 12 in all. Built from the bare literal, the string would end at "avant" and the case
  // would not be tested.
  auto refused = run_task(rt, store->keychain_password_set(id, std::string("avant\0après", 12)));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, code::keychain);
  // A shortened password must not have been stored either: "avant" would be found here instead of
  // credential_missing.
  EXPECT_EQ(run_task(rt, store->keychain_password_get(id)).error().code, code::credential_missing);
}

TEST_F(KeychainTest, ItemsCarryTheApplicationAsServiceAndTheAccountAsUser) {
  const std::string id = user("attributes");
  ASSERT_TRUE(run_task(rt, store->keychain_password_set(id, "visible")));

  // Another program looking for our items by their attributes alone finds it.
  SecretSchema any{};
  any.name = "org.freedesktop.Secret.Generic";
  // With this flag the lookup compares attributes and ignores the schema name stored with the
  // item.
  any.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
  any.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
  any.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
  const std::string service(kAppIdentifier);
  GError* error = nullptr;
  // The final nullptr ends the variadic list of attribute pairs. No match gives a null result with
  // error still null, which is why both are checked below.
  gchar* found =
      secret_password_lookup_sync(&any, nullptr, &error, "service", service.c_str(), "user", id.c_str(), nullptr);
  ASSERT_EQ(error, nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_STREQ(found, "visible");
  // The caller owns the returned string; secret_password_free clears the memory before releasing
  // it.
  secret_password_free(found);
  ASSERT_TRUE(run_task(rt, store->keychain_password_delete(id)));
}

TEST_F(KeychainTest, AccountAddAndRemoveKeepTheKeyringInStep) {
  TempDir dir;
  AccountStore accounts(dir.path() / "accounts.json");
  CredentialsCache cache;
  FakeImap imap;
  // The same user name and password that the account added below uses for IMAP.
  imap.passwords = {{"alice", "mot de passe IMAP"}};
  std::mutex rules_lock;
  TestMediator<FakeImap> mediator(imap, nullptr, nullptr,
                                  RulesStateFile{dir.path() / "rules-state.json", [&](const std::function<void()>& f) {
                                                   // Calls f in place with the lock held. The mutex is
                                                   // captured by reference and is therefore declared
                                                   // before the mediator, which it outlives.
                                                   std::lock_guard lock(rules_lock);
                                                   f();
                                                 }});
  AccountCommandContext ctx{accounts, *store, cache, mediator};

  NewAccount a;
  a.display_name = "Alice";
  a.email = "alice@example.org";
  a.imap = {"127.0.0.1", 993, ConnectionSecurity::tls, "alice"};
  a.smtp = SmtpSettings{"127.0.0.1", 587, ConnectionSecurity::starttls, true, false, "alice-smtp"};
  auto added = run_task(rt, account_add(ctx, a, std::string("mot de passe IMAP"), std::string("mot de passe SMTP")));
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(*run_task(rt, store->keychain_password_get(added->id)), "mot de passe IMAP");
  EXPECT_EQ(*run_task(rt, store->keychain_password_get(smtp_keychain_user(added->id))), "mot de passe SMTP");

  auto removed = run_task(rt, account_remove(ctx, added->id));
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  // Both entries must go with the account, the IMAP one under the plain id and the SMTP one under
  // its derived name.
  EXPECT_EQ(run_task(rt, store->keychain_password_get(added->id)).error().code, code::credential_missing);
  EXPECT_EQ(run_task(rt, store->keychain_password_get(smtp_keychain_user(added->id))).error().code,
            code::credential_missing);
}

}  // namespace
}  // namespace mervok
