#pragma once
// rules.json: the user's list of rules, read by everyone who needs it and replaced only as a
// whole. A file that cannot be read, or that does not read as a rule list, is never
// overwritten: every save is refused until the user repairs or removes it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "engine/rules/rule_model.hpp"
#include "engine/rules/rules_state.hpp"
#include "util/error.hpp"

namespace mervok {

EngineError rules_read_error();     // rules_storage "Le fichier des règles n’a pas pu être lu."
EngineError rules_corrupt_error();  // rules_corrupt "Le fichier des règles est illisible. …"

// The list in file order: empty when the file does not exist. The caller holds the files lock.
Result<std::vector<Rule>> rules_read(const std::filesystem::path& path);

// rules_read under rules_files_lock.
Result<std::vector<Rule>> rules_load(RulesState& rules);

// Replaces the whole list: each rule validated and its id unique (before the lock), then under
// rules_files_lock the stored list read (its failure answered, nothing written), `activeSince`
// set from the stored rule of the same id (kept while the rule stays enabled, the save's one
// time stamp when it is switched on or new, null when disabled), rules.json written in the
// pretty form, and the rules state pruned of the handled lists of rules that are gone. Answers
// the list as stored.
Result<std::vector<Rule>> rules_save_all(RulesState& rules, std::vector<Rule> list);
Result<std::vector<Rule>> rules_save_all(RulesState& rules, std::vector<Rule> list,
                                         std::chrono::system_clock::time_point now);

// The same save as one read-change-write under rules_files_lock, for changes computed from the
// stored list (a folder rename rewriting move targets, an import adding rules): `change` gets
// the stored list and answers the new one or an error, which is answered unchanged.
using RulesChange = std::function<Result<std::vector<Rule>>(std::vector<Rule> stored)>;
Result<std::vector<Rule>> rules_update_all(RulesState& rules, const RulesChange& change);

}  // namespace mervok
