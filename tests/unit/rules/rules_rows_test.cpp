// The rules rows of the command table: what the front end receives, argument failures
// included.

#include <gtest/gtest.h>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/fake_host.hpp"
#include "engine/rules/rule_model.hpp"
#include "util/json.hpp"
#include "util/json_write.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

class RulesRowsTest : public ::testing::Test {
 protected:
  // "ok <json>" or "refused <json>", as the front end receives the reply.
  std::string reply(std::string name, std::string_view args) {
    std::vector<CommandReply> replies;
    CommandCall call = testing::call_of(std::move(name), *json_parse(args), replies);
    EXPECT_TRUE(table->dispatch(host, call));
    host.io.restart();
    host.io.run();
    if (replies.empty()) return "no reply";
    return (replies[0].ok ? "ok " : "refused ") + json_write_compact(replies[0].value);
  }

  util_test::TempDir temp;
  Engine engine{engine_paths(temp.path()), nullptr, nullptr};
  testing::FakeHost host;
  std::unique_ptr<CommandTable> table = command_table_build();

  void SetUp() override { host.manage(&engine); }
};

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
  EXPECT_EQ(util_test::slurp(engine.rules.rules_path), rules_to_pretty_json(*rules_from_text(stored)));
}

TEST_F(RulesRowsTest, RefusalsComeAsArgumentTextsOrErrors) {
  EXPECT_EQ(reply("rules_save", R"({"rules":[{"id":"r1"}]})"),
            R"(refused "invalid args `rules` for command `rules_save`: missing field `name`")");
  EXPECT_EQ(reply("rules_save", R"({"rules":{}})"),
            R"(refused "invalid args `rules` for command `rules_save`: invalid type: object, expected an array")");
  EXPECT_EQ(reply("rules_save", R"({"rules":[)" + std::string(kRule) + "," + std::string(kRule) + "]}"),
            R"(refused {"code":"invalid_configuration","message":"Deux règles portent le même identifiant."})");

  util_test::put(engine.rules.rules_path, "");
  const std::string corrupt = R"(refused {"code":"rules_corrupt","message":"Le fichier des règles est illisible. )"
                              R"(Il a été préservé ; aucune règle ne sera exécutée ni remplacée."})";
  EXPECT_EQ(reply("rules_list", "{}"), corrupt);
  EXPECT_EQ(reply("rules_save", R"({"rules":[]})"), corrupt);
  EXPECT_EQ(util_test::slurp(engine.rules.rules_path), "");
}

}  // namespace
}  // namespace mervok
