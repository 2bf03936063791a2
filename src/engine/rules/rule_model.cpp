#include "engine/rules/rule_model.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include "util/text.hpp"

namespace mervok {
namespace {

constexpr std::array<std::string_view, 2> kMatchModes = {"all", "any"};
constexpr std::array<std::string_view, 9> kFields = {
    "from", "to", "cc", "subject", "body", "date", "size", "hasAttachments", "account"};
constexpr std::array<std::string_view, 12> kOperators = {"contains",   "notContains", "is",      "isNot",
                                                         "startsWith", "endsWith",    "isEmpty", "isNotEmpty",
                                                         "before",     "after",       "greater", "less"};
// In the order of the RuleAction alternatives.
constexpr std::array<std::string_view, 11> kActionTypes = {
    "moveTo",     "archive",       "trash",           "markRead",  "markUnread", "addFlag",
    "removeFlag", "markImportant", "removeImportant", "autoReply", "autoForward"};
static_assert(kActionTypes.size() == std::variant_size_v<RuleAction>);

constexpr std::array<std::string_view, 9> kRuleKeys = {"id",         "name",    "enabled",   "accounts",   "matchMode",
                                                       "conditions", "actions", "stopAfter", "activeSince"};
constexpr std::array<std::string_view, 3> kConditionKeys = {"field", "operator", "value"};

// How far an unknown enumeration value is quoted in a complaint: enough to recognise it.
constexpr std::size_t kQuotedValueChars = 40;

// The repeated keys a text held, by object; empty for an argument value, which cannot hold any.
struct Repeats {
  const std::vector<JsonRepeatedKey>* keys = nullptr;

  // The first repeat of one of `own` in the object at `where`.
  std::optional<JsonError> check(std::string_view where, std::span<const std::string_view> own) const {
    if (keys == nullptr) return std::nullopt;
    for (const JsonRepeatedKey& repeat : *keys) {
      if (repeat.object != where) continue;
      if (std::find(own.begin(), own.end(), repeat.key) == own.end()) continue;
      JsonError e{JsonErrorKind::duplicate_key, repeat.key, "duplicate field `" + repeat.key + "`"};
      return e;
    }
    return std::nullopt;
  }
};

std::string expected_names(std::span<const std::string_view> names) {
  std::string expected = "one of";
  for (std::size_t i = 0; i < names.size(); ++i) {
    expected += i == 0 ? " `" : ", `";
    expected += names[i];
    expected += '`';
  }
  return expected;
}

// One of `names`, exactly; an unknown text is quoted in the complaint (cut short, without
// control characters), since it is an enumeration value and never a secret.
JsonResult<std::size_t> read_choice(const boost::json::object& o, std::string_view key,
                                    std::span<const std::string_view> names) {
  auto it = o.find(key);
  if (it == o.end()) return json_missing_field(key);
  if (!it->value().is_string()) return json_error_within(json_invalid_type(it->value(), "a string"), key);
  std::string_view text(it->value().get_string());
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == text) return i;
  }
  std::string description = "unknown variant `";
  push_printable_excerpt(description, text, kQuotedValueChars);
  description += "`, expected ";
  description += expected_names(names);
  return JsonError{JsonErrorKind::invalid_value, std::string(key), std::move(description)};
}

JsonResult<Condition> read_condition(const boost::json::value& v, const Repeats& repeats, const std::string& where) {
  auto object = json_as_object(v);
  if (!object) return object.error();
  const boost::json::object& o = **object;
  if (auto repeated = repeats.check(where, kConditionKeys)) return *repeated;
  Condition c;
  std::size_t field = 0;
  std::size_t op = 0;
  JsonFields f;
  f.get(read_choice(o, "field", kFields), field);
  f.get(read_choice(o, "operator", kOperators), op);
  f.get(json_or<std::string>(o, "value", std::string()), c.value);
  if (!f.ok()) return *f.error();
  c.field = static_cast<ConditionField>(field);
  c.op = static_cast<ConditionOperator>(op);
  return c;
}

template <std::size_t I = 0>
RuleAction action_of_index(std::size_t index) {
  if constexpr (I + 1 < std::variant_size_v<RuleAction>) {
    if (index != I) return action_of_index<I + 1>(index);
  }
  return RuleAction(std::in_place_index<I>);
}

JsonResult<RuleAction> read_action(const boost::json::value& v, const Repeats& repeats, const std::string& where) {
  auto object = json_as_object(v);
  if (!object) return object.error();
  const boost::json::object& o = **object;
  static constexpr std::array<std::string_view, 1> kType = {"type"};
  if (auto repeated = repeats.check(where, kType)) return *repeated;
  auto type = read_choice(o, "type", kActionTypes);
  if (!type) return type.error();
  RuleAction a = action_of_index(*type);
  // Only the variants with a field read a second key; every other key is skipped.
  auto read_field = [&](std::string_view key, std::string& out, bool required) -> std::optional<JsonError> {
    const std::array<std::string_view, 1> own = {key};
    if (auto repeated = repeats.check(where, own)) return repeated;
    auto read = required ? json_required<std::string>(o, key) : json_or<std::string>(o, key, std::string());
    if (!read) return read.error();
    out = std::move(*read);
    return std::nullopt;
  };
  std::optional<JsonError> failure;
  if (auto* move = std::get_if<action::MoveTo>(&a)) failure = read_field("folder", move->folder, true);
  if (auto* reply = std::get_if<action::AutoReply>(&a)) failure = read_field("text", reply->text, false);
  if (auto* forward = std::get_if<action::AutoForward>(&a)) failure = read_field("to", forward->to, false);
  if (failure) return *failure;
  return a;
}

template <class T, class Read>
JsonResult<std::vector<T>> read_list(const boost::json::object& o, std::string_view key, const std::string& where,
                                     Read&& read) {
  auto it = o.find(key);
  if (it == o.end()) return json_missing_field(key);
  auto array = json_as_array(it->value());
  if (!array) return json_error_within(array.error(), key);
  std::vector<T> out;
  out.reserve((*array)->size());
  for (std::size_t i = 0; i < (*array)->size(); ++i) {
    const std::string index = "[" + std::to_string(i) + "]";
    std::string item_where = where;
    item_where += '.';
    item_where += key;
    item_where += index;
    JsonResult<T> item = read((**array)[i], item_where);
    if (!item) return json_error_within(json_error_within(std::move(item).error(), index), key);
    out.push_back(std::move(*item));
  }
  return out;
}

JsonResult<Rule> read_rule(const boost::json::value& v, const Repeats& repeats, const std::string& where) {
  auto object = json_as_object(v);
  if (!object) return object.error();
  const boost::json::object& o = **object;
  if (auto repeated = repeats.check(where, kRuleKeys)) return *repeated;
  Rule r;
  std::size_t mode = 0;
  JsonFields f;
  f.get(json_required<std::string>(o, "id"), r.id);
  f.get(json_required<std::string>(o, "name"), r.name);
  f.get(json_required<bool>(o, "enabled"), r.enabled);
  f.get(json_or<std::vector<std::string>>(o, "accounts", {}), r.accounts);
  f.get(read_choice(o, "matchMode", kMatchModes), mode);
  f.get(read_list<Condition>(
            o, "conditions", where,
            [&](const boost::json::value& e, const std::string& at) { return read_condition(e, repeats, at); }),
        r.conditions);
  f.get(read_list<RuleAction>(
            o, "actions", where,
            [&](const boost::json::value& e, const std::string& at) { return read_action(e, repeats, at); }),
        r.actions);
  f.get(json_or<bool>(o, "stopAfter", false), r.stop_after);
  f.get(json_optional<std::string>(o, "activeSince"), r.active_since);
  if (!f.ok()) return *f.error();
  r.match_mode = static_cast<MatchMode>(mode);
  return r;
}

JsonResult<std::vector<Rule>> read_rules(const boost::json::value& v, const Repeats& repeats) {
  auto array = json_as_array(v);
  if (!array) return array.error();
  std::vector<Rule> rules;
  rules.reserve((*array)->size());
  for (std::size_t i = 0; i < (*array)->size(); ++i) {
    const std::string index = "[" + std::to_string(i) + "]";
    auto rule = read_rule((**array)[i], repeats, index);
    if (!rule) return json_error_within(std::move(rule).error(), index);
    rules.push_back(std::move(*rule));
  }
  return rules;
}

boost::json::value condition_to_value(const Condition& c) {
  boost::json::object o;
  o["field"] = condition_field_name(c.field);
  o["operator"] = condition_operator_name(c.op);
  o["value"] = c.value;
  return o;
}

boost::json::value action_to_value(const RuleAction& a) {
  boost::json::object o;
  o["type"] = action_type_name(a);
  if (const auto* move = std::get_if<action::MoveTo>(&a)) o["folder"] = move->folder;
  if (const auto* reply = std::get_if<action::AutoReply>(&a)) o["text"] = reply->text;
  if (const auto* forward = std::get_if<action::AutoForward>(&a)) o["to"] = forward->to;
  return o;
}

boost::json::value rule_to_value(const Rule& r) {
  boost::json::object o;
  o["id"] = r.id;
  o["name"] = r.name;
  o["enabled"] = r.enabled;
  boost::json::array accounts;
  accounts.reserve(r.accounts.size());
  for (const std::string& account : r.accounts) accounts.emplace_back(account);
  o["accounts"] = std::move(accounts);
  o["matchMode"] = match_mode_name(r.match_mode);
  boost::json::array conditions;
  conditions.reserve(r.conditions.size());
  for (const Condition& c : r.conditions) conditions.push_back(condition_to_value(c));
  o["conditions"] = std::move(conditions);
  o["actions"] = actions_to_value(r.actions);
  o["stopAfter"] = r.stop_after;
  if (r.active_since) {
    o["activeSince"] = *r.active_since;
  } else {
    o["activeSince"] = nullptr;
  }
  return o;
}

}  // namespace

bool is_moving_action(const RuleAction& a) {
  return std::holds_alternative<action::MoveTo>(a) || std::holds_alternative<action::Archive>(a) ||
         std::holds_alternative<action::Trash>(a);
}

std::string_view match_mode_name(MatchMode m) { return kMatchModes.at(static_cast<std::size_t>(m)); }
std::string_view condition_field_name(ConditionField f) { return kFields.at(static_cast<std::size_t>(f)); }
std::string_view condition_operator_name(ConditionOperator o) { return kOperators.at(static_cast<std::size_t>(o)); }
std::string_view action_type_name(const RuleAction& a) { return kActionTypes.at(a.index()); }

JsonResult<std::vector<Rule>> rules_from_text(std::string_view text) {
  std::vector<JsonRepeatedKey> repeated;
  JsonDuplicatePolicy policy{DuplicateKeys::keep_last, {}, &repeated};
  auto document = json_parse(text, policy);
  if (!document) return document.error();
  return read_rules(*document, Repeats{&repeated});
}

JsonResult<std::vector<Rule>> rules_from_value(const boost::json::value& v) { return read_rules(v, Repeats{}); }

std::string rules_complaint(const JsonError& error) { return json_error_text(error); }

boost::json::value actions_to_value(const std::vector<RuleAction>& actions) {
  boost::json::array out;
  out.reserve(actions.size());
  for (const RuleAction& a : actions) out.push_back(action_to_value(a));
  return out;
}

boost::json::value rules_to_value(const std::vector<Rule>& rules) {
  boost::json::array out;
  out.reserve(rules.size());
  for (const Rule& r : rules) out.push_back(rule_to_value(r));
  return out;
}

std::string rules_to_json(const std::vector<Rule>& rules) { return json_write_compact(rules_to_value(rules)); }

std::string rules_to_pretty_json(const std::vector<Rule>& rules) { return json_write_pretty(rules_to_value(rules)); }

bool rule_concerns_account(const std::vector<std::string>& accounts, std::string_view account_id) {
  return accounts.empty() || std::find(accounts.begin(), accounts.end(), account_id) != accounts.end();
}

bool rule_concerns_account(const Rule& rule, std::string_view account_id) {
  return rule_concerns_account(rule.accounts, account_id);
}

bool rule_name_is_free(const std::vector<std::string>& names, std::string_view candidate) {
  const std::string wanted = to_lower(trim_white_space(candidate));
  return std::none_of(names.begin(), names.end(),
                      [&](const std::string& name) { return to_lower(trim_white_space(name)) == wanted; });
}

}  // namespace mervok
