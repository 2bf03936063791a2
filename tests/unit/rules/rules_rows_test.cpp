// The rules rows of the command table: what the front end receives, argument failures
// included.

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/fake_host.hpp"
#include "engine/accounts/account_store.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "engine/rules/rule_model.hpp"
#include "util/journal.hpp"
#include "util/json.hpp"
#include "util/json_write.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

// Runs command-table rows against an Engine on a temporary folder and compares the exact reply
// text. The derived fixture reuses reply() and only changes which engine the host manages.
class RulesRowsTest : public ::testing::Test {
 protected:
  // "ok <json>" or "refused <json>", as the front end receives the reply.
  std::string reply(std::string name, std::string_view args) {
    return testing::reply_text(*table, host, std::move(name), args);
  }

  // Must be declared before engine, whose paths are built from it during construction.
  util_test::TempDir temp;
  Engine engine{engine_paths(temp.path()), nullptr, nullptr};
  testing::FakeHost host;
  std::unique_ptr<CommandTable> table = command_table_build();

  void SetUp() override { host.manage(&engine); }
};

// Leaves out accounts, stopAfter and activeSince, which the stored form must fill in. It is
// disabled, so activeSince stays null and the reply can be compared in full; an enabled rule would
// receive the current time.
constexpr std::string_view kRule =
    R"({"id":"r1","name":"Lu","enabled":false,"matchMode":"any",)"
    R"("conditions":[{"field":"from","operator":"is","value":"a@b.fr"}],"actions":[{"type":"markRead"}]})";

TEST_F(RulesRowsTest, SaveAnswersTheStoredListAndListReadsIt) {
  EXPECT_EQ(reply("rules_list", "{}"), "ok []");
  const std::string stored =
      R"([{"id":"r1","name":"Lu","enabled":false,"accounts":[],"matchMode":"any",)"
      R"("conditions":[{"field":"from","operator":"is","value":"a@b.fr"}],"actions":[{"type":"markRead"}],)"
      R"("stopAfter":false,"activeSince":null}])";
  EXPECT_EQ(reply("rules_save", R"({"rules":[)" + std::string(kRule) + "]}"), "ok " + stored);
  EXPECT_EQ(reply("rules_list", "{}"), "ok " + stored);
  // The reply is compact while the file is indented, so the expected list is parsed and written
  // again in the file's form before comparing.
  EXPECT_EQ(util_test::slurp(engine.rules.rules_path), rules_to_pretty_json(*rules_from_text(stored)));
}

TEST_F(RulesRowsTest, RefusalsComeAsArgumentTextsOrErrors) {
  // Arguments of the wrong shape are refused with a plain string that names the argument and the
  // command. Lists that parse but break a rule of the store are refused with an object holding a
  // code and a message.
  EXPECT_EQ(reply("rules_save", R"({"rules":[{"id":"r1"}]})"),
            R"(refused "invalid args `rules` for command `rules_save`: missing field `name`")");
  EXPECT_EQ(reply("rules_save", R"({"rules":{}})"),
            R"(refused "invalid args `rules` for command `rules_save`: invalid type: object, expected an array")");
  EXPECT_EQ(reply("rules_save", R"({"rules":[)" + std::string(kRule) + "," + std::string(kRule) + "]}"),
            R"(refused {"code":"invalid_configuration","message":"Deux règles portent le même identifiant."})");

  // An empty file counts as corrupt, not as an empty list.
  util_test::put(engine.rules.rules_path, "");
  const std::string corrupt = R"(refused {"code":"rules_corrupt","message":"Le fichier des règles est illisible. )"
                              R"(Il a été préservé ; aucune règle ne sera exécutée ni remplacée."})";
  EXPECT_EQ(reply("rules_list", "{}"), corrupt);
  // Even saving an empty list is refused while the stored file is unreadable, and the file keeps
  // its content.
  EXPECT_EQ(reply("rules_save", R"({"rules":[]})"), corrupt);
  EXPECT_EQ(util_test::slurp(engine.rules.rules_path), "");
}

TEST_F(RulesRowsTest, HistoryAndClear) {
  EXPECT_EQ(reply("rules_history", "{}"), "ok []");
  // Neither file exists before this call; clearing writes an empty array to both.
  EXPECT_EQ(reply("rules_history_clear", "{}"), "ok null");
  EXPECT_EQ(util_test::slurp(engine.rules.rules_history_path), "[]");
  EXPECT_EQ(util_test::slurp(engine.rules.rules_runs_path), "[]");
}

// An Engine over an accounts.json with one read-only account.
class RulesRowsAccounts : public RulesRowsTest {
 protected:
  // Called from the initializer of the engine member, so that accounts.json is on disk before the
  // Engine is built; it returns the folder to be passed on. The check is an EXPECT because ASSERT
  // macros need a function returning void.
  static std::filesystem::path with_accounts(const std::filesystem::path& dir) {
    AccountConfig account;
    account.id = "acc-1";
    account.email = "moi@exemple.fr";
    account.read_only = true;
    account.imap = ImapSettings{"127.0.0.1", 993, ConnectionSecurity::tls, "moi"};
    EXPECT_TRUE(accounts_write(dir / "accounts.json", {account}));
    return dir;
  }
  // Declared before the engine that uses it, for both the account file and the engine's own paths.
  util_test::TempDir own;
  Engine with{engine_paths(with_accounts(own.path())), std::make_shared<MemoryCredentialStore>(), nullptr};
  // Replaces the base version without calling it, so the commands act on this engine and not on
  // the inherited one.
  void SetUp() override { host.manage(&with); }
};

TEST_F(RulesRowsAccounts, ReadOnlyAccountsAreBlockedAndStatusShowsThePasses) {
  const std::string idle =
      R"({"checkedAt":null,"lastActivityAt":null,"scanned":0,"applied":0,"failed":0,"lastError":null})";
  EXPECT_EQ(reply("rules_status", "{}"),
            R"(ok [{"accountId":"acc-1","readOnly":true,"activeRules":0,"auto":)" + idle + R"(,"manual":null}])");
  // No rule is enabled yet, so the run has nothing to do and blocked stays null although the
  // account is read-only.
  EXPECT_EQ(reply("rules_run", R"({"accountId":"acc-1"})"),
            R"(ok {"scanned":0,"applied":0,"failed":0,"errors":[],"blocked":null})");
  std::string enabled(kRule);
  // The first "false" in the text is the value of "enabled", and 5 is its length.
  enabled.replace(enabled.find("false"), 5, "true");
  // Only the start of the reply is compared, since the rule is now enabled and its activeSince
  // depends on the clock.
  ASSERT_EQ(reply("rules_save", R"({"rules":[)" + enabled + "]}").substr(0, 3), "ok ");
  // With an enabled rule the read-only setting takes effect. The command still answers "ok": the
  // reason is carried in blocked, not raised as an error.
  EXPECT_EQ(reply("rules_run", R"({"accountId":"acc-1"})"),
            R"(ok {"scanned":0,"applied":0,"failed":0,"errors":[],"blocked":"Mode consultation activé sur ce )"
            R"(compte : rien n’est modifié sur le serveur. Pour autoriser les modifications : Réglages › Comptes › )"
            R"(Général."})");
  // Set just before the failing run, so the file read below receives that run's line.
  journal_set_path(own.path() / "mervok.log");
  EXPECT_EQ(reply("rules_run", R"({"accountId":"acc-9"})"),
            R"(refused {"code":"not_found","message":"Compte introuvable."})");
  const std::string journal = util_test::slurp(own.path() / "mervok.log");
  EXPECT_NE(journal.find(" warn [rules] compte acc-9 : exécution impossible (not_found) : Compte introuvable.\n"),
            std::string::npos)
      << journal;
  // The failed run leaves a status under the requested id, even though no such account exists.
  const auto statuses = with.rules.rules_status.copy();
  ASSERT_TRUE(statuses.contains("acc-9"));
  EXPECT_TRUE(statuses.at("acc-9").checked_at);
  EXPECT_EQ(statuses.at("acc-9").last_error, "Compte introuvable.");
  const std::string status = reply("rules_status", "{}");
  // The quote that ends the searched text shows that checkedAt now holds a string and is no longer
  // null as in the idle status.
  EXPECT_NE(status.find(R"("activeRules":1,"auto":{"checkedAt":")"), std::string::npos) << status;

  // A truncated rules file stops both commands. Only the beginning of the reply, up to the code,
  // is compared.
  util_test::put(with.rules.rules_path, "[");
  const std::string corrupt = R"(refused {"code":"rules_corrupt",)";
  EXPECT_EQ(reply("rules_run", R"({"accountId":"acc-1"})").substr(0, corrupt.size()), corrupt);
  EXPECT_EQ(reply("rules_status", "{}").substr(0, corrupt.size()), corrupt);
}

}  // namespace
}  // namespace mervok
