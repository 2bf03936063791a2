// The watcher commands on a real Engine with real tasks against Dovecot: the reply of each
// command as the front end receives it.

#include <gtest/gtest.h>

#include <optional>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/fake_host.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "peers/test_peers.hpp"
#include "util/json_write.hpp"
#include "util/temp_dir.hpp"
#include "watch_test_support.hpp"

namespace mervok {
namespace {

using watch_test::kPatience;

// Drives the watcher commands through the command table and compares each reply as one string, so
// a renamed, reordered or differently filled field fails the test. The fixture claims a mail user,
// writes accounts.json and builds the Engine from it; call() then dispatches a command and blocks
// until its reply arrives. The test follows one life cycle: no rows, automatic watching, a
// reported message, then manual mode. start_engine has to come before call, because the optional
// engine is dereferenced there.
class WatchRowsOnPeersTest : public ::testing::Test {
 protected:
  // The Engine reads accounts.json once, as at start-up.
  void start_engine(const AccountList& accounts) {
    ASSERT_TRUE(accounts_write(dir.path() / "accounts.json", accounts));
    auto tls = runtime::TlsConfig::create(runtime::TlsTrust{{}, {peers.ca_file()}});
    ASSERT_TRUE(tls);
    auto keychain = std::make_shared<MemoryCredentialStore>();
    for (const AccountConfig& a : accounts) keychain->put(a.id, user.password);
    engine.emplace(engine_paths(dir.path()), keychain, *tls);
    engine->watch.notifier.set(notifier);
    // Watcher tasks run on the fixture's runtime. The spawner has to be in place before the first
    // mail_watch_configure, which starts them.
    engine->watch.watch_tasks.set_spawner([this](runtime::Task<void> t) { return rt.spawn(std::move(t)); });
  }

  // Gives "ok " or "refused " followed by the compact JSON, so a command that answers null gives
  // "ok null". The callback refers to the local promise, which stays alive because get() waits for
  // the reply.
  std::string call(std::string name, boost::json::value args) {
    testing::RuntimeHost host(rt, *engine);
    std::promise<CommandReply> replied;
    auto reply = replied.get_future();
    CommandCall c{std::move(name), std::move(args), "main", [&](CommandReply r) { replied.set_value(std::move(r)); }};
    EXPECT_TRUE(table->dispatch(host, c));
    CommandReply r = reply.get();
    return (r.ok ? "ok " : "refused ") + json_write_compact(r.value);
  }

  AccountConfig account_of(std::string id, std::string host, std::uint16_t port) const {
    AccountConfig a;
    a.id = std::move(id);
    a.display_name = user.name;
    a.email = user.name + "@example.org";
    a.imap = ImapSettings{std::move(host), port, ConnectionSecurity::tls, user.name};
    return a;
  }

  const test::TestPeers& peers = test::test_peers();
  const test::PeerUser user = peers.claim_user();
  std::shared_ptr<watch_test::RecordingNotifier> notifier = std::make_shared<watch_test::RecordingNotifier>();
  runtime::Runtime rt{runtime::Runtime::Options{2, 2}};
  util_test::TempDir dir;
  // After the runtime: the task handles it keeps go before the runtime's io_context does.
  std::optional<Engine> engine;
  std::unique_ptr<CommandTable> table = command_table_build();
};

TEST_F(WatchRowsOnPeersTest, ConfigureStartsTheWatchersTheStatusShowsThemAndManualStopsThem) {
  const test::ImapPeer& imap = peers.imap();
  start_engine(
      {account_of("acc-1", imap.host, imap.tls_port), account_of("acc-2", imap.no_idle.host, imap.no_idle.port)});
  EXPECT_EQ(call("mail_watch_status", boost::json::object{}), "ok []");

  ASSERT_EQ(call("mail_watch_configure", {{"mode", "auto"}}), "ok null");
  // The reply does not mean the watchers have connected; their methods reach the board later, from
  // their own tasks. The size is tested first so that at() is reached only when there are two
  // rows.
  ASSERT_TRUE(engine->watch.watch_status->wait_for(kPatience, [](const auto& s, auto) {
    return s.size() == 2 && s.at("acc-1").method == WatchMethod::idle && s.at("acc-2").method == WatchMethod::poll;
  }));
  EXPECT_EQ(call("mail_watch_status", boost::json::object{}),
            R"(ok [{"accountId":"acc-1","method":"idle","intervalSeconds":null,"idleSupported":true,)"
            R"("lastError":null,"lastChange":null},)"
            R"({"accountId":"acc-2","method":"poll","intervalSeconds":300,"idleSupported":false,)"
            R"("lastError":null,"lastChange":null}])");

  auto append = [&] {
    auto appended = test_support::run_task(
        rt,
        watch_test::append_to_inbox(engine->accounts.accounts.find("acc-1")->imap, user.password, engine->tls_config));
    EXPECT_TRUE(appended) << appended.error().message;
    return appended.has_value();
  };
  ASSERT_TRUE(watch_test::append_until_reported(*notifier, append));
  // acc-2 polls every 300 s, while the waits between appends add up to at most 10 x 3 s, so the
  // first report has to come from acc-1.
  EXPECT_EQ(notifier->calls().front(), "acc-1");

  ASSERT_EQ(call("mail_watch_configure", {{"mode", "manual"}}), "ok null");
  EXPECT_EQ(engine->watch.watch_tasks.size(), 0u);
  // Manual mode keeps a row for each account but drops what was learned: idleSupported is null
  // again, and so is lastChange although acc-1 has just reported.
  EXPECT_EQ(call("mail_watch_status", boost::json::object{}),
            R"(ok [{"accountId":"acc-1","method":"manual","intervalSeconds":null,"idleSupported":null,)"
            R"("lastError":null,"lastChange":null},)"
            R"({"accountId":"acc-2","method":"manual","intervalSeconds":null,"idleSupported":null,)"
            R"("lastError":null,"lastChange":null}])");
}

}  // namespace
}  // namespace mervok
