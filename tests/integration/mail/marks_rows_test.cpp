// The mark, keyword and move rows on a real Engine against Dovecot: arguments as the page
// sends them, the answers it receives, and the cached list it reads next.

#include <gtest/gtest.h>

#include <future>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/fake_host.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "peers/test_peers.hpp"
#include "util/json_write.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

class MarkRowsOnPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    AccountConfig a;
    a.id = "acc-1";
    a.email = user.name + "@example.org";
    a.imap = ImapSettings{peers.imap().host, peers.imap().tls_port, ConnectionSecurity::tls, user.name};
    ASSERT_TRUE(accounts_write(dir.path() / "accounts.json", {a}));
    auto tls = runtime::TlsConfig::create(runtime::TlsTrust{{}, {peers.ca_file()}});
    ASSERT_TRUE(tls);
    auto keychain = std::make_shared<MemoryCredentialStore>();
    keychain->put(a.id, user.password);
    engine.emplace(engine_paths(dir.path()), keychain, *tls);
    host.emplace(rt, *engine);
  }
  void TearDown() override { engine->imap.sessions.clear(); }

  std::pair<bool, boost::json::value> call(std::string name, boost::json::object args) {
    args["accountId"] = "acc-1";
    args["folder"] = "INBOX";
    std::promise<CommandReply> replied;
    auto reply = replied.get_future();
    CommandCall c{std::move(name), std::move(args), "main", [&](CommandReply r) { replied.set_value(std::move(r)); }};
    EXPECT_TRUE(table->dispatch(*host, c));
    CommandReply r = reply.get();
    return {r.ok, testing::reply_json(r)};
  }

  const test::TestPeers& peers = test::test_peers();
  const test::PeerUser user = peers.claim_user();
  runtime::Runtime rt{runtime::Runtime::Options{2, 2}};
  util_test::TempDir dir;
  std::optional<Engine> engine;
  std::optional<testing::RuntimeHost> host;
  std::unique_ptr<CommandTable> table = command_table_build();
};

TEST_F(MarkRowsOnPeers, MarksLabelsAndMovesAsThePageAsks) {
  peers.load_maildir(user.name, "INBOX", 3, "plain");
  ASSERT_TRUE(call("mail_messages", {{"limit", 10}}).first);

  using Answer = std::pair<bool, boost::json::value>;
  EXPECT_EQ(call("mail_set_flags", {{"uids", {1}}, {"flag", {{"flagged", nullptr}}}, {"value", true}}),
            Answer(true, nullptr));
  EXPECT_EQ(call("mail_set_flag", {{"uid", 2}, {"flag", "seen"}, {"value", true}}), Answer(true, nullptr));
  EXPECT_EQ(call("mail_set_keyword", {{"uids", {1}}, {"keyword", "Projet-X"}, {"value", true}}), Answer(true, nullptr));
  const auto cached = call("mail_cached", {});
  ASSERT_TRUE(cached.first);
  for (const auto& m : cached.second.at("messages").as_array()) {
    const auto uid = m.at("uid").to_number<int>();
    EXPECT_EQ(m.at("flagged").as_bool(), uid == 1);
    EXPECT_FALSE(m.at("seen").as_bool());  // one message's mark waits for the next refresh
    if (uid == 1) {
      EXPECT_EQ(json_write_compact(m.at("keywords")), R"(["Projet-X"])");
    }
  }

  const auto moved = call("mail_move", {{"uids", {3, 1, 3}}, {"target", {{"role", "archive"}}}});
  ASSERT_TRUE(moved.first) << moved.second;
  EXPECT_EQ(json_write_compact(moved.second),
            R"({"moved":[1,3],"missing":[],"failed":[],"error":null,"pendingExpunge":false,)"
            R"("targetPath":"Archive","targetLabel":"Archives"})");
  const auto after = call("mail_cached", {});
  ASSERT_EQ(after.second.at("messages").as_array().size(), 1U);

  // Shapes the readers refuse reach the page as plain text, before anything runs.
  for (const auto& [name, args] :
       {std::pair<std::string, boost::json::object>{"mail_move", {{"uids", {2}}, {"target", "archive"}}},
        {"mail_move", {{"uids", {2}}, {"target", {{"role", "trash"}, {"path", "Trash"}}}}},
        {"mail_set_flags", {{"uids", {2}}, {"flag", "Seen"}, {"value", true}}},
        {"mail_set_flags", {{"uids", {2}}, {"flag", {{"seen", true}}}, {"value", true}}}}) {
    const auto refused = call(name, args);
    EXPECT_FALSE(refused.first) << name;
    EXPECT_TRUE(refused.second.is_string()) << refused.second;
  }
}

}  // namespace
}  // namespace mervok
