// The watcher command rows through the dispatcher: the mode argument, the statuses a rebuild
// leaves, and the answers that reach the front end. No task runs here: the spawner only
// counts what would have started.

#include <gtest/gtest.h>

#include <fstream>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "fake_host.hpp"
#include "util/json_write.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

class CountingNotifier final : public MailChangedNotifier {
 public:
  void mail_changed_notify(std::string) override {}
};

AccountConfig account_of(std::string id) {
  AccountConfig a;
  a.id = std::move(id);
  a.display_name = "Alice";
  a.email = "alice@example.org";
  a.imap = ImapSettings{"imap.example.org", 993, ConnectionSecurity::tls, "alice"};
  return a;
}

class WatchRowsTest : public ::testing::Test {
 protected:
  // An Engine over accounts.json with these accounts; `with_password` ones have a keychain item.
  void build(const std::vector<std::string>& ids, const std::vector<std::string>& with_password) {
    AccountList accounts;
    for (const auto& id : ids) accounts.push_back(account_of(id));
    ASSERT_TRUE(accounts_write(dir.path() / "accounts.json", accounts));
    for (const auto& id : with_password) keychain->put(id, "secret");
    engine.emplace(engine_paths(dir.path()), keychain, nullptr);
    engine->watch.notifier.set(std::make_shared<CountingNotifier>());
    engine->watch.watch_tasks.set_spawner([this](runtime::Task<void>) {
      ++spawned;
      return runtime::TaskHandle{};
    });
  }

  std::string reply_of(std::string name, std::string_view args) {
    testing::FakeHost host;
    host.manage(engine ? &*engine : nullptr);
    std::vector<CommandReply> replies;
    auto call = testing::call_of(std::move(name), *json_parse(args), replies);
    EXPECT_TRUE(table->dispatch(host, call));
    host.io.run();
    EXPECT_EQ(replies.size(), 1u);
    if (replies.empty()) return "";
    return (replies[0].ok ? "ok " : "refused ") + json_write_compact(replies[0].value);
  }

  util_test::TempDir dir;
  std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
  std::optional<Engine> engine;
  int spawned = 0;
  std::unique_ptr<CommandTable> table = command_table_build();
};

constexpr std::string_view kNulls =
    R"("intervalSeconds":null,"idleSupported":null,"lastError":null,"lastChange":null})";

TEST_F(WatchRowsTest, StatusIsEmptyUntilTheFirstRebuild) {
  build({"acc-1"}, {"acc-1"});
  EXPECT_EQ(reply_of("mail_watch_status", "{}"), "ok []");
  EXPECT_EQ(engine->watch.watch_mode.copy(), WatchMode::auto_);
}

TEST_F(WatchRowsTest, ManualModeGivesEveryReadableAccountAManualStatusAndNoTask) {
  build({"acc-2", "acc-10", "acc-3"}, {"acc-2", "acc-10"});
  EXPECT_EQ(reply_of("mail_watch_configure", R"({"mode":"manual"})"), "ok null");
  EXPECT_EQ(engine->watch.watch_mode.copy(), WatchMode::manual);
  EXPECT_EQ(spawned, 0);
  EXPECT_EQ(reply_of("mail_watch_status", "{}"),
            std::string("ok [") + R"({"accountId":"acc-10","method":"manual",)" + std::string(kNulls) + "," +
                R"({"accountId":"acc-2","method":"manual",)" + std::string(kNulls) + "]");
}

TEST_F(WatchRowsTest, OtherModesStartATaskPerReadableAccountShownAsConnecting) {
  build({"acc-2", "acc-3", "acc-1"}, {"acc-2", "acc-1"});
  EXPECT_EQ(reply_of("mail_watch_configure", R"({"mode":{"every15":null}})"), "ok null");
  EXPECT_EQ(engine->watch.watch_mode.copy(), WatchMode::every15);
  EXPECT_EQ(spawned, 2);
  EXPECT_EQ(reply_of("mail_watch_status", "{}"),
            std::string("ok [") + R"({"accountId":"acc-1","method":"connecting",)" + std::string(kNulls) + "," +
                R"({"accountId":"acc-2","method":"connecting",)" + std::string(kNulls) + "]");

  // A restart keeps the mode and starts the set again.
  EXPECT_EQ(reply_of("mail_watch_restart", "{}"), "ok null");
  EXPECT_EQ(spawned, 4);
  EXPECT_EQ(engine->watch.watch_mode.copy(), WatchMode::every15);
}

TEST_F(WatchRowsTest, AnUnknownModeIsTheShellsRefusalAndChangesNothing) {
  build({"acc-1"}, {"acc-1"});
  ASSERT_EQ(reply_of("mail_watch_configure", R"({"mode":"manual"})"), "ok null");
  for (std::string_view args : {R"({"mode":"hourly"})", R"({"mode":5})", R"({})", R"({"mode":{"auto":1}})"}) {
    EXPECT_TRUE(reply_of("mail_watch_configure", args)
                    .starts_with(R"(refused "invalid args `mode` for command `mail_watch_configure`: )"))
        << args;
  }
  EXPECT_EQ(engine->watch.watch_mode.copy(), WatchMode::manual);
  EXPECT_EQ(reply_of("mail_watch_status", "{}"),
            std::string("ok [") + R"({"accountId":"acc-1","method":"manual",)" + std::string(kNulls) + "]");
}

TEST_F(WatchRowsTest, AListThatFailedToLoadIsTheRebuildsErrorAndTheModeStaysChosen) {
  std::ofstream(dir.path() / "accounts.json") << "[{";
  engine.emplace(engine_paths(dir.path()), keychain, nullptr);
  engine->watch.notifier.set(std::make_shared<CountingNotifier>());
  engine->watch.watch_tasks.set_spawner([](runtime::Task<void>) { return runtime::TaskHandle{}; });
  const std::string refused = reply_of("mail_watch_configure", R"({"mode":"every5"})");
  EXPECT_TRUE(refused.starts_with(R"(refused {"code":"accounts_corrupt","message":)")) << refused;
  EXPECT_EQ(engine->watch.watch_mode.copy(), WatchMode::every5);
  EXPECT_EQ(reply_of("mail_watch_restart", "{}"), refused);
  EXPECT_EQ(reply_of("mail_watch_status", "{}"), "ok []");
}

TEST_F(WatchRowsTest, TheAccountRestartWaitsForTheNotifier) {
  build({"acc-1"}, {"acc-1"});
  ASSERT_EQ(reply_of("mail_watch_configure", R"({"mode":"manual"})"), "ok null");
  engine->watch.notifier.set(nullptr);
  EngineWatchers watchers(*engine);
  boost::asio::io_context io;
  boost::asio::co_spawn(io, watchers.restart_watchers(), boost::asio::detached);
  io.run();
  EXPECT_EQ(engine->watch.watch_status->copy().size(), 1u) << "without a notifier nothing is touched";

  engine->watch.notifier.set(std::make_shared<CountingNotifier>());
  keychain->refuse("acc-1");
  auto forget_then_restart = [&]() -> boost::asio::awaitable<void> {
    co_await engine->accounts.credentials_cache.forget("acc-1");
    co_await watchers.restart_watchers();
  };
  boost::asio::co_spawn(io, forget_then_restart(), boost::asio::detached);
  io.restart();
  io.run();
  EXPECT_TRUE(engine->watch.watch_status->copy().empty()) << "an account whose password cannot be read gets no status";
}

}  // namespace
}  // namespace mervok
