/*
 * Matches the move actions of rules against a folder path, to name the rules concerned or to point
 * them at a new path. Both uses share the same test: the rule concerns the account, and its target
 * is the folder or lies below it. After a rename, the rewrite runs as a callback inside the rules
 * update, which receives the stored rules and returns those to save.
 */
#include "engine/folders/rule_targets.hpp"

#include <algorithm>

#include "engine/imap/folder_names.hpp"
#include "engine/rules/rules_store.hpp"

namespace mervok::folders {
namespace {

const action::MoveTo* move_target(const RuleAction& a) { return std::get_if<action::MoveTo>(&a); }

// Answered by the rewrite when no rule changed, so that nothing is written.
EngineError nothing_to_save() { return error_new(code::cancelled, "no rule moves into the renamed folder"); }

}  // namespace

bool rule_moves_into_folder(const Rule& rule, std::string_view account_id, std::string_view path,
                            std::string_view delimiter) {
  if (!rule_concerns_account(rule, account_id)) return false;
  return std::any_of(rule.actions.begin(), rule.actions.end(), [&](const RuleAction& a) {
    const auto* move = move_target(a);
    return move != nullptr && imap::is_same_or_descendant(move->folder, path, delimiter);
  });
}

std::vector<std::string> rules_using_folder(const std::vector<Rule>& rules, std::string_view account_id,
                                            std::string_view path, std::string_view delimiter) {
  std::vector<std::string> names;
  for (const Rule& rule : rules) {
    if (rule_moves_into_folder(rule, account_id, path, delimiter)) names.push_back(rule.name);
  }
  return names;
}

std::uint32_t rewrite_rule_targets(std::vector<Rule>& rules, std::string_view account_id, std::string_view from,
                                   std::string_view to, std::string_view delimiter) {
  std::uint32_t changed = 0;
  for (Rule& rule : rules) {
    if (!rule_concerns_account(rule, account_id)) continue;
    bool rewritten = false;
    for (RuleAction& a : rule.actions) {
      auto* move = std::get_if<action::MoveTo>(&a);
      if (move == nullptr || !imap::is_same_or_descendant(move->folder, from, delimiter)) continue;
      // The test above ensures the target is at least as long as `from`; substr would throw on a
      // shorter one. With from = Clients/Lyon (12 bytes), Clients/Lyon/2024 keeps "/2024", and an
      // exact match keeps an empty tail.
      move->folder = std::string(to) + move->folder.substr(from.size());
      rewritten = true;
    }
    // Counts rules, not actions: a rule with two rewritten moves adds 1.
    if (rewritten) ++changed;
  }
  return changed;
}

RulesFollowed rules_follow_rename(RulesState& rules, std::string_view account_id, std::string_view from,
                                  std::string_view to, std::string_view delimiter,
                                  const std::function<void()>& before_save) {
  std::uint32_t changed = 0;
  const RulesChange rewrite = [&](std::vector<Rule> stored) -> Result<std::vector<Rule>> {
    changed = rewrite_rule_targets(stored, account_id, from, to, delimiter);
    // An error is the callback's way to stop the update before it saves.
    if (changed == 0) return nothing_to_save();
    if (before_save) before_save();
    return stored;
  };
  auto saved = rules_update_all(rules, rewrite);
  if (saved) return RulesFollowed{changed, std::nullopt};
  // Tells "nothing to do" from a real failure, so a rename that touches no rule answers zero
  // without a warning.
  if (saved.error() == nothing_to_save()) return RulesFollowed{};
  // `changed` may already be above zero when the save fails, so 0 is reported instead.
  return RulesFollowed{0, std::string(kRulesNotFollowedWarning)};
}

}  // namespace mervok::folders
