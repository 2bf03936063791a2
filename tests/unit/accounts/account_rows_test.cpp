// The account rows of the command table: argument reading and the answers that reach the front end.

#include <gtest/gtest.h>

#include "account_test_support.hpp"
#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/fake_host.hpp"
#include "util/file_key.hpp"
#include "util/json_write.hpp"

namespace mervok {
namespace {

using testing_support::TempDir;
using testing_support::write_text;

// Runs commands through the real table against an engine that works in a temporary folder.
// reply_of flattens each answer to one string, so a test can compare the outcome and the JSON
// together. The engine is kept between calls, which lets a later command see what an earlier one
// changed.
class AccountRowsTest : public ::testing::Test {
 protected:
  // The reply of one call, as the front end receives it.
  std::string reply_of(std::string name, std::string_view args) {
    // Built on the first call and not with the fixture, so a test can put accounts.json in place
    // before the engine exists.
    if (!engine) engine.emplace(engine_paths(dir.path()), keychain, nullptr);
    testing::FakeHost host;
    host.manage(&*engine);
    auto parsed = json_parse(args);
    EXPECT_TRUE(parsed);
    std::vector<CommandReply> replies;
    // The callback holds a reference to the local vector, so it must have run before this function
    // returns.
    CommandCall call{std::move(name), *parsed, "main", [&](CommandReply r) { replies.push_back(std::move(r)); }};
    EXPECT_TRUE(table->dispatch(host, call));
    // The reply is examined only after the host's pending work has run, because a command need not
    // answer during dispatch.
    host.io.run();
    // Collecting replies in a vector exposes a command that answers twice as well as one that
    // stays silent; the check below keeps the silent case from indexing an empty vector.
    EXPECT_EQ(replies.size(), 1u);
    if (replies.empty()) return "";
    return (replies[0].ok ? "ok " : "refused ") + json_write_compact(replies[0].value);
  }

  // Members are destroyed in reverse order, so the engine goes away before the credential store
  // and the folder it was given.
  TempDir dir;
  std::shared_ptr<MemoryCredentialStore> keychain = std::make_shared<MemoryCredentialStore>();
  std::optional<Engine> engine;
  std::unique_ptr<CommandTable> table = command_table_build();
};

// Carries no id, which is enough for account_add; account_update names its account through the
// separate accountId argument.
constexpr std::string_view kAccount =
    R"({"displayName":"Alice","email":"alice@example.org","imap":{"host":"imap.example.org","port":993,"security":"tls","username":"alice"}})";

TEST_F(AccountRowsTest, ArgumentsAreReadBeforeTheBodyRuns) {
  EXPECT_EQ(reply_of("accounts_list", "{}"), "ok []");
  // A null password passes argument reading and is refused by the command with a code and a
  // message. The next call leaves the key out and gets a plain string instead, because reading the
  // arguments already failed.
  EXPECT_EQ(reply_of("account_add", R"({"account":)" + std::string(kAccount) + R"(,"password":null})"),
            R"(refused {"code":"invalid_configuration","message":"Mot de passe manquant."})");
  EXPECT_EQ(reply_of("account_add", R"({"account":)" + std::string(kAccount) + "}"),
            "refused \"invalid args `password` for command `account_add`: command account_add missing required key "
            "password\"");
  // rfind with position 0 can match only at the start, so this compares the prefix and leaves the
  // JSON error detail after it open.
  EXPECT_EQ(reply_of("account_add", R"({"account":{"displayName":"A"},"password":"x"})")
                .rfind("refused \"invalid args `account` for command `account_add`: ", 0),
            0u);
  EXPECT_EQ(reply_of("account_set_read_only", R"({"accountId":"acc-1","readOnly":true})"),
            R"(refused {"code":"not_found","message":"Compte introuvable."})");
  EXPECT_EQ(reply_of("account_remove", R"({"accountId":"acc-1"})"),
            R"(refused {"code":"not_found","message":"Compte introuvable."})");
  // No password is given here, and the answer is still not_found: for an update the key may be
  // absent.
  EXPECT_EQ(reply_of("account_update", R"({"accountId":"acc-1","account":)" + std::string(kAccount) + "}"),
            R"(refused {"code":"not_found","message":"Compte introuvable."})");
  // None of the refusals above may touch the credential store, not even removal of an account that
  // does not exist.
  EXPECT_EQ(keychain->calls(), 0);
}

TEST_F(AccountRowsTest, ListAndReadOnlyAnswerCompactRecords) {
  write_text(dir.path() / "accounts.json",
             R"([{"id":"acc-1","displayName":"Alice","email":"alice@example.org","readOnly":true,
                 "imap":{"host":"imap.example.org","port":993,"security":"tls","username":"alice"}}])");
  // The file lacks smtp, signature and both DAV sections, yet the answer shows them with their
  // defaults, in the fixed key order.
  const std::string record =
      R"({"id":"acc-1","displayName":"Alice","email":"alice@example.org","imap":{"host":"imap.example.org","port":993,)"
      R"("security":"tls","username":"alice"},"readOnly":false,"smtp":null,"signature":{"enabled":false,"text":"",)"
      R"("insertOnNew":true,"insertOnReplies":true,"insertOnForwards":false,"graphic":null},"caldav":{"enabled":false,)"
      R"("baseUrl":""},"carddav":{"enabled":false,"baseUrl":""}})";
  EXPECT_EQ(reply_of("account_set_read_only", R"({"accountId":"acc-1","readOnly":false})"), "ok " + record);
  EXPECT_EQ(reply_of("accounts_list", "{}"), "ok [" + record + "]");
}

TEST_F(AccountRowsTest, RemoveDropsTheMailCacheButKeepsTheDavCache) {
  write_text(dir.path() / "accounts.json",
             R"([{"id":"acc-1","displayName":"Alice","email":"alice@example.org",
                 "imap":{"host":"imap.example.org","port":993,"security":"tls","username":"alice"}}])");
  const std::filesystem::path folder = dir.path() / "mail-cache" / account_file_key("acc-1", "d");
  // A file inside makes the folder non-empty, so removing the account has to delete the contents
  // too.
  write_text(folder / "0123456789abcdef.json", "{}");
  const std::filesystem::path other = dir.path() / "mail-cache" / account_file_key("acc-2", "d");
  write_text(other / "0123456789abcdef.json", "{}");
  const std::filesystem::path dav_cache = dir.path() / "dav-cache" / account_file_key("acc-1", "json");
  write_text(dav_cache, "{}");
  // The test fills the cache directly before any command runs, so it needs the engine now.
  // reply_of then finds it present and uses the same one, including its entries in memory.
  if (!engine) engine.emplace(engine_paths(dir.path()), keychain, nullptr);
  for (const char* account : {"acc-1", "acc-2"}) {
    engine->mail_cache.entry_get(account, "INBOX", [](mail::FolderCacheEntry& entry) { entry.cache.uid_validity = 1; });
  }

  EXPECT_EQ(reply_of("account_remove", R"({"accountId":"acc-1"})"), "ok true");
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(dav_cache));
  auto validity = [&](const char* account) {
    return engine->mail_cache.entry_get(account, "INBOX",
                                        [](mail::FolderCacheEntry& entry) { return entry.cache.uid_validity; });
  };
  // Deleting the folder is not enough: the entry held in memory must be gone as well, or the old
  // value 1 would come back here. The entry of acc-2 keeps its 1.
  EXPECT_EQ(validity("acc-1"), std::nullopt);
  EXPECT_EQ(validity("acc-2"), 1U);
  EXPECT_EQ(reply_of("accounts_list", "{}"), "ok []");
}

TEST_F(AccountRowsTest, UnreadableFileAnswersTheLoadError) {
  // An existing but empty file counts as damaged, whereas a missing one reads as an empty list.
  write_text(dir.path() / "accounts.json", "");
  const std::string error =
      R"(refused {"code":"accounts_corrupt","message":"Les réglages des comptes sont illisibles ou endommagés. )"
      R"(Le fichier a été préservé; aucune modification n’a été effectuée."})";
  EXPECT_EQ(reply_of("accounts_list", "{}"), error);
  EXPECT_EQ(reply_of("account_set_read_only", R"({"accountId":"acc-1","readOnly":false})"), error);
  // The arguments are complete, so the refusal comes from the load error and not from argument
  // reading.
  EXPECT_EQ(reply_of("account_add", R"({"account":)" + std::string(kAccount) + R"(,"password":"x"})"), error);
  EXPECT_EQ(reply_of("account_remove", R"({"accountId":"acc-1"})"), error);
}

}  // namespace
}  // namespace mervok
