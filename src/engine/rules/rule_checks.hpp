#pragma once
// The one set of checks a rule passes before it is stored, and the two value readers the
// checks share with matching, so that a rule that validates always reads the same way there.

#include <chrono>
#include <optional>
#include <string_view>

#include "engine/rules/rule_model.hpp"
#include "util/error.hpp"

namespace mervok {

inline constexpr std::size_t kRuleIdMaxBytes = 80;
inline constexpr std::size_t kRuleNameMaxChars = 120;
inline constexpr std::size_t kRuleMaxConditions = 20;
inline constexpr std::size_t kRuleMaxActions = 10;

// A "size" value (trimmed by the caller): an optional sign, then digits with an optional
// decimal point and exponent, or inf, infinity, nan in any case. None for anything else (a
// decimal comma, hexadecimal, separators). Beyond the double range it reads as an infinity.
std::optional<double> rule_size_number(std::string_view text);

// A "date" value (trimmed by the caller) in the form year-month-day, a real calendar date with
// nothing after the day.
std::optional<std::chrono::year_month_day> rule_date_value(std::string_view text);

// Whether the operator is admitted for the field, and whether it needs a value.
bool rule_operator_admitted(ConditionField field, ConditionOperator op);
bool rule_operator_needs_value(ConditionField field, ConditionOperator op);

// invalid_configuration with the first failing check's French message, in a fixed order: id,
// name, conditions (count, then each one), actions (count, the reserved ones, moves, target).
Status rule_validate(const Rule& rule);

}  // namespace mervok
