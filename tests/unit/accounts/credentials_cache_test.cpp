/*
 * Exercises the password cache that sits between the account code and the keychain, with an
 * in-memory keychain that counts its reads. credentials_get answers from the cache when it can and
 * otherwise reads the keychain and keeps what it found. An entry then lives until forget or put
 * changes it, whatever happens to the keychain item.
 */
#include "engine/accounts/credential_store.hpp"

#include <gtest/gtest.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "account_test_support.hpp"

namespace mervok {
namespace {

using testing_support::run_task;

TEST(CredentialsCache, ReadsTheKeychainOncePerAccountAndOnlyTheImapItem) {
  MemoryCredentialStore keychain;
  CredentialsCache cache;
  keychain.put("acc-1", "imap-pass");
  keychain.put("acc-2:smtp", "smtp-pass");

  // Both calls must hand out the same object, not just equal text, hence the pointer comparison;
  // one keychain read is the proof that the second was served from the cache.
  auto first = run_task(credentials_get(cache, keychain, "acc-1"));
  auto second = run_task(credentials_get(cache, keychain, "acc-1"));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(**first, "imap-pass");
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ(keychain.reads(), 1);

  // The SMTP item is never what an account's password is.
  auto smtp_only = run_task(credentials_get(cache, keychain, "acc-2"));
  ASSERT_FALSE(smtp_only);
  EXPECT_EQ(smtp_only.error(),
            error_new(code::credential_missing,
                      "Mot de passe introuvable dans le Trousseau : supprimez puis ajoutez de nouveau ce compte."));
  // A failed lookup must leave no entry behind.
  EXPECT_FALSE(run_task(cache.contains("acc-2")));
}

TEST(CredentialsCache, TwoFirstReadsAtOnceReadTheKeychainOnce) {
  using namespace boost::asio::experimental::awaitable_operators;
  MemoryCredentialStore keychain;
  // The reads overlap only if the first one suspends midway; otherwise it could finish and fill
  // the cache before the second starts.
  keychain.yield_on_read = true;
  CredentialsCache cache;
  keychain.put("acc-1", "imap-pass");
  // The coroutine reaches its captures through this temporary closure, which lives until the end
  // of the full expression, so run_task has to finish it within that expression.
  auto both = run_task([&]() -> boost::asio::awaitable<bool> {
    auto [a, b] = co_await (credentials_get(cache, keychain, "acc-1") && credentials_get(cache, keychain, "acc-1"));
    co_return (a && b && a->get() == b->get());
  }());
  EXPECT_TRUE(both);
  EXPECT_EQ(keychain.reads(), 1);
}

TEST(CredentialsCache, CachedPasswordOutlivesTheItemUntilForgotten) {
  MemoryCredentialStore keychain;
  CredentialsCache cache;
  keychain.put("acc-1", "imap-pass");
  ASSERT_TRUE(run_task(credentials_get(cache, keychain, "acc-1")));
  // Deletes only the keychain item; the next read still succeeds from the cache, and only after
  // forget does the loss show.
  ASSERT_TRUE(run_task(keychain.keychain_password_delete("acc-1")));
  EXPECT_TRUE(run_task(credentials_get(cache, keychain, "acc-1")));
  run_task(cache.forget("acc-1"));
  EXPECT_EQ(run_task(credentials_get(cache, keychain, "acc-1")).error().code, code::credential_missing);

  run_task(cache.put("acc-1", "new-pass"));
  EXPECT_EQ(**run_task(credentials_get(cache, keychain, "acc-1")), "new-pass");

  // A keychain that refuses is reported as `keychain`, distinct from `credential_missing` for an
  // absent item.
  keychain.refuse("acc-3");
  auto refused = run_task(credentials_get(cache, keychain, "acc-3"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), error_new(code::keychain, "Le Trousseau n’a pas pu enregistrer ou lire le mot de passe."));
}

}  // namespace
}  // namespace mervok
