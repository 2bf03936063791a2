/*
 * Checks the paths derived from the data folder and the engine_status command, with a folder that
 * is absent and with one holding a damaged accounts file. An error met while loading accounts does
 * not stop the engine from being built; it is kept and comes back when the status is asked for.
 */
#include "commands/engine.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/command_table.hpp"
#include "fake_host.hpp"
#include "util/json_write.hpp"

namespace mervok {
namespace {

namespace fs = std::filesystem;

// The process id and test name keep parallel runs apart, and a leftover folder is removed first.
// The folder itself is not created, which is what lets a test check that building an engine leaves
// the disk untouched.
struct TempDir {
  TempDir() {
    path = fs::temp_directory_path() / ("mervok-engine-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
  }
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

TEST(EnginePaths, EverythingBesideAccountsJson) {
  EnginePaths p = engine_paths("/home/u/.local/share/fr.mervok.desktop");
  EXPECT_EQ(p.accounts, "/home/u/.local/share/fr.mervok.desktop/accounts.json");
  EXPECT_EQ(p.dav_dir, "/home/u/.local/share/fr.mervok.desktop/dav-cache");
  EXPECT_EQ(p.mail_cache_dir, "/home/u/.local/share/fr.mervok.desktop/mail-cache");
  EXPECT_EQ(p.drafts_dir, "/home/u/.local/share/fr.mervok.desktop/drafts");
  EXPECT_EQ(p.rules, "/home/u/.local/share/fr.mervok.desktop/rules.json");
  EXPECT_EQ(p.rules_state, "/home/u/.local/share/fr.mervok.desktop/rules-state.json");
  EXPECT_EQ(p.rules_history, "/home/u/.local/share/fr.mervok.desktop/rules-history.json");
  EXPECT_EQ(p.rules_runs, "/home/u/.local/share/fr.mervok.desktop/rules-runs.json");
}

// Accepts a null engine to reach the "state not managed" reply. No task is run, so the reply must
// come during dispatch; otherwise at(0) throws.
CommandReply engine_status_of(Engine* engine) {
  testing::FakeHost host;
  host.manage(engine);
  auto table = command_table_build();
  std::vector<CommandReply> replies;
  auto call = testing::call_of("engine_status", boost::json::object{}, replies);
  EXPECT_TRUE(table->dispatch(host, call));
  return replies.at(0);
}

TEST(EngineStatus, VersionThenAccountCount) {
  TempDir dir;
  Engine engine(engine_paths(dir.path), nullptr, nullptr);
  CommandReply reply = engine_status_of(&engine);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(json_write_compact(reply.value), R"({"version":"1.1.0","accounts":0})");
  EXPECT_FALSE(fs::exists(dir.path)) << "building the engine creates nothing";
  EXPECT_TRUE(engine.watch.watch_status->copy().empty());
  EXPECT_EQ(engine.watch.watch_retry_unit.copy(), std::chrono::seconds(60));
}

TEST(EngineStatus, RejectsWithTheKeptLoadError) {
  TempDir dir;
  fs::create_directories(dir.path);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the engine below loads it.
  std::ofstream(dir.path / "accounts.json") << "not json {";
  Engine engine(engine_paths(dir.path), nullptr, nullptr);
  CommandReply reply = engine_status_of(&engine);
  EXPECT_FALSE(reply.ok);
  ASSERT_TRUE(reply.value.is_object());
  EXPECT_EQ(reply.value.as_object().at("code"), "accounts_corrupt");
  EXPECT_EQ(engine_status_of(nullptr).value,
            "state not managed for field `engine` on command `engine_status`. You must call `.manage()` before using "
            "this command");
}

}  // namespace
}  // namespace mervok
