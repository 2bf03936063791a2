/*
 * Reads the rule list and replaces it as a whole. Both ways of saving run the same checks and end
 * in store_locked, which stamps the rules, writes rules.json and then prunes the rules state. The
 * files lock is held from reading the stored list to the last write, because the stamps and the
 * pruning both compare the new list with the stored one.
 */
#include "engine/rules/rules_store.hpp"

#include <algorithm>
#include <set>

#include "engine/rules/inbox_marks.hpp"
#include "engine/rules/rule_checks.hpp"
#include "util/files.hpp"
#include "util/time.hpp"

namespace mervok {
namespace {

Status check_list(const std::vector<Rule>& list) {
  std::set<std::string_view> ids;
  for (const Rule& rule : list) {
    if (auto valid = rule_validate(rule); !valid) return valid;
    // The set holds views into the rules' own ids, so the list must not change while it is in use.
    // The second rule with an id fails to insert and refuses the list.
    if (!ids.insert(rule.id).second) {
      return error_new(code::invalid_configuration, "Deux règles portent le même identifiant.");
    }
  }
  return {};
}

void stamp_active_since(std::vector<Rule>& list, const std::vector<Rule>& stored, const std::string& now) {
  for (Rule& rule : list) {
    if (!rule.enabled) {
      rule.active_since.reset();
      continue;
    }
    auto before = std::find_if(stored.begin(), stored.end(), [&](const Rule& r) { return r.id == rule.id; });
    // A rule stored as enabled but without a time stamp is treated like a new one and gets the
    // time of this save.
    if (before != stored.end() && before->enabled && before->active_since) {
      rule.active_since = before->active_since;
    } else {
      rule.active_since = now;
    }
  }
}

// A handled list belongs to a rule when its key is the rule's id followed by "|". Ids may hold
// "|" themselves, so the key is matched against every id rather than cut at its first "|".
bool signature_of_some_rule(const std::string& key, const std::vector<Rule>& list) {
  return std::any_of(list.begin(), list.end(), [&](const Rule& rule) {
    // A key without "|" must be the whole id. With rules "a" and "a|b", the key "a|b|x" matches
    // both, so its list is kept while either rule remains.
    if (key.find('|') == std::string::npos) return key == rule.id;
    return key.size() > rule.id.size() && key.starts_with(rule.id) && key[rule.id.size()] == '|';
  });
}

// Drops the handled lists of rules that are gone. Only when some stored rule is gone; nothing
// of it can fail the save.
void prune_state(const RulesState& rules, const std::vector<Rule>& stored, const std::vector<Rule>& list) {
  const bool some_gone = std::any_of(stored.begin(), stored.end(), [&](const Rule& old) {
    return std::none_of(list.begin(), list.end(), [&](const Rule& r) { return r.id == old.id; });
  });
  if (!some_gone) return;
  auto bytes = read_file_if_exists(rules.rules_state_path);
  if (!bytes || !*bytes) return;
  auto state = rules_state_parse(**bytes);
  if (!state) return;
  for (auto& [account, mark] : state->accounts) {
    std::erase_if(mark.rule_handled, [&](const auto& entry) { return !signature_of_some_rule(entry.first, list); });
  }
  (void)write_rules_file_atomic(rules.rules_state_path, rules_state_to_json(*state));
}

// Under the files lock, with the new list already checked.
Result<std::vector<Rule>> store_locked(RulesState& rules, std::vector<Rule> list, const std::vector<Rule>& stored,
                                       std::chrono::system_clock::time_point now) {
  stamp_active_since(list, stored, rfc3339_utc(now));
  if (auto written = write_rules_file_atomic(rules.rules_path, rules_to_pretty_json(list)); !written) {
    return written.error();
  }
  // Runs only once rules.json is written, so a failed save leaves the handled lists as they were.
  prune_state(rules, stored, list);
  return list;
}

}  // namespace

EngineError rules_read_error() { return error_new(code::rules_storage, "Le fichier des règles n’a pas pu être lu."); }

EngineError rules_corrupt_error() {
  return error_new(code::rules_corrupt,
                   "Le fichier des règles est illisible. Il a été préservé ; aucune règle ne sera exécutée ni "
                   "remplacée.");
}

Result<std::vector<Rule>> rules_read(const std::filesystem::path& path) {
  auto bytes = read_file_if_exists(path);
  if (!bytes) return rules_read_error();
  // A failed read is the outer error; a missing file is a successful read with nothing in it,
  // which gives a first save an empty list to compare with.
  if (!*bytes) return std::vector<Rule>{};
  // An empty file is corrupt, not empty: a list was written there once.
  auto list = rules_from_text(**bytes);
  if (!list) return rules_corrupt_error();
  return std::move(*list);
}

Result<std::vector<Rule>> rules_load(RulesState& rules) {
  return rules.rules_files_lock.with([&] { return rules_read(rules.rules_path); });
}

Result<std::vector<Rule>> rules_save_all(RulesState& rules, std::vector<Rule> list) {
  return rules_save_all(rules, std::move(list), std::chrono::system_clock::now());
}

Result<std::vector<Rule>> rules_save_all(RulesState& rules, std::vector<Rule> list,
                                         std::chrono::system_clock::time_point now) {
  if (auto checked = check_list(list); !checked) return checked.error();
  return rules.rules_files_lock.with([&]() -> Result<std::vector<Rule>> {
    auto stored = rules_read(rules.rules_path);
    // A stored list that cannot be read stops the save here, before anything is written.
    if (!stored) return stored.error();
    return store_locked(rules, std::move(list), *stored, now);
  });
}

Result<std::vector<Rule>> rules_update_all(RulesState& rules, const RulesChange& change) {
  return rules.rules_files_lock.with([&]() -> Result<std::vector<Rule>> {
    auto stored = rules_read(rules.rules_path);
    if (!stored) return stored.error();
    // The callback gets its own copy, so the stored list stays unchanged for the stamps and the
    // pruning. It runs with the files lock held.
    auto list = change(*stored);
    if (!list) return list.error();
    if (auto checked = check_list(*list); !checked) return checked.error();
    return store_locked(rules, std::move(*list), *stored, std::chrono::system_clock::now());
  });
}

}  // namespace mervok
