// The folder rows on a real Engine against Dovecot: arguments as the page sends them (a parent
// null or left out), and the answers it receives.

#include <gtest/gtest.h>

#include <future>

#include <boost/json/parse.hpp>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/fake_host.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "peers/test_peers.hpp"
#include "util/json_write.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

// Runs each row through the command table, by name and with JSON arguments. The account id "acc-1"
// ties the parts together: it names the account in accounts.json, the password in the credential
// store and the accountId argument that call adds.
class FolderRowsOnPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    AccountConfig a;
    a.id = "acc-1";
    a.email = user.name + "@example.org";
    a.imap = ImapSettings{peers.imap().host, peers.imap().tls_port, ConnectionSecurity::tls, user.name};
    ASSERT_TRUE(accounts_write(dir.path() / "accounts.json", {a}));
    // The CA file of the test peers is passed as extra trust, since their TLS port is used for the
    // account.
    auto tls = runtime::TlsConfig::create(runtime::TlsTrust{{}, {peers.ca_file()}});
    ASSERT_TRUE(tls);
    auto keychain = std::make_shared<MemoryCredentialStore>();
    keychain->put(a.id, user.password);
    engine.emplace(engine_paths(dir.path()), keychain, *tls);
    host.emplace(rt, *engine);
  }
  // Drops the kept sessions before the fixture's members are destroyed, while the runtime and the
  // engine still exist.
  void TearDown() override { engine->imap.sessions.clear(); }

  // The answer as the page reads it: the JSON value, or the {code, message} object.
  std::string call(std::string name, boost::json::object args) {
    args["accountId"] = "acc-1";
    std::promise<CommandReply> replied;
    auto reply = replied.get_future();
    // The reply arrives through a callback that captures the local promise by reference, so call
    // must not return before reply.get() has it.
    CommandCall c{std::move(name), std::move(args), "main", [&](CommandReply r) { replied.set_value(std::move(r)); }};
    EXPECT_TRUE(table->dispatch(*host, c));
    CommandReply r = reply.get();
    return (r.ok ? "" : "error ") + json_write_compact(r.value);
  }

  // Only the keys a test reads.
  static std::string keys(const std::string& answer, std::initializer_list<const char*> wanted) {
    // Doubles as a success check: an answer prefixed with "error " is not JSON, so parse throws,
    // and at throws on an absent key. The kept keys come out in the order asked for, which the
    // expected strings follow.
    const boost::json::object o = boost::json::parse(answer).as_object();
    boost::json::object kept;
    for (const char* key : wanted) kept[key] = o.at(key);
    return json_write_compact(kept);
  }

  const test::TestPeers& peers = test::test_peers();
  const test::PeerUser user = peers.claim_user();
  // Declared before the engine and the host, so it is destroyed after them; the host is built on
  // both.
  runtime::Runtime rt{runtime::Runtime::Options{2, 2}};
  util_test::TempDir dir;
  std::optional<Engine> engine;
  std::optional<testing::RuntimeHost> host;
  std::unique_ptr<CommandTable> table = command_table_build();
};

// The steps build on each other: the child is created under the first folder, renamed, inspected,
// then deleted under its new path.
TEST_F(FolderRowsOnPeers, CreateRenameInspectAndDeleteAsThePageAsks) {
  EXPECT_EQ(
      keys(call("folder_create", {{"parent", nullptr}, {"name", "Factures"}}), {"path", "rulesUpdated", "warning"}),
      R"({"path":"Factures","rulesUpdated":0,"warning":null})");
  EXPECT_EQ(keys(call("folder_create", {{"parent", "Factures"}, {"name", "2024"}}), {"path"}),
            R"({"path":"Factures/2024"})");
  // Leaving parent out means the top level, as null does, and the name clashes with "Factures"
  // although the case differs.
  EXPECT_EQ(call("folder_create", {{"name", "factures"}}),
            R"(error {"code":"folder_exists","message":"Un dossier porte déjà ce nom à cet emplacement."})");
  EXPECT_EQ(keys(call("folder_rename", {{"path", "Factures/2024"}, {"name", "2025"}}), {"path"}),
            R"({"path":"Factures/2025"})");
  EXPECT_EQ(call("folder_details", {{"path", "Factures/2025"}}),
            R"({"path":"Factures/2025","label":"2025","messages":0,"subfolders":[],"rules":[],"blocked":null})");
  EXPECT_EQ(call("mail_folder_access", {{"folder", "Factures/2025"}}),
            R"({"readOnly":false,"supportsMove":true,"uidplus":true,"keywords":true,"customKeywords":true})");
  EXPECT_EQ(keys(call("folder_delete", {{"path", "Factures/2025"}, {"confirmedMessages", 0}}), {"path"}),
            R"({"path":null})");
}

}  // namespace
}  // namespace mervok
