/*
 * Pins the JSON form of rules in both directions: text or an already parsed value goes in, rules
 * or a complaint come out, and the writers give a compact text, an indented text or a value. Round
 * trips compare the results of these forms with one another, so a key added to a rule has to reach
 * the readers and the writers alike. The closing test covers two lookups on rules, by account and
 * by name.
 */
#include "engine/rules/rule_model.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mervok {
namespace {

// Leaves out the keys that have defaults: accounts, stopAfter, activeSince and the condition's
// value.
const char* const kMinimal =
    R"([{"id":"r1","name":"Factures","enabled":true,"matchMode":"all",)"
    R"("conditions":[{"field":"subject","operator":"contains"}],"actions":[{"type":"markRead"}]}])";

TEST(RuleReader, DefaultsAndWritesEveryKeyBack) {
  auto rules = rules_from_text(kMinimal);
  ASSERT_TRUE(rules) << rules_complaint(rules.error());
  ASSERT_EQ(rules->size(), 1u);
  const Rule& r = rules->front();
  EXPECT_TRUE(r.accounts.empty());
  EXPECT_FALSE(r.stop_after);
  EXPECT_FALSE(r.active_since);
  EXPECT_EQ(r.conditions.at(0).value, "");
  // The writer spells the defaults out in a fixed key order, so text that was read in short form
  // comes back longer.
  EXPECT_EQ(rules_to_json(*rules), R"([{"id":"r1","name":"Factures","enabled":true,"accounts":[],"matchMode":"all",)"
                                   R"("conditions":[{"field":"subject","operator":"contains","value":""}],)"
                                   R"("actions":[{"type":"markRead"}],"stopAfter":false,"activeSince":null}])");
}

TEST(RuleReader, EveryActionAndFieldSurvivesBothForms) {
  // Already in the writer's own key order and spacing, which is what allows the byte for byte
  // comparison below. The accented folder has to come back unescaped, and the date keeps its
  // "+00:00" as written.
  const std::string text =
      R"([{"id":"a|b","name":"Tout","enabled":false,"accounts":["acc-1","acc-2"],"matchMode":"any",)"
      R"("conditions":[{"field":"from","operator":"is","value":"x@y.fr"},)"
      R"({"field":"hasAttachments","operator":"isNotEmpty","value":""},)"
      R"({"field":"size","operator":"greater","value":"10"},{"field":"date","operator":"before","value":"2026-01-02"}],)"
      R"("actions":[{"type":"moveTo","folder":"INBOX/Fé"},{"type":"archive"},{"type":"trash"},{"type":"markRead"},)"
      R"({"type":"markUnread"},{"type":"addFlag"},{"type":"removeFlag"},{"type":"markImportant"},)"
      R"({"type":"removeImportant"},{"type":"autoReply","text":"t"},{"type":"autoForward","to":"z@y.fr"}],)"
      R"("stopAfter":true,"activeSince":"2026-03-01T10:00:00+00:00"}])";
  auto rules = rules_from_text(text);
  ASSERT_TRUE(rules) << rules_complaint(rules.error());
  EXPECT_EQ(rules_to_json(*rules), text);
  auto again = rules_from_text(rules_to_pretty_json(*rules));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *rules);
  auto from_value = rules_from_value(rules_to_value(*rules));
  ASSERT_TRUE(from_value);
  EXPECT_EQ(*from_value, *rules);
}

// An unknown key may even be repeated. The archive action gets two folder keys, one before its
// type, and both are ignored, while moveTo refuses the same repeat in the refusals below. A reply
// without text defaults to empty, whereas a move without a folder is refused.
TEST(RuleReader, SkipsUnknownKeysAndExtraActionKeys) {
  auto rules = rules_from_text(
      R"([{"x":1,"x":{"deep":[1]},"id":"r","name":"n","enabled":true,"matchMode":"all",)"
      R"("conditions":[],"actions":[{"folder":"a","type":"archive","folder":"b"},{"type":"autoReply"}]}])");
  ASSERT_TRUE(rules) << rules_complaint(rules.error());
  EXPECT_EQ(rules->at(0).actions.at(0), RuleAction(action::Archive{}));
  EXPECT_EQ(rules->at(0).actions.at(1), RuleAction(action::AutoReply{""}));
}

// The comma before members is already written, so members must not be empty. They have to bring
// the actions too, unless their absence is the point, and may repeat a key such as name.
std::string rule_with(const std::string& members) {
  return R"([{"id":"r","name":"n","enabled":true,"matchMode":"all","conditions":[],)" + members + "}]";
}

// Complaints are compared by their beginning, which leaves the rest of the text free, such as the
// other action names after `moveTo`. Where a case includes the path, as in `[0].enabled`, that
// path is checked as well. Names are case sensitive, hence the refusal of "All". A null for
// accounts is refused although leaving the key out is fine.
TEST(RuleReader, RefusesWithTheComplaintOfTheFirstProblem) {
  struct Case {
    std::string text;
    std::string complaint;
  };
  const Case cases[] = {
      {"", "incomplete JSON"},
      {"   ", "incomplete JSON"},
      {"[] x", "trailing characters"},
      {"{}", "invalid type: object, expected an array"},
      {rule_with(R"("actions":[{"type":"moveTo"}])"), "missing field `folder`"},
      {rule_with(R"("actions":[{"folder":"x"}])"), "missing field `type`"},
      {rule_with(R"("actions":[{"type":"move"}])"), "unknown variant `move`, expected one of `moveTo`"},
      {rule_with(R"("actions":[],"name":"m")"), "duplicate field `name`"},
      {rule_with(R"("actions":[{"type":"trash","type":"trash"}])"), "duplicate field `type`"},
      {rule_with(R"("actions":[{"type":"moveTo","folder":"a","folder":"b"}])"), "duplicate field `folder`"},
      {R"([{"id":"r","name":"n","enabled":1,"matchMode":"all","conditions":[],"actions":[]}])",
       "invalid type: integer, expected a boolean at `[0].enabled`"},
      {R"([{"id":"r","name":"n","enabled":true,"matchMode":"All","conditions":[],"actions":[]}])",
       "unknown variant `All`, expected one of `all`, `any` at `[0].matchMode`"},
      {R"([{"id":"r","name":"n","enabled":true,"matchMode":"all","conditions":[],"actions":[],"accounts":null}])",
       "invalid type: null, expected an array at `[0].accounts`"},
      {R"([{"name":"n","enabled":true,"matchMode":"all","conditions":[],"actions":[]}])", "missing field `id`"},
  };
  for (const Case& c : cases) {
    auto rules = rules_from_text(c.text);
    ASSERT_FALSE(rules) << c.text;
    EXPECT_TRUE(rules_complaint(rules.error()).starts_with(c.complaint))
        << c.text << " gave: " << rules_complaint(rules.error());
  }
  // The argument form refuses the same shapes, a repeat aside (a parsed value has none).
  auto value = rules_from_value(boost::json::array{boost::json::object{{"id", "r"}}});
  ASSERT_FALSE(value);
  EXPECT_EQ(rules_complaint(value.error()), "missing field `name`");
}

// Empty arrays stay on one line, null is written out, and the text ends without a line break.
TEST(RuleWriter, PrettyFormOfRulesJson) {
  auto rules = rules_from_text(kMinimal);
  ASSERT_TRUE(rules);
  EXPECT_EQ(rules_to_pretty_json({}), "[]");
  EXPECT_EQ(rules_to_pretty_json(*rules),
            "[\n"
            "  {\n"
            "    \"id\": \"r1\",\n"
            "    \"name\": \"Factures\",\n"
            "    \"enabled\": true,\n"
            "    \"accounts\": [],\n"
            "    \"matchMode\": \"all\",\n"
            "    \"conditions\": [\n"
            "      {\n"
            "        \"field\": \"subject\",\n"
            "        \"operator\": \"contains\",\n"
            "        \"value\": \"\"\n"
            "      }\n"
            "    ],\n"
            "    \"actions\": [\n"
            "      {\n"
            "        \"type\": \"markRead\"\n"
            "      }\n"
            "    ],\n"
            "    \"stopAfter\": false,\n"
            "    \"activeSince\": null\n"
            "  }\n"
            "]");
}

TEST(RuleAccounts, ConcernsAndFreeNames) {
  // A rule with no accounts listed concerns any account, so an empty list means no restriction
  // rather than no match. Ids are compared exactly, without trimming or case folding.
  Rule every;
  Rule one;
  one.accounts = {"acc-1"};
  EXPECT_TRUE(rule_concerns_account(every, "acc-9"));
  EXPECT_TRUE(rule_concerns_account(one, "acc-1"));
  EXPECT_FALSE(rule_concerns_account(one, "ACC-1"));
  EXPECT_FALSE(rule_concerns_account(one, " acc-1"));

  EXPECT_TRUE(rule_name_is_free({}, "Factures"));
  EXPECT_FALSE(rule_name_is_free({"Factures"}, "\u00a0FACTURES "));
  EXPECT_FALSE(rule_name_is_free({"École"}, "école"));
  EXPECT_TRUE(rule_name_is_free({"Factures"}, "Facture"));
}

}  // namespace
}  // namespace mervok
