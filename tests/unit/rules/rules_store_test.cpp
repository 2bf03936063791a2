/*
 * Checks how the rule list is saved, loaded and updated on disk, using real files in a temporary
 * folder and a clock value passed in by the tests. A save first reads the stored list, because the
 * activation times depend on it and an unreadable file must block the write. It then validates the
 * new list, writes it through a temporary file and prunes the per-rule lists in the separate state
 * file. The tests follow that path and check after each failure that the stored bytes are
 * unchanged.
 */
#include "engine/rules/rules_store.hpp"

#include <gtest/gtest.h>

#include "engine/rules/inbox_marks.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

using util_test::put;
using util_test::slurp;
using util_test::TempDir;

RulesPaths paths_in(const std::filesystem::path& dir) {
  return RulesPaths{dir / "rules.json", dir / "rules-state.json", dir / "rules-history.json", dir / "rules-runs.json"};
}

// Gives a rule that passes validation, with one condition and one action. active_since is left
// unset, as the store is expected to decide it.
Rule rule(std::string id, bool enabled) {
  Rule r;
  r.id = std::move(id);
  r.name = "Règle " + r.id;
  r.enabled = enabled;
  r.conditions = {Condition{ConditionField::subject, ConditionOperator::contains, "x"}};
  r.actions = {action::MarkRead{}};
  return r;
}

// 56 years of 365 days after 1970 fall 14 leap days short of 1 January 2026, so at(0) is
// 2025-12-18T00:00:00 and at(1) one second later.
std::chrono::system_clock::time_point at(int seconds) {
  return std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 365 * 56) + std::chrono::seconds(seconds);
}

class RulesStore : public ::testing::Test {
 protected:
  TempDir dir;
  // The "data" folder is not created here, so the first save has to create it.
  RulesState state{paths_in(dir.path() / "data")};
};

TEST_F(RulesStore, FirstSaveCreatesTheFileAndStampsEnabledRules) {
  auto empty = rules_load(state);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  Rule sent = rule("off", false);
  // A time sent by the caller is not trusted: the rule is disabled, so the saved value is empty.
  sent.active_since = "2020-01-01T00:00:00+00:00";
  auto saved = rules_save_all(state, {rule("on", true), sent}, at(0));
  ASSERT_TRUE(saved) << saved.error().message;
  EXPECT_EQ(saved->at(0).active_since, "2025-12-18T00:00:00+00:00");
  EXPECT_EQ(saved->at(1).active_since, std::nullopt);
  EXPECT_EQ(slurp(state.rules_path), rules_to_pretty_json(*saved));
  // With no state stored, there is nothing to prune and the save must not create that file.
  EXPECT_FALSE(std::filesystem::exists(state.rules_state_path));
  auto loaded = rules_load(state);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, *saved);
}

TEST_F(RulesStore, ActiveSinceFollowsTheEnabledSwitch) {
  Rule kept = rule("kept", true);
  Rule switched = rule("switched", false);
  Rule dropped = rule("dropped", true);
  ASSERT_TRUE(rules_save_all(state, {kept, switched, dropped}, at(0)));

  kept.name = "renommée";  // a change other than the switch keeps the stamp
  // The stored time wins over the one sent, so this rule keeps at(0) and does not take the 1999
  // value.
  kept.active_since = "1999-01-01T00:00:00+00:00";
  switched.enabled = true;
  dropped.enabled = false;
  // Only a rule that goes from disabled to enabled, or is new and enabled, gets at(1). Switching a
  // rule off clears its time.
  auto saved = rules_save_all(state, {kept, switched, dropped, rule("new", true)}, at(1));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->at(0).active_since, "2025-12-18T00:00:00+00:00");
  EXPECT_EQ(saved->at(1).active_since, "2025-12-18T00:00:01+00:00");
  EXPECT_EQ(saved->at(2).active_since, std::nullopt);
  EXPECT_EQ(saved->at(3).active_since, "2025-12-18T00:00:01+00:00");
}

TEST_F(RulesStore, UnreadableFileIsNeverOverwritten) {
  std::filesystem::create_directories(state.rules_path.parent_path());
  // In turn: an empty file, a truncated array, a valid array behind a byte order mark, and a rule
  // whose id is a number.
  for (const std::string bad : {"", "[", "\xEF\xBB\xBF[]", "[{\"id\":1}]"}) {
    put(state.rules_path, bad);
    auto loaded = rules_load(state);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), rules_corrupt_error());
    auto saved = rules_save_all(state, {rule("r", true)});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), rules_corrupt_error());
    EXPECT_EQ(slurp(state.rules_path), bad);
  }
  // A folder where the file should be cannot be read.
  std::filesystem::remove(state.rules_path);
  // A failed read has its own error, distinct from the one for content that cannot be parsed.
  std::filesystem::create_directory(state.rules_path);
  EXPECT_EQ(rules_load(state).error(), rules_read_error());
}

TEST_F(RulesStore, RefusedListsWriteNothing) {
  Rule bad = rule("b", true);
  bad.conditions.clear();
  auto twice = rules_save_all(state, {rule("a", true), rule("a", true)});
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "Deux règles portent le même identifiant.");
  // The list now has two faults, a repeated id and a rule without conditions. The expected message
  // shows that each rule is validated before ids are compared.
  bad.id = "a";
  auto invalid_first = rules_save_all(state, {rule("a", true), bad});
  ASSERT_FALSE(invalid_first);
  EXPECT_EQ(invalid_first.error().message, "Une règle doit avoir au moins une condition.");
  EXPECT_FALSE(std::filesystem::exists(state.rules_path));
  // A temporary file that cannot be written fails the save and keeps the stored list.
  ASSERT_TRUE(rules_save_all(state, {rule("a", true)}));
  const std::string stored = slurp(state.rules_path);
  // A folder occupying the temporary name makes that write fail. The real file is replaced only
  // after it, so the previous list survives.
  std::filesystem::create_directory(state.rules_path.string() + ".tmp");
  auto written = rules_save_all(state, {rule("c", true)});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), rules_storage_write_error());
  EXPECT_EQ(slurp(state.rules_path), stored);
}

TEST_F(RulesStore, PruningDropsOnlyTheListsOfRemovedRules) {
  // This id contains the bar that separates id and actions in a signature. Cutting at the first
  // bar would read it as "a", the id of the next rule.
  Rule piped = rule("a|b", true);
  Rule plain = rule("a", true);
  Rule gone = rule("gone", true);
  ASSERT_TRUE(rules_save_all(state, {piped, plain, gone}));

  InboxMark mark;
  mark.last_uid = 7;
  mark.rule_handled = {{rule_signature(piped), {"<1@x>"}},
                       {rule_signature(plain), {"<2@x>"}},
                       {rule_signature(gone), {"<3@x>"}},
                       {"gone-long-ago|[]", {"<4@x>"}}};
  ASSERT_TRUE(inbox_mark_save(state, "acc-1", mark));

  // An unchanged list leaves the state file alone.
  const std::string before = slurp(state.rules_state_path) + " ";
  put(state.rules_state_path, before);
  ASSERT_TRUE(rules_save_all(state, {piped, plain, gone}));
  EXPECT_EQ(slurp(state.rules_state_path), before);

  ASSERT_TRUE(rules_save_all(state, {piped, plain}));
  RunState after = rules_state_read(state);
  ASSERT_TRUE(after.accounts.contains("acc-1"));
  const auto& kept = after.accounts["acc-1"].rule_handled;
  // Four lists become two: the removed rule's list goes, and so does the one whose rule was not in
  // the stored list at all.
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept.contains(rule_signature(piped)));
  EXPECT_TRUE(kept.contains(rule_signature(plain)));
  EXPECT_EQ(after.accounts["acc-1"].last_uid, 7u);

  // A corrupt state does not fail the save.
  put(state.rules_state_path, "{");
  EXPECT_TRUE(rules_save_all(state, {plain}));
}

TEST_F(RulesStore, UpdateAllChangesTheStoredListUnderOneLock) {
  ASSERT_TRUE(rules_save_all(state, {rule("a", true)}));
  // The callback receives the list as stored and returns the full replacement, not just the
  // additions. What it returns is saved and handed back to the caller.
  auto updated = rules_update_all(state, [](std::vector<Rule> stored) -> Result<std::vector<Rule>> {
    stored.push_back(rule("b", false));
    return stored;
  });
  ASSERT_TRUE(updated);
  ASSERT_EQ(updated->size(), 2u);
  EXPECT_EQ(*rules_load(state), *updated);
}

}  // namespace
}  // namespace mervok
