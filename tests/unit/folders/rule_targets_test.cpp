/*
 * Checks that rules which move mail follow a folder when it is renamed. The first test works on a
 * plain list of rules: which targets are rewritten, and which rules use a folder. The fixture then
 * stores the same sample on disk and runs the full path, which loads the rules, rewrites them and
 * saves them, with a warning in place of an error when a file step fails. The last test runs a
 * save from another thread during the rewrite to pin the order of the two writes.
 */
#include "engine/folders/rule_targets.hpp"

#include <gtest/gtest.h>

#include <future>

#include "engine/rules/rules_store.hpp"
#include "util/files.hpp"
#include "util/temp_dir.hpp"

namespace mervok::folders {
namespace {

using util_test::TempDir;

// An empty account list makes the rule apply to every account. The closing MarkRead gives each
// rule an action without a folder, which the rewrite has to pass over.
Rule moving(std::string id, std::vector<std::string> accounts, std::vector<std::string> targets, bool enabled = true) {
  Rule r;
  r.id = id;
  r.name = "Règle " + id;
  r.enabled = enabled;
  r.accounts = std::move(accounts);
  r.conditions = {Condition{ConditionField::subject, ConditionOperator::contains, "x"}};
  for (std::string& target : targets) r.actions.emplace_back(action::MoveTo{std::move(target)});
  r.actions.emplace_back(action::MarkRead{});
  return r;
}

// Flattens the rules to "id:folder" in rule order, so one comparison shows both the targets and
// that the order was kept.
std::vector<std::string> targets(const std::vector<Rule>& rules) {
  std::vector<std::string> out;
  for (const Rule& r : rules) {
    for (const RuleAction& a : r.actions) {
      if (const auto* move = std::get_if<action::MoveTo>(&a)) out.push_back(r.id + ":" + move->folder);
    }
  }
  return out;
}

// Each rule covers one case for Clients/Lyon on acc-1: a target below it, a name that only begins
// the same way, a rule of another account, a disabled rule for every account, and an unrelated
// folder.
std::vector<Rule> sample() {
  return {moving("lyon", {"acc-1"}, {"Clients/Lyon/2024"}), moving("lyonnais", {}, {"Clients/Lyonnais"}),
          moving("other", {"acc-2"}, {"Clients/Lyon"}), moving("every", {}, {"Clients/Lyon"}, false),
          moving("flat", {"acc-1"}, {"Archives"})};
}

TEST(RuleTargets, FollowTheRenamedFolderAndWhatIsBelowIt) {
  std::vector<Rule> rules = sample();
  // The two are lyon, whose Clients/Lyon/2024 keeps its tail and becomes Clients/Nantes/2024, and
  // every, which follows although it is disabled. Clients/Lyonnais stays because no "/" comes
  // after Clients/Lyon.
  EXPECT_EQ(rewrite_rule_targets(rules, "acc-1", "Clients/Lyon", "Clients/Nantes", "/"), 2U);
  EXPECT_EQ(targets(rules), (std::vector<std::string>{"lyon:Clients/Nantes/2024", "lyonnais:Clients/Lyonnais",
                                                      "other:Clients/Lyon", "every:Clients/Nantes", "flat:Archives"}));
  EXPECT_EQ(rules_using_folder(sample(), "acc-1", "Clients/Lyon", "/"),
            (std::vector<std::string>{"Règle lyon", "Règle every"}));
  // On acc-2 the rule lyon drops out, as it belongs to acc-1 only. The other three match because
  // their targets lie below Clients. Names are returned, not ids.
  EXPECT_EQ(rules_using_folder(sample(), "acc-2", "Clients", "/"),
            (std::vector<std::string>{"Règle lyonnais", "Règle other", "Règle every"}));
}

class RulesFollow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto saved = rules_save_all(state, sample());
    ASSERT_TRUE(saved) << saved.error().message;
  }
  // Must stay declared before state, whose paths are built from it: members are initialised in
  // declaration order.
  TempDir dir;
  RulesState state{RulesPaths{dir.path() / "rules.json", dir.path() / "rules-state.json",
                              dir.path() / "rules-history.json", dir.path() / "rules-runs.json"}};
};

TEST_F(RulesFollow, SavesTheRewriteOrWarnsAndWritesNothingWhenNoRuleMoves) {
  const RulesFollowed followed = rules_follow_rename(state, "acc-1", "Clients/Lyon", "Clients/Nantes", "/");
  EXPECT_EQ(followed.updated, 2U);
  EXPECT_EQ(followed.warning, std::nullopt);
  auto stored = rules_load(state);
  ASSERT_TRUE(stored);
  EXPECT_EQ(targets(*stored)[0], "lyon:Clients/Nantes/2024");

  // Nothing to rewrite: not even an unwritable file makes a warning.
  std::filesystem::create_directory(atomic_temp_path(state.rules_path, AtomicFile::settings));
  const RulesFollowed untouched = rules_follow_rename(state, "acc-1", "Projets", "Travaux", "/");
  EXPECT_EQ(untouched.updated, 0U);
  EXPECT_EQ(untouched.warning, std::nullopt);
  // The rule flat does target Archives, so a save is attempted and fails on the directory that
  // occupies the temporary path. The count is then 0, since no rewrite was stored.
  const RulesFollowed unsaved = rules_follow_rename(state, "acc-1", "Archives", "Anciens", "/");
  EXPECT_EQ(unsaved.updated, 0U);
  EXPECT_EQ(unsaved.warning, std::string(kRulesNotFollowedWarning));

  // Frees the temporary path first, so that the next warning can only come from the rules file
  // itself.
  std::filesystem::remove(atomic_temp_path(state.rules_path, AtomicFile::settings));
  std::filesystem::remove(state.rules_path);
  std::filesystem::create_directory(state.rules_path);  // cannot be read
  EXPECT_EQ(rules_follow_rename(state, "acc-1", "Archives", "Anciens", "/").warning,
            std::string(kRulesNotFollowedWarning));
}

// A save from the settings that comes while a rename rewrites the rules waits for the
// rewrite to be stored, then replaces it: it is never overwritten by a list read before it.
TEST_F(RulesFollow, ASaveArrivingDuringTheRewriteIsNotLost) {
  // Declared outside the callback on purpose. The destructor of a future from std::async waits for
  // its thread, so a local one would block the callback on a save that is itself waiting for the
  // rewrite to finish.
  std::future<void> settings;
  const auto save_from_settings = [&] {
    settings = std::async(std::launch::async, [&] {
      auto saved = rules_save_all(state, {moving("new", {}, {"Nouveaux"})});
      ASSERT_TRUE(saved) << saved.error().message;
    });
    // Under the rewrite's hold the settings' save cannot finish.
    EXPECT_EQ(settings.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  };
  const RulesFollowed followed =
      rules_follow_rename(state, "acc-1", "Clients/Lyon", "Clients/Nantes", "/", save_from_settings);
  EXPECT_EQ(followed.updated, 2U);
  // Waits for the delayed save to complete; loading earlier could still find the rewritten sample.
  settings.get();
  auto stored = rules_load(state);
  ASSERT_TRUE(stored);
  EXPECT_EQ(targets(*stored), (std::vector<std::string>{"new:Nouveaux"}));
}

}  // namespace
}  // namespace mervok::folders
