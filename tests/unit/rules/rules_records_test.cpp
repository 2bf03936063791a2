// The rules state, the history and the small pieces of the pass that need no server.

#include <gtest/gtest.h>

#include "engine/rules/inbox_actions.hpp"
#include "engine/rules/inbox_marks.hpp"
#include "engine/rules/rules_history.hpp"
#include "engine/rules/rules_pass.hpp"
#include "engine/rules/rules_threshold.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

using util_test::put;
using util_test::slurp;
using util_test::TempDir;

// Only builds the four paths. Nothing is created here, so a test can pass a folder that does not
// exist yet.
RulesPaths paths_in(const std::filesystem::path& dir) {
  return RulesPaths{dir / "rules.json", dir / "rules-state.json", dir / "rules-history.json", dir / "rules-runs.json"};
}

TEST(RulesStateFile, ReadsBackWhatItWritesAndRefusesRepeatedRecordKeys) {
  RunState state;
  // The first mark fills the lists and numbers, the second sets reseed alone, so the round trip
  // covers both set and default values.
  InboxMark a;
  a.uid_validity = 9;
  a.last_uid = 41;
  a.handled = {"<1@x>"};
  a.rule_handled = {{"r|[]", {"<1@x>"}}};
  a.moved = {"<1@x>"};
  a.legacy_handled = {"<0@x>"};
  a.migrated = true;
  InboxMark b;
  b.reseed = true;
  state.accounts = {{"acc-2", b}, {"acc-1", a}};
  const std::string text = rules_state_to_json(state);
  // The accounts are written in key order, acc-1 first, although acc-2 was inserted before it. The
  // 60 characters are the exact length of the expected prefix.
  EXPECT_EQ(text.substr(0, 60), R"({"accounts":{"acc-1":{"uidValidity":9,"lastUid":41,"handled")");
  auto read = rules_state_parse(text);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, state);

  // Repeated keys are judged by level. Account ids and rule signatures are map keys, where a
  // repeat is accepted and the last value wins (lastUid 2 below); fields of a record, such as
  // lastUid or accounts, refuse the whole text when repeated. The unknown key "x" is ignored.
  EXPECT_TRUE(rules_state_parse(R"({"accounts":{"a":{"lastUid":1},"a":{"lastUid":2}},"x":[1]})"));
  EXPECT_EQ(rules_state_parse(R"({"accounts":{"a":{"lastUid":1},"a":{"lastUid":2}}})")->accounts["a"].last_uid, 2u);
  EXPECT_TRUE(rules_state_parse(R"({"accounts":{"a":{"lastUid":1,"ruleHandled":{"k":[],"k":["m"]}}}})"));
  EXPECT_FALSE(rules_state_parse(R"({"accounts":{"a":{"lastUid":1,"lastUid":2}}})"));
  EXPECT_FALSE(rules_state_parse(R"({"accounts":{},"accounts":{}})"));
  // lastUid is required, and a negative value is refused instead of wrapping to a large unsigned
  // one.
  EXPECT_FALSE(rules_state_parse(R"({"accounts":{"a":{"uidValidity":1}}})"));
  EXPECT_FALSE(rules_state_parse(R"({"accounts":{"a":{"lastUid":-1}}})"));
}

TEST(RulesStateFile, ReadingMigratesOnceAndSavingKeepsOtherAccounts) {
  TempDir dir;
  // The folder "new" does not exist: reading gives an empty state, not an error.
  RulesState rules(paths_in(dir.path() / "new"));
  EXPECT_TRUE(rules_state_read(rules).accounts.empty());
  InboxMark mark;
  mark.last_uid = 3;
  mark.handled = {"<1@x>"};
  ASSERT_TRUE(inbox_mark_save(rules, "acc-1", mark));  // the folder is created
  ASSERT_TRUE(inbox_mark_save(rules, "acc-2", mark));
  RunState read = rules_state_read(rules);
  ASSERT_EQ(read.accounts.size(), 2u);
  // The saved mark had no legacy list. Reading filled it with a copy of handled, which is the
  // migration.
  EXPECT_EQ(read.accounts["acc-1"].legacy_handled, mark.handled);
  InboxMark migrated = read.accounts["acc-1"];
  migrated.handled.push_back("<2@x>");
  // A second migration must do nothing: handled now has two ids while legacy_handled keeps the
  // single one copied the first time.
  inbox_mark_migrate(migrated);
  EXPECT_EQ(migrated.legacy_handled, mark.handled);

  // The re-seeding of an account that leaves read-only mode still reads this file.
  rules_threshold_reset(rules, "acc-2");
  EXPECT_TRUE(rules_state_read(rules).accounts["acc-2"].reseed);
  EXPECT_FALSE(rules_state_read(rules).accounts["acc-1"].reseed);

  // An account without lastUid makes the text unparsable, and the reader then falls back to an
  // empty state for all accounts.
  put(rules.rules_state_path, R"({"accounts":{"a":{}}})");
  EXPECT_TRUE(rules_state_read(rules).accounts.empty());
}

TEST(RulesStateFile, ListsAndSignatures) {
  std::vector<std::string> list;
  // Adding an id twice keeps one copy. With "<a>" present, 2000 further ids would make 2001, so
  // the oldest, "<a>", drops out and "<0>" becomes the front.
  mark_list_add(list, "<a>");
  mark_list_add(list, "<a>");
  EXPECT_EQ(list.size(), 1u);
  for (int i = 0; i < 2000; ++i) mark_list_add(list, "<" + std::to_string(i) + ">");
  EXPECT_EQ(list.size(), 2000u);
  EXPECT_EQ(list.front(), "<0>");

  InboxMark mark;
  // The last argument tells whether the message was moved: both ids enter the rule's list, but
  // only "<m>" enters the moved list as well.
  rule_marks_add(mark, "s", "<m>", true);
  rule_marks_add(mark, "s", "<n>", false);
  EXPECT_EQ(mark.rule_handled["s"], (std::vector<std::string>{"<m>", "<n>"}));
  EXPECT_EQ(mark.moved, std::vector<std::string>{"<m>"});

  Rule r;
  r.id = "r1";
  r.actions = {action::MoveTo{"A"}, action::MarkRead{}};
  // The signature is the rule id, a bar, then the actions as compact JSON in their stored order.
  // Changing the actions thus gives a new signature, and the lists kept under the old one no
  // longer apply to the rule.
  EXPECT_EQ(rule_signature(r), R"(r1|[{"type":"moveTo","folder":"A"},{"type":"markRead"}])");
  Rule other = r;
  other.actions = {action::MarkRead{}};
  EXPECT_NE(rule_signature(other), rule_signature(r));
  // The flag change is placed before the move, because a message that has left the folder can no
  // longer be reached by its UID there.
  EXPECT_EQ(rule_actions_ordered(r.actions), (std::vector<RuleAction>{action::MarkRead{}, action::MoveTo{"A"}}));
}

// The optional error decides both status and detail, so an entry cannot be "ok" with a detail. The
// time is fixed, which makes entries built from equal arguments identical.
HistoryEntry entry(std::string rule, std::uint32_t uid, std::optional<std::string> error) {
  HistoryEntry e;
  e.at = "2026-03-01T10:00:00+00:00";
  e.rule_id = std::move(rule);
  e.account_id = "acc-1";
  e.folder = "INBOX";
  e.uid = uid;
  e.status = error ? "error" : "ok";
  e.detail = std::move(error);
  e.trigger = "auto";
  return e;
}

TEST(RulesHistory, NewestFirstRepeatedErrorsOnceInTheWindowAndCapped) {
  TempDir dir;
  RulesState rules(paths_in(dir.path()));
  // Appending an empty list must not even create the file.
  rules_history_append(rules, {});
  EXPECT_FALSE(std::filesystem::exists(rules.rules_history_path));
  rules_history_append(rules, {entry("a", 1, std::nullopt), entry("b", 1, std::nullopt), entry("c", 1, "x")});
  auto list = rules_history(rules);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].rule_id, "c");
  EXPECT_EQ(list[2].rule_id, "a");

  // Of these three, only the first repeats a stored failure with the same message. 3 + 2 gives 5
  // entries.
  rules_history_append(rules, {entry("c", 1, "x"), entry("c", 1, "y"), entry("a", 1, std::nullopt)});
  list = rules_history(rules);
  ASSERT_EQ(list.size(), 5u) << "the same failure is dropped, another message and an ok entry are kept";
  std::vector<HistoryEntry> fifty;
  // Fifty newer entries push the old failure out of the window searched for repeats, so it is
  // stored again: 5 + 50 + 1 = 56.
  for (std::uint32_t i = 0; i < 50; ++i) fifty.push_back(entry("z", 100 + i, std::nullopt));
  rules_history_append(rules, fifty);
  rules_history_append(rules, {entry("c", 1, "x")});
  EXPECT_EQ(rules_history(rules).size(), 56u) << "out of the window, the failure is recorded again";

  // The history holds at most 2000 entries. Adding 2000 to the 56 present drops the older ones, so
  // even the last entry is an "m".
  std::vector<HistoryEntry> many(2000, entry("m", 5, std::nullopt));
  rules_history_append(rules, many);
  list = rules_history(rules);
  EXPECT_EQ(list.size(), 2000u);
  EXPECT_EQ(list.back().rule_id, "m");

  // Clearing also empties the runs file, and both are left as empty arrays, not deleted.
  put(rules.rules_runs_path, "[1]");
  ASSERT_TRUE(rules_history_clear(rules));
  EXPECT_EQ(slurp(rules.rules_history_path), "[]");
  EXPECT_EQ(slurp(rules.rules_runs_path), "[]");
  // An unreadable history is shown as empty and does not raise an error.
  put(rules.rules_history_path, "not json");
  EXPECT_TRUE(rules_history(rules).empty());
}

TEST(RulesHistory, LabelsAndSender) {
  EXPECT_EQ(action_done_label(action::MoveTo{"INBOX/Factures"}), "Déplacé vers INBOX/Factures");
  EXPECT_EQ(action_done_label(action::RemoveImportant{}), "Mention « important » retirée");
  mail::MessageSummary s;
  s.from_address = "a@b.fr";
  EXPECT_EQ(sender_label(s), "a@b.fr");
  s.from_name = "a@b.fr";
  EXPECT_EQ(sender_label(s), "a@b.fr");
  s.from_name = "Anne";
  EXPECT_EQ(sender_label(s), "Anne <a@b.fr>");
  // With no error given, the status is "ok" and detail is null. The fields of the empty rule are
  // still written, as empty strings.
  const HistoryEntry e = history_entry_build(Rule{}, "acc-1", "INBOX", s, {{"Drapeau ajouté"}, std::nullopt}, "t");
  EXPECT_EQ(json_write_compact(history_entry_to_value(e)),
            R"({"at":"t","ruleId":"","ruleName":"","accountId":"acc-1","folder":"INBOX","uid":0,"subject":"",)"
            R"("sender":"Anne <a@b.fr>","actions":["Drapeau ajouté"],"status":"ok","detail":null,"trigger":"auto",)"
            R"("runId":null})");
}

TEST(InboxActions, UidSetsAndTargets) {
  const std::vector<std::uint32_t> wanted = {3, 4, 7, 9, 12};
  // The result holds only wanted UIDs that the set covers: 7:9 gives 7 and 9, not 8. The full
  // 32-bit range therefore returns just the five wanted ones.
  EXPECT_EQ(uid_set_members("4,7:9", wanted), (std::vector<std::uint32_t>{4, 7, 9}));
  EXPECT_EQ(uid_set_members("1:4294967295", wanted), wanted);
  // A range may be written backwards; 12:3 means the same as 3:12.
  EXPECT_EQ(uid_set_members("12:3", wanted), wanted);
  // One malformed part fails the whole set, so a caller does not get a partial list.
  EXPECT_FALSE(uid_set_members("4,x", wanted));
  EXPECT_FALSE(uid_set_members("4,,5", wanted));

  std::vector<imap::ImapFolder> folders(3);
  folders[0].path = "Archives";
  folders[0].role = "archive";
  // Both folders have the archive role, but this one cannot be selected, so the search by role
  // goes on to INBOX/Archives.
  folders[0].selectable = false;
  folders[1].path = "INBOX/Archives";
  folders[1].role = "archive";
  folders[2].path = "Factures";
  EXPECT_EQ(*move_target_path(folders, std::string("archive"), ""), "INBOX/Archives");
  EXPECT_EQ(*move_target_path(folders, std::nullopt, "Factures"), "Factures");
  EXPECT_EQ(move_target_path(folders, std::string("trash"), "").error().message, "Dossier introuvable.");
  // Paths are compared with their case: "factures" does not find "Factures".
  EXPECT_FALSE(move_target_path(folders, std::nullopt, "factures"));
}

}  // namespace
}  // namespace mervok
