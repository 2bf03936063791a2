#pragma once
// rules-history.json: what rules did to messages, newest first, at most 2000 entries. One
// entry per rule that acted on a message or failed on it; the same failure of the same rule on
// the same message is not recorded again while an entry for it is among the 50 newest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

#include "engine/mail/message_summary.hpp"
#include "engine/rules/rule_model.hpp"
#include "engine/rules/rules_state.hpp"
#include "util/error.hpp"

namespace mervok {

inline constexpr std::size_t kHistoryMax = 2000;
// How far back a new error entry looks for the same failure.
inline constexpr std::size_t kHistoryRepeatWindow = 50;

struct HistoryEntry {
  std::string at;  // RFC 3339 UTC
  std::string rule_id;
  std::string rule_name;
  std::string account_id;
  std::string folder;
  std::uint32_t uid = 0;
  std::string subject;
  std::string sender;
  std::vector<std::string> actions;   // labels of the actions carried out, in order
  std::string status;                 // "ok" or "error"
  std::optional<std::string> detail;  // the failure's message
  std::string trigger;                // "auto" or "manual"
  std::optional<std::string> run_id;  // the manual run's
  friend bool operator==(const HistoryEntry&, const HistoryEntry&) = default;
};

boost::json::value history_entry_to_value(const HistoryEntry& entry);
JsonResult<HistoryEntry> history_entry_from_value(const boost::json::value& v);
boost::json::value history_to_value(const std::vector<HistoryEntry>& entries);

// "Marqué comme lu", "Déplacé vers {folder}", ...
std::string action_done_label(const RuleAction& a);

// The address alone when the name is empty or is the address, else "{name} <{address}>".
std::string sender_label(const mail::MessageSummary& summary);

// One rule's result on one message: the labels of what was done, and the failure if any.
struct RuleOutcomeOnMessage {
  std::vector<std::string> labels;
  std::optional<std::string> error;
};

// The entry of an automatic pass (trigger "auto", no run id) at the given time.
HistoryEntry history_entry_build(const Rule& rule, std::string_view account_id, std::string_view folder,
                                 const mail::MessageSummary& summary, RuleOutcomeOnMessage outcome, std::string at);

// Adds the entries, given oldest first, at the front of the file under rules_files_lock.
// Nothing is reported: a history that cannot be written never stops the rules.
void rules_history_append(RulesState& rules, const std::vector<HistoryEntry>& entries);

// The stored list, newest first; a missing, unreadable or corrupt file gives the empty list.
std::vector<HistoryEntry> rules_history(RulesState& rules);

// "[]" into rules-runs.json, then into rules-history.json; the first failure is answered and
// the second file then left as it was.
Status rules_history_clear(RulesState& rules);

}  // namespace mervok
