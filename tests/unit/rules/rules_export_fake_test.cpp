// The export's choice of rules, its context (addresses, folder delimiters from listings that
// may fail or never answer) and its preparation, against scripted servers.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include <boost/json/serialize.hpp>

#include "../mail/fake_account.hpp"
#include "engine/rules/rules_export.hpp"
#include "engine/rules/rules_store.hpp"

namespace mervok {
namespace {

using namespace mail::test_support;
using imap::run_task;

// A slug is in lower case, keeps accented letters and digits, and turns a run of other characters
// into one hyphen: " / " gives "-". Hyphens at the ends are dropped, so a name made of punctuation
// gives an empty slug. The last sigma becomes σ and not the word-final form.
TEST(ExportNames, SlugsAndDefaults) {
  struct Case {
    const char* name;
    const char* slug;
  };
  const Case cases[] = {
      {" Factures 2024 / Été ", "factures-2024-été"},
      {"!!! ???", ""},
      {"ÀB_c--d", "àb-c-d"},
      {"Ünïcödé ΣΑΣ", "ünïcödé-σασ"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_slug(c.name), c.slug) << c.name;
  // The cut to 60 characters comes after the ends are cleaned: 59 letters, a hyphen and "b" make
  // 61, and removing the "b" leaves the hyphen at the end.
  const std::string long_name = std::string(59, 'a') + " b";
  EXPECT_EQ(export_slug(long_name), std::string(59, 'a') + "-");

  Rule one;
  one.name = " Factures 2024 / Été ";
  // The rule's own name is used only when the flag is true and there is exactly one rule; the
  // other combinations here fall back to the general name. An empty slug is not replaced, which
  // gives "regle-.json".
  EXPECT_EQ(export_default_name(true, {one}), "regle-factures-2024-été.json");
  EXPECT_EQ(export_default_name(false, {one}), "regles-mervok.json");
  EXPECT_EQ(export_default_name(true, {one, one}), "regles-mervok.json");
  EXPECT_EQ(export_default_name(true, {}), "regles-mervok.json");
  one.name = "...";
  EXPECT_EQ(export_default_name(true, {one}), "regle-.json");
}

// Leaves the other fields at the defaults of Rule, including the match mode and the accounts.
Rule stored(std::string id, std::string name, std::vector<Condition> conditions, std::vector<RuleAction> actions) {
  Rule r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.conditions = std::move(conditions);
  r.actions = std::move(actions);
  return r;
}

class ExportCommand : public FakeAccountTest {
 protected:
  // Runs the preparation to its end on the fixture's io_. An empty optional means the task did not
  // finish; it is turned into an ordinary error, so that callers stop at their own ASSERT instead
  // of reading a missing result.
  Result<boost::json::object> prepare(std::optional<std::vector<std::string>> ids) {
    ExportServices services{rules_, sessions(), std::chrono::milliseconds(500)};
    auto done = run_task(io_, rules_export_prepare(services, std::move(ids)));
    EXPECT_TRUE(done.has_value()) << "the preparation did not finish";
    if (!done) return EngineError{ErrorCode::invalid_configuration, "unfinished"};
    return std::move(*done);
  }
  // Uses dir_ from the base class, which is initialized before this member.
  RulesState rules_{RulesPaths{dir_ / "rules.json", dir_ / "rules-state.json", dir_ / "rules-history.json",
                               dir_ / "rules-runs.json"}};
};

TEST_F(ExportCommand, SelectionCountsExclusionsAndOwnAddresses) {
  const Condition mine{ConditionField::from, ConditionOperator::is, "MARIE@example.org"};
  const Condition subject{ConditionField::subject, ConditionOperator::contains, "x"};
  // Written as it may stand on disk: the checks of a save refuse the reserved reply.
  std::ofstream(dir_ / "rules.json") << rules_to_pretty_json(
      {stored("r1", "Lu", {subject}, {action::MarkRead{}}), stored("r2", "Moi", {mine}, {action::MarkRead{}}),
       stored("r3", "Réponse", {subject}, {action::AutoReply{"merci"}})});
  auto server = serve({});  // no rule moves mail: nothing is listed
  // Without ids the three stored rules are considered: two count and the reply is excluded. A
  // personal rule still counts, and its address is reported in the account's spelling, not in that
  // of the condition.
  auto all = prepare(std::nullopt);
  ASSERT_TRUE(all) << all.error().message;
  EXPECT_EQ(boost::json::serialize(*all),
            R"({"count":2,"excluded":[{"name":"Réponse","reason":"Cette action ne peut pas être partagée."}],)"
            R"("personal":[{"name":"Moi","addresses":["marie@example.org"]}]})");
  // The repeated "r1" counts once and the unknown "zz" is passed over without an error. With
  // nothing found at all, the preparation still succeeds with a count of 0.
  auto some = prepare(std::vector<std::string>{"r3", "r1", "r1", "zz"});
  ASSERT_TRUE(some);
  EXPECT_EQ(boost::json::serialize(*some),
            R"({"count":1,"excluded":[{"name":"Réponse","reason":"Cette action ne peut pas être partagée."}],)"
            R"("personal":[]})");
  auto none = prepare(std::vector<std::string>{"zz"});
  ASSERT_TRUE(none);
  EXPECT_EQ(boost::json::serialize(*none), R"({"count":0,"excluded":[],"personal":[]})");
  expect_done(server);
}

// The folder name contains both "/" and ".", so its text alone does not tell which of them
// separates levels; the listing does.
TEST_F(ExportCommand, DelimitersFromTheListingAndASilentServerLeftOut) {
  ASSERT_TRUE(rules_save_all(
      rules_, {stored("r1", "Tri", {Condition{ConditionField::subject, ConditionOperator::contains, "x"}},
                      {action::MoveTo{"Projets/2026.T1"}})}));
  Transcript t = logged_in();
  t.expect("{tag} LIST \"\" *");
  t.send_line("* LIST () \"/\" \"Projets/2026.T1\"");
  t.send_line("{tag} OK listed");
  t.expect_close();
  auto server = serve({t});
  ExportServices services{rules_, sessions(), std::chrono::milliseconds(500)};
  auto chosen = rules_export_select(rules_, std::nullopt);
  ASSERT_TRUE(chosen);
  auto context = run_task(io_, rules_export_context(services, *chosen));
  // Two layers are checked in this order: the optional says whether the task finished, the result
  // inside it whether it succeeded.
  ASSERT_TRUE(context && *context);
  EXPECT_EQ((*context)->own_addresses, std::vector<std::string>{"marie@example.org"});
  EXPECT_EQ((*context)->delimiters.at("Projets/2026.T1"), std::optional<std::string>("/"));
  expect_done(server);

  // A server that never answers the listing: the account is left out once the bound passes.
  Transcript silent = logged_in();
  // The listing is read and never answered, so only the 500 ms bound from the services can end the
  // wait.
  silent.expect("{tag} LIST \"\" *").hang();
  auto quiet = serve({silent});
  ExportServices again{rules_, sessions(), std::chrono::milliseconds(500)};
  const auto started = std::chrono::steady_clock::now();
  auto late = run_task(io_, rules_export_context(again, *chosen));
  ASSERT_TRUE(late && *late) << (late && !*late ? late->error().message : "");
  // The context still succeeds, just without delimiters. Five seconds is ten times the bound,
  // which leaves room for a slow machine while still catching a wait that never ends.
  EXPECT_TRUE((*late)->delimiters.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  expect_done(quiet);
}

}  // namespace
}  // namespace mervok
