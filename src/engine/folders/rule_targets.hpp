#pragma once
// The rules that move mail into a folder: found before a delete, and rewritten when the folder
// (or a parent of it) is renamed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rules/rule_model.hpp"
#include "engine/rules/rules_state.hpp"

namespace mervok::folders {

inline constexpr std::string_view kRulesNotFollowedWarning =
    "Le dossier est renommé, mais les règles qui y classent des messages n’ont pas pu être mises à jour : "
    "vérifiez-les dans Réglages › Règles.";

// Whether the rule concerns the account (enabled or not) and moves mail into the folder or
// below it.
bool rule_moves_into_folder(const Rule& rule, std::string_view account_id, std::string_view path,
                            std::string_view delimiter);

// The names of those rules, in file order, each once.
std::vector<std::string> rules_using_folder(const std::vector<Rule>& rules, std::string_view account_id,
                                            std::string_view path, std::string_view delimiter);

// Points the account's moves into `from` or below it at `to`, keeping what followed `from`
// (Clients/Lyon/2024 becomes Clients/Nantes/2024); answers how many rules changed.
std::uint32_t rewrite_rule_targets(std::vector<Rule>& rules, std::string_view account_id, std::string_view from,
                                   std::string_view to, std::string_view delimiter);

struct RulesFollowed {
  std::uint32_t updated = 0;
  std::optional<std::string> warning;  // the rules could not be read or saved; the rename stands
};

// After a rename: the stored rules rewritten and saved in one hold of the rules files lock,
// so that a save from the settings or an import cannot land in between and be lost. Nothing
// is written when no rule changes. `before_save` (tests) runs under that hold, once the
// rewrite is known.
RulesFollowed rules_follow_rename(RulesState& rules, std::string_view account_id, std::string_view from,
                                  std::string_view to, std::string_view delimiter,
                                  const std::function<void()>& before_save = {});

}  // namespace mervok::folders
