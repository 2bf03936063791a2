#include "engine/rules/rule_checks.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "util/text.hpp"

namespace mervok {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_text_field(ConditionField f) {
  return f == ConditionField::from || f == ConditionField::to || f == ConditionField::cc ||
         f == ConditionField::subject || f == ConditionField::body;
}

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

EngineError invalid(std::string_view message) { return error_new(code::invalid_configuration, message); }

// Whole digits from `at`; answers how many.
std::size_t digits_at(std::string_view text, std::size_t at) {
  std::size_t n = 0;
  while (at + n < text.size() && is_digit(text[at + n])) ++n;
  return n;
}

std::optional<unsigned> small_number(std::string_view text) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<double> rule_size_number(std::string_view text) {
  bool negative = false;
  std::string_view rest = text;
  if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  const std::string word = to_lower(rest);
  if (word == "inf" || word == "infinity") {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (word == "nan") return std::numeric_limits<double>::quiet_NaN();

  // digits [. digits] [e [sign] digits], with digits on at least one side of the point.
  std::size_t at = 0;
  const std::size_t whole = digits_at(rest, at);
  at += whole;
  std::size_t fraction = 0;
  if (at < rest.size() && rest[at] == '.') {
    ++at;
    fraction = digits_at(rest, at);
    at += fraction;
  }
  if (whole == 0 && fraction == 0) return std::nullopt;
  bool negative_exponent = false;
  if (at < rest.size() && (rest[at] == 'e' || rest[at] == 'E')) {
    ++at;
    if (at < rest.size() && (rest[at] == '+' || rest[at] == '-')) {
      negative_exponent = rest[at] == '-';
      ++at;
    }
    const std::size_t exponent = digits_at(rest, at);
    if (exponent == 0) return std::nullopt;
    at += exponent;
  }
  if (at != rest.size()) return std::nullopt;

  double value = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // Past the double range: an infinity, or zero for a tiny number.
    value = negative_exponent ? 0.0 : std::numeric_limits<double>::infinity();
  } else if (ec != std::errc{} || end != rest.data() + rest.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<std::chrono::year_month_day> rule_date_value(std::string_view text) {
  const std::size_t first = text.find('-');
  if (first == std::string_view::npos) return std::nullopt;
  const std::size_t second = text.find('-', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  const std::string_view year_text = text.substr(0, first);
  const std::string_view month_text = text.substr(first + 1, second - first - 1);
  const std::string_view day_text = text.substr(second + 1);
  if (year_text.empty() || year_text.size() > 6 || digits_at(year_text, 0) != year_text.size()) return std::nullopt;
  if (month_text.empty() || month_text.size() > 2 || digits_at(month_text, 0) != month_text.size()) {
    return std::nullopt;
  }
  if (day_text.empty() || day_text.size() > 2 || digits_at(day_text, 0) != day_text.size()) return std::nullopt;
  auto year = small_number(year_text);
  auto month = small_number(month_text);
  auto day = small_number(day_text);
  if (!year || !month || !day) return std::nullopt;
  std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                   std::chrono::day(*day)};
  if (!date.ok()) return std::nullopt;
  return date;
}

bool rule_operator_admitted(ConditionField field, ConditionOperator op) {
  using O = ConditionOperator;
  switch (field) {
    case ConditionField::from:
    case ConditionField::to:
    case ConditionField::cc:
    case ConditionField::subject:
    case ConditionField::body:
      return op == O::contains || op == O::not_contains || op == O::is || op == O::is_not || op == O::starts_with ||
             op == O::ends_with || op == O::is_empty || op == O::is_not_empty;
    case ConditionField::date:
      return op == O::before || op == O::after;
    case ConditionField::size:
      return op == O::greater || op == O::less;
    case ConditionField::has_attachments:
      return op == O::is_empty || op == O::is_not_empty;
    case ConditionField::account:
      return op == O::is || op == O::is_not;
  }
  return false;
}

bool rule_operator_needs_value(ConditionField field, ConditionOperator op) {
  if (field == ConditionField::has_attachments) return false;
  if (is_text_field(field)) return op != ConditionOperator::is_empty && op != ConditionOperator::is_not_empty;
  return true;
}

Status rule_validate(const Rule& rule) {
  if (is_blank(rule.id) || rule.id.size() > kRuleIdMaxBytes) return invalid("Identifiant de règle invalide.");
  if (is_blank(rule.name) || utf8_length(rule.name) > kRuleNameMaxChars) {
    return invalid("Donnez à la règle un nom de 120 caractères au plus.");
  }
  if (rule.conditions.empty()) return invalid("Une règle doit avoir au moins une condition.");
  if (rule.conditions.size() > kRuleMaxConditions) return invalid("Trop de conditions (20 au plus).");
  for (const Condition& c : rule.conditions) {
    if (!rule_operator_admitted(c.field, c.op)) return invalid("Opérateur incompatible avec ce champ.");
    if (rule_operator_needs_value(c.field, c.op) && is_blank(c.value)) {
      return invalid("Une condition n’a pas de valeur.");
    }
    if (c.field == ConditionField::date && !rule_date_value(trim_white_space(c.value))) {
      return invalid("Date invalide dans une condition.");
    }
    if (c.field == ConditionField::size) {
      auto size = rule_size_number(trim_white_space(c.value));
      if (!size || std::isnan(*size) || *size < 0) return invalid("Taille invalide dans une condition.");
    }
  }
  if (rule.actions.empty()) return invalid("Une règle doit avoir au moins une action.");
  if (rule.actions.size() > kRuleMaxActions) return invalid("Trop d’actions (10 au plus).");
  for (const RuleAction& a : rule.actions) {
    if (std::holds_alternative<action::AutoReply>(a) || std::holds_alternative<action::AutoForward>(a)) {
      return invalid("La réponse et le transfert automatiques ne sont pas encore disponibles.");
    }
  }
  std::size_t moves = 0;
  for (const RuleAction& a : rule.actions) moves += is_moving_action(a) ? 1 : 0;
  if (moves > 1) return invalid("Une règle ne peut déplacer un message que vers un seul dossier.");
  for (const RuleAction& a : rule.actions) {
    const auto* move = std::get_if<action::MoveTo>(&a);
    if (move != nullptr && is_blank(move->folder)) return invalid("Choisissez le dossier de destination.");
  }
  return {};
}

}  // namespace mervok
