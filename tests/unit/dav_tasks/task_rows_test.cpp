// The task rows of the command table: the account, CalDAV switched off, and the checks made
// before any lock or request, read through the dispatcher.

#include <gtest/gtest.h>

#include "accounts/account_test_support.hpp"
#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/fake_host.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "util/json_write.hpp"

namespace mervok {
namespace {

using testing_support::TempDir;
using testing_support::write_text;

// A test writes the account file first, then calls reply_of, which builds the engine on first use
// and keeps it for later calls. Since members are destroyed in reverse order, the engine is gone
// before the keychain reference and the temporary directory it was built over.
class TaskRowsTest : public ::testing::Test {
 protected:
  // An engine already built is kept by reply_of, so a test that writes the file after a first call
  // must reset the engine before the next one.
  void account(bool caldav) {
    write_text(dir.path() / "accounts.json",
               std::string(R"([{"id":"acc-1","displayName":"Alice","email":"alice@example.org",)") +
                   R"("imap":{"host":"imap.example.org","port":993,"security":"tls","username":"alice"},)" +
                   R"("caldav":{"enabled":)" + (caldav ? "true" : "false") +
                   R"(,"baseUrl":"https://dav.example.org/"}}])");
  }

  // Runs one command through the whole dispatcher and returns its outcome and JSON as one string,
  // so a single comparison checks both. A refusal reads as "refused " followed by the error, a
  // success as "ok " followed by the result.
  std::string reply_of(std::string name, std::string_view args) {
    if (!engine) engine.emplace(engine_paths(dir.path()), keychain, nullptr);
    testing::FakeHost host;
    host.manage(&*engine);
    auto parsed = json_parse(args);
    EXPECT_TRUE(parsed);
    std::vector<CommandReply> replies;
    CommandCall call{std::move(name), *parsed, "main", [&](CommandReply r) { replies.push_back(std::move(r)); }};
    EXPECT_TRUE(table->dispatch(host, call));
    // The reply may only arrive while this loop runs, so replies is counted afterwards; exactly
    // one is expected, neither none nor a second.
    host.io.run();
    EXPECT_EQ(replies.size(), 1u);
    if (replies.empty()) return "";
    return (replies[0].ok ? "ok " : "refused ") + json_write_compact(testing::reply_json(replies[0]));
  }

  TempDir dir;
  std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
  std::optional<Engine> engine;
  std::unique_ptr<CommandTable> table = command_table_build();
};

constexpr std::string_view kEmpty = R"(ok {"lists":[],"tasks":[],"discovered":false,"syncedAt":null,"errors":[]})";

TEST_F(TaskRowsTest, WithoutCaldavTheCacheAnswersAndWritesAreRefused) {
  // No account file exists yet, so the account itself is unknown.
  EXPECT_EQ(reply_of("dav_tasks_cached", R"({"accountId":"acc-1"})"),
            R"(refused {"code":"not_found","message":"Compte introuvable."})");
  account(false);
  engine.reset();
  EXPECT_EQ(reply_of("dav_tasks_cached", R"({"accountId":"acc-1"})"), kEmpty);
  // With CalDAV off, even a forced sync answers the empty object rather than an error; only the
  // two writes below are refused.
  EXPECT_EQ(reply_of("dav_tasks_sync", R"({"accountId":"acc-1","force":true})"), kEmpty);
  const std::string off =
      R"(refused {"code":"invalid_configuration","message":"CalDAV n’est pas activé pour ce compte."})";
  EXPECT_EQ(reply_of("dav_task_save", R"({"accountId":"acc-1","task":{"listId":"l","title":"x"}})"), off);
  EXPECT_EQ(reply_of("dav_task_delete", R"({"accountId":"acc-1","listId":"l","resourceId":"r","etag":null})"), off);
  // None of the calls touched the keychain or left a cache directory behind, so the answers came
  // from the account settings alone.
  EXPECT_EQ(keychain->calls(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "dav-cache"));
}

TEST_F(TaskRowsTest, AnInvalidTaskIsRefusedBeforeTheServerIsAsked) {
  account(true);
  // With the password in place, a refusal below cannot be blamed on a missing one.
  ASSERT_TRUE(test_support::run_task(keychain->keychain_password_set("acc-1", "pw")).has_value());
  const std::string title(501, 'x');
  EXPECT_EQ(reply_of("dav_task_save", R"({"accountId":"acc-1","task":{"listId":"l","title":")" + title + R"("}})"),
            R"(refused {"code":"invalid_task","message":"Tâche invalide : un titre est nécessaire, et l’échéance doit )"
            R"(être une date valide."})");
  // The month and day lack their leading zeros, which is enough to refuse the date.
  EXPECT_EQ(reply_of("dav_task_save", R"({"accountId":"acc-1","task":{"listId":"l","title":"x","due":"2025-6-2"}})"),
            R"(refused {"code":"invalid_task","message":"Tâche invalide : un titre est nécessaire, et l’échéance doit )"
            R"(être une date valide."})");
  // A valid task goes on to the list, which the empty cache does not know.
  EXPECT_EQ(reply_of("dav_task_save", R"({"accountId":"acc-1","task":{"listId":"l","title":"x"}})"),
            R"(refused {"code":"not_found","message":"Liste de tâches introuvable."})");
  // Without listId the arguments do not convert at all, so the reply is a plain JSON string
  // instead of an object with a code. Finding the prefix at position 0 tests only the start of the
  // text.
  EXPECT_EQ(reply_of("dav_task_save", R"({"accountId":"acc-1","task":{"title":"x"}})")
                .rfind("refused \"invalid args `task` for command `dav_task_save`: ", 0),
            0u);
  // Without a keychain the password cannot be read: that error, and nothing else happens.
  engine.reset();
  // The next reply_of builds its engine from this now empty pointer.
  keychain.reset();
  EXPECT_EQ(
      reply_of("dav_tasks_sync", R"({"accountId":"acc-1","force":false})").rfind(R"(refused {"code":"keychain",)", 0),
      0u);
}

}  // namespace
}  // namespace mervok
