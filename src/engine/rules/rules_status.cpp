/*
 * Builds the front end's JSON entry for each account by joining the stored rules, the account
 * list, the records of the automatic passes and the busy map. Rules and accounts are loaded first,
 * and a failure of either ends the answer before an entry is made. The two maps are then copied
 * one after the other, so the loop holds neither lock, but the copies may show slightly different
 * moments.
 */
#include "engine/rules/rules_status.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "engine/rules/rule_job.hpp"
#include "engine/rules/rules_store.hpp"

namespace mervok {
namespace {

boost::json::value optional_text(const std::optional<std::string>& text) {
  if (text) return boost::json::value(*text);
  return nullptr;
}

}  // namespace

boost::json::value auto_run_status_to_value(const AutoRunStatus& s) {
  boost::json::object o;
  o["checkedAt"] = optional_text(s.checked_at);
  o["lastActivityAt"] = optional_text(s.last_activity_at);
  o["scanned"] = s.scanned;
  o["applied"] = s.applied;
  o["failed"] = s.failed;
  o["lastError"] = optional_text(s.last_error);
  return o;
}

Result<boost::json::value> rules_status(RulesState& rules, const AccountStore& accounts) {
  auto loaded = rules_load(rules);
  if (!loaded) return loaded.error();
  auto list = accounts_snapshot(accounts);
  if (!list) return list.error();
  const auto statuses = rules.rules_status.copy();
  const auto busy = rules.rules_busy->copy();
  boost::json::array entries;
  entries.reserve(list->size());
  for (const AccountConfig& account : *list) {
    std::uint64_t active = 0;
    // A disabled rule adds 0: three rules that concern the account, one of them disabled, give 2.
    for (const Rule& rule : *loaded) active += rule.enabled && rule_concerns_account(rule, account.id) ? 1 : 0;
    auto found = statuses.find(account.id);
    boost::json::object entry;
    entry["accountId"] = account.id;
    entry["readOnly"] = account.read_only;
    entry["activeRules"] = active;
    // An account with no recorded pass is answered as a default record: null times, null error and
    // counts of 0.
    entry["auto"] = auto_run_status_to_value(found == statuses.end() ? AutoRunStatus{} : found->second);
    if (auto manual = busy.find(account.id); manual != busy.end()) {
      const BusyEntry& e = manual->second;
      entry["manual"] = job_progress_to_value(JobProgress{e.account_id, e.phase, e.done, e.total});
    } else {
      entry["manual"] = nullptr;
    }
    entries.push_back(std::move(entry));
  }
  return boost::json::value(std::move(entries));
}

}  // namespace mervok
