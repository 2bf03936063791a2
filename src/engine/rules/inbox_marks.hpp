#pragma once
// rules-state.json: how far the automatic pass has gone in each account's INBOX, and which
// messages the rules have already dealt with (by Message-ID, which survives UID changes), and
// the one writer of the four rules files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/rules/rule_model.hpp"
#include "engine/rules/rules_state.hpp"
#include "util/error.hpp"

namespace mervok {

// Each Message-ID list keeps at most this many entries, the oldest dropped first.
inline constexpr std::size_t kMarkListMax = 2000;

struct InboxMark {
  std::optional<std::uint32_t> uid_validity;                     // INBOX's when last_uid was last set
  std::uint32_t last_uid = 0;                                    // the threshold: higher UIDs are new
  std::vector<std::string> handled;                              // at least one rule acted on these
  std::map<std::string, std::vector<std::string>> rule_handled;  // by rule signature: all actions succeeded
  std::vector<std::string> moved;                                // a rule moved these out of INBOX
  std::vector<std::string> legacy_handled;                       // "handled" as it was when first migrated
  bool migrated = false;
  bool reseed = false;  // the next pass moves the threshold to the newest message
  friend bool operator==(const InboxMark&, const InboxMark&) = default;
};

struct RunState {
  std::map<std::string, InboxMark> accounts;
  friend bool operator==(const RunState&, const RunState&) = default;
};

// Unknown keys are skipped; a key repeated in a RunState or an InboxMark is refused, while in
// the two maps (accounts, "ruleHandled") the later value wins. "lastUid" is required.
JsonResult<RunState> rules_state_parse(std::string_view text);
// Compact, the mark's keys in declaration order.
std::string rules_state_to_json(const RunState& state);

// The writer of the four rules files: a "json.tmp" sibling, synced, renamed over the target,
// the folder created when missing. Every failure is rules_storage "Les règles n’ont pas pu être
// enregistrées.". The caller holds rules_files_lock.
Status write_rules_file_atomic(const std::filesystem::path& target, std::string_view bytes);
EngineError rules_storage_write_error();

// Copies "handled" into "legacyHandled" once.
void inbox_mark_migrate(InboxMark& mark);

// The file's state with every mark migrated; missing, unreadable or corrupt counts as empty.
// Takes rules_files_lock.
RunState rules_state_read(RulesState& rules);

// Puts the mark under the account in the file as it is now (other accounts' marks carried
// over), under rules_files_lock.
Status inbox_mark_save(RulesState& rules, std::string_view account_id, const InboxMark& mark);

// One read-change-write of the account's mark under rules_files_lock: the mark as the file
// holds it now (a default one when absent, migrated), changed by `change`, written back.
Status inbox_mark_update(RulesState& rules, std::string_view account_id, const std::function<void(InboxMark&)>& change);

// "{id}|{compact actions}": a rule whose actions change starts a new list.
std::string rule_signature(const Rule& rule);

// Appends the Message-ID unless the list holds it, then drops the oldest past 2000.
void mark_list_add(std::vector<std::string>& list, const std::string& message_id);
// The message under the rule's signature, and in "moved" when it was moved.
void rule_marks_add(InboxMark& mark, const std::string& signature, const std::string& message_id, bool moved);

}  // namespace mervok
