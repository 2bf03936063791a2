#include "engine/rules/rule_checks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace mervok {
namespace {

Rule valid_rule() {
  Rule r;
  r.id = "r1";
  r.name = "Factures";
  r.enabled = true;
  r.conditions = {Condition{ConditionField::subject, ConditionOperator::contains, "facture"}};
  r.actions = {action::MarkRead{}};
  return r;
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(RuleValidate, MessagesInOrder) {
  using F = ConditionField;
  using O = ConditionOperator;
  struct Case {
    const char* what;
    std::function<void(Rule&)> change;
    const char* message;  // nullptr: accepted
  };
  const Case cases[] = {
      {"valid", [](Rule&) {}, nullptr},
      {"id of 80 bytes", [](Rule& r) { r.id = repeat("é", 40); }, nullptr},
      {"id of 82 bytes", [](Rule& r) { r.id = repeat("é", 41); }, "Identifiant de règle invalide."},
      {"blank id", [](Rule& r) { r.id = "  "; }, "Identifiant de règle invalide."},
      {"name of 120", [](Rule& r) { r.name = repeat("é", 120); }, nullptr},
      {"name of 121", [](Rule& r) { r.name = repeat("a", 121); },
       "Donnez à la règle un nom de 120 caractères au plus."},
      {"119 and two spaces", [](Rule& r) { r.name = " " + repeat("a", 119) + " "; },
       "Donnez à la règle un nom de 120 caractères au plus."},
      {"blank name", [](Rule& r) { r.name = "\u3000"; }, "Donnez à la règle un nom de 120 caractères au plus."},
      {"nothing at all",
       [](Rule& r) {
         r.conditions.clear();
         r.actions.clear();
       },
       "Une règle doit avoir au moins une condition."},
      {"20 conditions", [](Rule& r) { r.conditions.resize(20, r.conditions[0]); }, nullptr},
      {"21 conditions", [](Rule& r) { r.conditions.resize(21, r.conditions[0]); }, "Trop de conditions (20 au plus)."},
      {"isEmpty without value",
       [](Rule& r) {
         r.conditions[0] = {F::subject, O::is_empty, ""};
       },
       nullptr},
      {"value of spaces", [](Rule& r) { r.conditions[0].value = "  "; }, "Une condition n’a pas de valeur."},
      {"hasAttachments is",
       [](Rule& r) {
         r.conditions[0] = {F::has_attachments, O::is, "x"};
       },
       "Opérateur incompatible avec ce champ."},
      {"account contains",
       [](Rule& r) {
         r.conditions[0] = {F::account, O::contains, "x"};
       },
       "Opérateur incompatible avec ce champ."},
      {"date greater",
       [](Rule& r) {
         r.conditions[0] = {F::date, O::greater, "2026-01-01"};
       },
       "Opérateur incompatible avec ce champ."},
      {"30 February",
       [](Rule& r) {
         r.conditions[0] = {F::date, O::before, "2026-02-30"};
       },
       "Date invalide dans une condition."},
      {"date and a time",
       [](Rule& r) {
         r.conditions[0] = {F::date, O::before, "2026-02-03T10"};
       },
       "Date invalide dans une condition."},
      {"date in spaces",
       [](Rule& r) {
         r.conditions[0] = {F::date, O::after, " 2026-02-03 "};
       },
       nullptr},
      {"negative size",
       [](Rule& r) {
         r.conditions[0] = {F::size, O::greater, "-1"};
       },
       "Taille invalide dans une condition."},
      {"decimal comma",
       [](Rule& r) {
         r.conditions[0] = {F::size, O::greater, "1,5"};
       },
       "Taille invalide dans une condition."},
      {"a word",
       [](Rule& r) {
         r.conditions[0] = {F::size, O::less, "nan"};
       },
       "Taille invalide dans une condition."},
      {"fraction",
       [](Rule& r) {
         r.conditions[0] = {F::size, O::less, " .5 "};
       },
       nullptr},
      {"no action", [](Rule& r) { r.actions.clear(); }, "Une règle doit avoir au moins une action."},
      {"11 actions", [](Rule& r) { r.actions.resize(11, action::MarkRead{}); }, "Trop d’actions (10 au plus)."},
      {"reply before moves",
       [](Rule& r) {
         r.actions = {action::Trash{}, action::Archive{}, action::AutoReply{"x"}};
       },
       "La réponse et le transfert automatiques ne sont pas encore disponibles."},
      {"two moves",
       [](Rule& r) {
         r.actions = {action::MoveTo{"A"}, action::Trash{}};
       },
       "Une règle ne peut déplacer un message que vers un seul dossier."},
      {"blank folder", [](Rule& r) { r.actions = {action::MoveTo{" "}}; }, "Choisissez le dossier de destination."},
  };
  for (const Case& c : cases) {
    Rule r = valid_rule();
    c.change(r);
    Status checked = rule_validate(r);
    if (c.message == nullptr) {
      EXPECT_TRUE(checked) << c.what << ": " << checked.error().message;
    } else {
      ASSERT_FALSE(checked) << c.what;
      EXPECT_EQ(checked.error().code, code::invalid_configuration);
      EXPECT_EQ(checked.error().message, c.message) << c.what;
    }
  }
}

TEST(RuleValues, SizeNumbers) {
  struct Case {
    const char* text;
    std::optional<double> value;
  };
  const Case cases[] = {
      {"10", 10.0},
      {"+1.5", 1.5},
      {"5.", 5.0},
      {".5", 0.5},
      {"1e3", 1000.0},
      {"2E-1", 0.2},
      {"-3", -3.0},
      {".", {}},
      {"1e", {}},
      {"0x10", {}},
      {"1 000", {}},
      {"1,5", {}},
      {"", {}},
      {"e5", {}},
      {"1_000", {}},
      {"1e400", INFINITY},
      {"INF", INFINITY},
      {"Infinity", INFINITY},
      {"-inf", -INFINITY},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rule_size_number(c.text), c.value) << c.text;
  }
  auto nan = rule_size_number("NaN");
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

TEST(RuleValues, Dates) {
  using namespace std::chrono;
  EXPECT_EQ(rule_date_value("2026-03-01"), year_month_day(year(2026), month(3), day(1)));
  EXPECT_EQ(rule_date_value("2024-02-29"), year_month_day(year(2024), month(2), day(29)));
  for (const char* bad :
       {"2025-02-29", "2026-13-01", "2026-03-01x", "2026/03/01", "2026-03", "", "-2026-03-01", "2026-003-01"}) {
    EXPECT_FALSE(rule_date_value(bad)) << bad;
  }
}

}  // namespace
}  // namespace mervok
