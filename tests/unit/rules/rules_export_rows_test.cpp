// The export's save through the command table, with a fake save dialog: the file written where
// the user chose, nothing written on cancel, and the refusals before and after the dialog.

#include <gtest/gtest.h>

#include <fstream>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/fake_host.hpp"
#include "engine/accounts/account_store.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "engine/rules/rules_file.hpp"
#include "engine/rules/rules_store.hpp"
#include "util/json.hpp"
#include "util/json_write.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

// Sends commands by name with JSON arguments, as text, and gets back "ok" or "refused" followed by
// JSON. The fake host records the save dialogs asked for and answers them with save_choice.
class RulesExportRows : public ::testing::Test {
 protected:
  std::string reply(std::string name, std::string_view args) {
    return testing::reply_text(*table, host, std::move(name), args);
  }

  void SetUp() override {
    host.manage(&engine);
    Rule rule;
    rule.id = "r1";
    rule.name = "Factures 2024 / Été";
    rule.conditions = {Condition{ConditionField::subject, ConditionOperator::contains, "facture"}};
    rule.actions = {action::MarkRead{}};
    // A copy that keeps the action and the other fields; its condition on the account's own
    // address is what makes it personal.
    Rule mine = rule;
    mine.id = "r2";
    mine.name = "Copies";
    mine.conditions = {Condition{ConditionField::from, ConditionOperator::is, "moi@exemple.fr"}};
    // A fatal failure here keeps the test body from running on an engine without rules.
    ASSERT_TRUE(rules_save_all(engine.rules, {rule, mine}));
  }

  // The account whose address makes the second rule personal.
  static std::filesystem::path with_account(const std::filesystem::path& dir) {
    // Runs while the fixture's members are being initialized, so it is static and works from its
    // argument alone. It returns a value, which rules out the ASSERT macros.
    AccountConfig account;
    account.id = "acc-1";
    account.email = "moi@exemple.fr";
    account.imap = ImapSettings{"127.0.0.1", 993, ConnectionSecurity::tls, "moi"};
    EXPECT_TRUE(accounts_write(dir / "accounts.json", {account}));
    return dir;
  }

  // The order of these members matters: the engine's initializer needs the directory and writes
  // accounts.json into it before the engine is built. Destruction runs the other way, so the
  // engine is gone before the directory.
  util_test::TempDir temp;
  Engine engine{engine_paths(with_account(temp.path())), std::make_shared<MemoryCredentialStore>(), nullptr};
  testing::FakeHost host;
  std::unique_ptr<CommandTable> table = command_table_build();
};

TEST_F(RulesExportRows, WritesTheChosenPathCancelsAndRefuses) {
  const auto target = temp.path() / "out.json";
  util_test::put(target, "ancien");

  // Cancelled: null, the file untouched.
  EXPECT_EQ(reply("rules_export_save", R"({"ruleIds":["r1"],"excludePersonal":false})"), "ok null");
  ASSERT_EQ(host.save_requests.size(), 1u);
  EXPECT_EQ(host.save_requests[0].suggested_name, "regle-factures-2024-été.json");
  EXPECT_EQ(host.save_requests[0].filter_name, "Règles Mervok");
  EXPECT_EQ(host.save_requests[0].filter_pattern, "*.json");
  EXPECT_EQ(util_test::slurp(target), "ancien");

  host.save_choice = target;
  // The expected path goes through the JSON writer, so characters that need escaping match on any
  // platform.
  EXPECT_EQ(reply("rules_export_save", R"({"excludePersonal":true})"),
            "ok " + json_write_compact(boost::json::value(target.string())));
  // One rule is left after the exclusion, yet the general name is suggested because no ids were
  // given.
  EXPECT_EQ(host.save_requests.back().suggested_name, "regles-mervok.json");
  auto items = portable_rules_parse(util_test::slurp(target));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  EXPECT_EQ(items->at(0).label, "Factures 2024 / Été");

  // Nothing left once the personal rule is left out: refused before any dialog.
  const auto asked = host.save_requests.size();
  EXPECT_EQ(reply("rules_export_save", R"({"ruleIds":["r2"],"excludePersonal":true})"),
            R"(refused {"code":"invalid_configuration","message":"Aucune règle à exporter."})");
  EXPECT_EQ(host.save_requests.size(), asked);

  // An empty path is a choice that cannot be used, not a cancel, which would have answered null.
  host.save_choice = std::filesystem::path();
  EXPECT_EQ(reply("rules_export_save", R"({"excludePersonal":false})"),
            R"(refused {"code":"rules_export_failed","message":"Cet emplacement ne peut pas être utilisé."})");
  // The missing parent directory is not created; the write fails and the command reports it.
  host.save_choice = temp.path() / "absent" / "out.json";
  EXPECT_EQ(reply("rules_export_save", R"({"excludePersonal":false})"),
            R"(refused {"code":"rules_export_failed","message":"Le fichier n’a pas pu être enregistré à cet )"
            R"(emplacement."})");

  EXPECT_EQ(reply("rules_export_prepare", R"({"ruleIds":null})"),
            R"(ok {"count":2,"excluded":[],"personal":[{"name":"Copies","addresses":["moi@exemple.fr"]}]})");
  // excludePersonal is left out, so the arguments are refused. Eight characters cover "refused "
  // with its space, and the message after it is left open.
  EXPECT_EQ(reply("rules_export_save", R"({"ruleIds":["r1"]})").substr(0, 8), "refused ");
}

}  // namespace
}  // namespace mervok
