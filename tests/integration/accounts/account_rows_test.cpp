// The account rows of the command table on a real Engine: Dovecot for the login, gnome-keyring
// for the passwords, the reply as the front end receives it.

#include <future>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "account_test_support.hpp"
#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/fake_host.hpp"
#include "engine/accounts/secret_service_store.hpp"
#include "peers/test_peers.hpp"
#include "runtime/runtime.hpp"
#include "runtime/tls_config.hpp"
#include "util/json_write.hpp"

namespace mervok {
namespace {

using testing_support::read_text;
using testing_support::TempDir;

class AccountRowsOnPeersTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::use_keyring_bus(test::test_peers().keyring()); }

  AccountRowsOnPeersTest() {
    auto tls = runtime::TlsConfig::create(runtime::TlsTrust{{}, {peers.ca_file()}});
    EXPECT_TRUE(tls);
    engine.emplace(engine_paths(dir.path()), make_secret_service_store(rt.blocking()), tls ? *tls : nullptr);
  }

  CommandReply call(std::string name, boost::json::value args) {
    testing::RuntimeHost host(rt, *engine);
    std::promise<CommandReply> replied;
    auto reply = replied.get_future();
    CommandCall c{std::move(name), std::move(args), "main", [&](CommandReply r) { replied.set_value(std::move(r)); }};
    EXPECT_TRUE(table->dispatch(host, c));
    return reply.get();
  }

  boost::json::object account_of(const test::PeerUser& user) const {
    return boost::json::object{
        {"displayName", ""},
        {"email", user.name + "@example.org"},
        {"imap",
         {{"host", peers.imap().host}, {"port", peers.imap().tls_port}, {"security", "tls"}, {"username", user.name}}}};
  }

  const test::TestPeers& peers = test::test_peers();
  runtime::Runtime rt{runtime::Runtime::Options{2, 2}};
  TempDir dir;
  std::optional<Engine> engine;
  std::unique_ptr<CommandTable> table = command_table_build();
};

TEST_F(AccountRowsOnPeersTest, AddListAndRemoveThroughTheCommandTable) {
  const test::PeerUser user = peers.claim_user();
  CommandReply wrong = call("account_add", {{"account", account_of(user)}, {"password", user.password + "x"}});
  ASSERT_FALSE(wrong.ok);
  EXPECT_EQ(wrong.value.as_object().at("code"), "auth_failed");

  CommandReply added = call("account_add", {{"account", account_of(user)}, {"password", user.password}});
  ASSERT_TRUE(added.ok) << json_write_compact(added.value);
  const std::string id(added.value.as_object().at("id").as_string());
  EXPECT_EQ(added.value.as_object().at("displayName").as_string(), user.name + "@example.org");

  CommandReply listed = call("accounts_list", boost::json::object{});
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(json_write_compact(listed.value), "[" + json_write_compact(added.value) + "]");
  EXPECT_EQ(read_text(dir.path() / "accounts.json").find(user.password), std::string::npos);

  CommandReply removed = call("account_remove", {{"accountId", id}});
  ASSERT_TRUE(removed.ok) << json_write_compact(removed.value);
  EXPECT_EQ(removed.value, true);
  EXPECT_EQ(json_write_compact(call("accounts_list", boost::json::object{}).value), "[]");
}

}  // namespace
}  // namespace mervok
