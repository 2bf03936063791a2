// The account commands with their real neighbours: the login test against Dovecot and the
// passwords in gnome-keyring.

#include <unistd.h>

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "account_test_support.hpp"
#include "engine/accounts/secret_service_store.hpp"
#include "engine/imap/account_imap.hpp"
#include "peers/test_peers.hpp"
#include "run/run_task.hpp"
#include "runtime/runtime.hpp"
#include "runtime/tls_config.hpp"

namespace mervok {
namespace {

using test_support::run_task;
using testing_support::TempDir;

class AccountLoginTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::use_keyring_bus(test::test_peers().keyring()); }

  AccountLoginTest() {
    auto tls = runtime::TlsConfig::create(runtime::TlsTrust{{}, {peers.ca_file()}});
    EXPECT_TRUE(tls);
    if (tls) imap_hooks.emplace(slots, *tls);
  }

  AccountCommandContext& ctx() {
    if (!ctx_) {
      mediator_.emplace(*imap_hooks, nullptr, nullptr,
                        RulesStateFile{dir.path() / "rules-state.json", [this](const std::function<void()>& f) {
                                         std::lock_guard lock(rules_lock);
                                         f();
                                       }});
      ctx_.emplace(AccountCommandContext{accounts, *keyring, cache, *mediator_});
    }
    return *ctx_;
  }

  NewAccount account_of(const test::PeerUser& user, std::uint16_t port, ConnectionSecurity security) const {
    NewAccount a;
    a.display_name = user.name;
    a.email = user.name + "@example.org";
    a.imap = {peers.imap().host, port, security, user.name};
    return a;
  }

  const test::TestPeers& peers = test::test_peers();
  runtime::Runtime rt{runtime::Runtime::Options{2, 2}};
  std::shared_ptr<CredentialStore> keyring = make_secret_service_store(rt.blocking());
  TempDir dir;
  AccountStore accounts{dir.path() / "accounts.json"};
  CredentialsCache cache;
  imap::SessionSlots slots;
  std::optional<imap::ImapAccountHooksImpl> imap_hooks;
  std::mutex rules_lock;

 private:
  std::optional<testing_support::TestMediator<imap::ImapAccountHooksImpl>> mediator_;
  std::optional<AccountCommandContext> ctx_;
};

TEST_F(AccountLoginTest, WrongPasswordOnAddWritesNothing) {
  const test::PeerUser user = peers.claim_user();
  auto refused = run_task(rt, account_add(ctx(), account_of(user, peers.imap().tls_port, ConnectionSecurity::tls),
                                          user.password + "-faux", std::nullopt));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, code::auth_failed);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "accounts.json"));
  EXPECT_TRUE(accounts.snapshot()->empty());
}

TEST_F(AccountLoginTest, AddThenChangePortLogsInWithTheKeyringPassword) {
  const test::PeerUser user = peers.claim_user();
  auto added = run_task(rt, account_add(ctx(), account_of(user, peers.imap().tls_port, ConnectionSecurity::tls),
                                        user.password, std::nullopt));
  ASSERT_TRUE(added) << added.error().message;
  EXPECT_EQ(*run_task(rt, keyring->keychain_password_get(added->id)), user.password);

  // A new run: nothing cached, the password comes from the keyring.
  run_task(rt, [](CredentialsCache& c, std::string id) -> boost::asio::awaitable<bool> {
    co_await c.forget(id);
    co_return true;
  }(cache, added->id));
  auto updated = run_task(
      rt, account_update(ctx(), added->id, account_of(user, peers.imap().starttls_port, ConnectionSecurity::starttls),
                         std::nullopt, std::nullopt));
  ASSERT_TRUE(updated) << updated.error().message;
  EXPECT_EQ(updated->imap.port, peers.imap().starttls_port);

  auto removed = run_task(rt, account_remove(ctx(), added->id));
  ASSERT_TRUE(removed);
  EXPECT_TRUE(*removed);
  EXPECT_EQ(run_task(rt, keyring->keychain_password_get(added->id)).error().code, code::credential_missing);
}

}  // namespace
}  // namespace mervok
