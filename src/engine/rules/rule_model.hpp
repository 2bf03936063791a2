#pragma once
// A message rule and the user's ordered list of them: which messages a rule applies to and
// what is done to them. One JSON form everywhere: rules.json (pretty), the command answers
// (compact), the rules_save argument.
//
// Both readers accept the same documents and stop at the first problem, with one complaint
// naming it; a complaint about rules.json never reaches the user (the store answers its own
// fixed message), one about the rules_save argument travels inside the shell's plain-text
// argument error.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "util/json.hpp"

namespace mervok {

enum class MatchMode { all, any };

// Declaration order is the JSON order of the values.
enum class ConditionField { from, to, cc, subject, body, date, size, has_attachments, account };

enum class ConditionOperator {
  contains,
  not_contains,
  is,
  is_not,
  starts_with,
  ends_with,
  is_empty,
  is_not_empty,
  before,
  after,
  greater,
  less,
};

struct Condition {
  ConditionField field = ConditionField::subject;
  ConditionOperator op = ConditionOperator::contains;
  std::string value;  // as typed; trimmed only where it is used
  friend bool operator==(const Condition&, const Condition&) = default;
};

namespace action {
struct MoveTo {
  std::string folder;  // the full server path
  friend bool operator==(const MoveTo&, const MoveTo&) = default;
};
struct Archive {
  friend bool operator==(const Archive&, const Archive&) = default;
};
struct Trash {
  friend bool operator==(const Trash&, const Trash&) = default;
};
struct MarkRead {
  friend bool operator==(const MarkRead&, const MarkRead&) = default;
};
struct MarkUnread {
  friend bool operator==(const MarkUnread&, const MarkUnread&) = default;
};
struct AddFlag {
  friend bool operator==(const AddFlag&, const AddFlag&) = default;
};
struct RemoveFlag {
  friend bool operator==(const RemoveFlag&, const RemoveFlag&) = default;
};
struct MarkImportant {
  friend bool operator==(const MarkImportant&, const MarkImportant&) = default;
};
struct RemoveImportant {
  friend bool operator==(const RemoveImportant&, const RemoveImportant&) = default;
};
// Reserved: read and written, refused by validation.
struct AutoReply {
  std::string text;
  friend bool operator==(const AutoReply&, const AutoReply&) = default;
};
struct AutoForward {
  std::string to;
  friend bool operator==(const AutoForward&, const AutoForward&) = default;
};
}  // namespace action

// The first three alternatives move the message; a rule holds at most one of them.
using RuleAction = std::variant<action::MoveTo, action::Archive, action::Trash, action::MarkRead, action::MarkUnread,
                                action::AddFlag, action::RemoveFlag, action::MarkImportant, action::RemoveImportant,
                                action::AutoReply, action::AutoForward>;

// True for moveTo, archive and trash.
bool is_moving_action(const RuleAction& a);

// One callable per action variant, for std::visit over a RuleAction.
template <class... Ts>
struct ActionVisitor : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
ActionVisitor(Ts...) -> ActionVisitor<Ts...>;

struct Rule {
  std::string id;
  std::string name;
  bool enabled = false;
  std::vector<std::string> accounts;  // empty: every account
  MatchMode match_mode = MatchMode::all;
  std::vector<Condition> conditions;
  std::vector<RuleAction> actions;
  bool stop_after = false;
  std::optional<std::string> active_since;  // RFC 3339; set only by the store when it saves
  friend bool operator==(const Rule&, const Rule&) = default;
};

// The JSON values of the enumerations and action types, in declaration order.
std::string_view match_mode_name(MatchMode m);
std::string_view condition_field_name(ConditionField f);
std::string_view condition_operator_name(ConditionOperator o);
std::string_view action_type_name(const RuleAction& a);

// Reads rules.json's content: a JSON array of rules, only JSON white space around it. A key
// of a record given twice in one object is refused; a key the record does not have is skipped
// with its value, and may repeat.
JsonResult<std::vector<Rule>> rules_from_text(std::string_view text);
// Reads the list from an already parsed value (a command argument).
JsonResult<std::vector<Rule>> rules_from_value(const boost::json::value& v);

// The complaint of a refused document: "missing field `x`", "duplicate field `x`",
// "unknown variant `x`, expected ...", "invalid type: ..., expected ...", "trailing characters".
std::string rules_complaint(const JsonError& error);

boost::json::value rules_to_value(const std::vector<Rule>& rules);
boost::json::value actions_to_value(const std::vector<RuleAction>& actions);
// Compact: the command answers; every key always written, in declaration order.
std::string rules_to_json(const std::vector<Rule>& rules);
// Pretty, two spaces: rules.json.
std::string rules_to_pretty_json(const std::vector<Rule>& rules);

// True when the rule's account list is empty or holds this id exactly (no trimming, no case
// folding).
bool rule_concerns_account(const Rule& rule, std::string_view account_id);
bool rule_concerns_account(const std::vector<std::string>& accounts, std::string_view account_id);

// True when no name of the list equals the candidate once both are trimmed of Unicode white
// space and lower-cased.
bool rule_name_is_free(const std::vector<std::string>& names, std::string_view candidate);

}  // namespace mervok
