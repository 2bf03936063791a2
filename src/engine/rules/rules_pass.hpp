#pragma once
// The automatic pass: the user's enabled rules applied to the mail newly arrived in one
// account's INBOX, above the account's threshold (rules-state.json), so mail that was there
// when the account was first seen, or that came while it was read-only, is never touched.
//
// Each batch of at most 200 new messages is one operation on the account's session: the rules
// are carried out one after another over the batch, each action one command over the UIDs of
// the messages the rule matched, bodies fetched only when a condition needs one. Per message
// the outcome is that of testing the rules in order message by message: the same effects,
// counts, history (message, then rule order), handled lists and threshold. A connection
// failure ends the pass with the threshold before the first message not through all its
// rules; the next pass takes it up again.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/json/value.hpp>

#include "engine/accounts/account_store.hpp"
#include "engine/imap/folder_list.hpp"
#include "engine/imap/message_move.hpp"
#include "engine/imap/message_store.hpp"
#include "engine/imap/session_slots.hpp"
#include "engine/mail/folder_sync.hpp"
#include "engine/mail/mail_cache.hpp"
#include "engine/rules/rule_model.hpp"
#include "engine/rules/rules_state.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/runtime.hpp"
#include "util/error.hpp"

namespace mervok {

inline constexpr std::string_view kRulesFolder = "INBOX";

struct RunOutcome {
  std::uint64_t scanned = 0;           // new messages taken from the server, the skipped ones included
  std::uint64_t applied = 0;           // rule and message pairs whose actions all succeeded
  std::uint64_t failed = 0;            // evaluations and action lists that failed, connection failures aside
  std::vector<std::string> errors;     // their messages, then the connection failure's
  std::optional<std::string> blocked;  // the read-only text when active rules could not run
  friend bool operator==(const RunOutcome&, const RunOutcome&) = default;
};

boost::json::value run_outcome_to_value(const RunOutcome& outcome);

struct RulesPassLimits {
  std::size_t batch = 200;                         // new messages per header fetch
  std::size_t batches = 5;                         // header fetches per pass
  runtime::Duration step = imap::kOperationLimit;  // each command of the pass
};

// What a pass borrows of the Engine.
struct RulesPassContext {
  RulesState& rules;
  const AccountStore& accounts;
  imap::SessionContext session;
  mail::MailCache& mail_cache;
  RulesPassLimits limits = {};
};

// "tls", "network", "timeout", "protocol", "keychain", "auth_failed": failures that end a pass
// (or an account's manual scan or apply) instead of counting as one rule's failure.
bool is_connection_error(ErrorCode code);

// The mark a flag action sets or clears; none for the other actions.
std::optional<std::pair<imap::MessageFlag, bool>> rule_flag_change(const RuleAction& action);

// Every action but the moves in rule order, then the moves.
std::vector<RuleAction> rule_actions_ordered(const std::vector<RuleAction>& actions);

// The account's rule-run lock, created on first use and never removed; not acquired.
std::shared_ptr<runtime::AsyncMutex> account_rules_lock(RulesState& rules, std::string_view account_id);

// One message moved through the standalone move (the road of a manual apply): the move's error
// as it is, server_refused with the report's error text or "Le serveur n’a pas déplacé le
// message." when the UID failed; otherwise whether it moved (a message already gone moved
// nothing and is no failure).
runtime::Task<Result<bool>> rules_move_message(mail::MailContext ctx, std::string account_id, std::string folder,
                                               std::uint32_t uid, imap::MoveTarget target);

// "Mode consultation activé sur ce compte : …": the answer of changes on a read-only account.
std::string read_only_text();

// The pass itself.
runtime::Task<Result<RunOutcome>> rules_pass_inbox(RulesPassContext ctx, std::string account_id);

// The pass, then the account's status in memory and the journal's warn lines.
runtime::Task<Result<RunOutcome>> rules_run_account(RulesPassContext ctx, std::string account_id);

}  // namespace mervok
