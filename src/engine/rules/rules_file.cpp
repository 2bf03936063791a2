/*
 * Converts rules to and from the portable JSON file. On import, portable_rules_parse checks the
 * file as a whole and passes its list to portable_rule_read, which reads each element strictly,
 * then checks its content, so that one bad rule does not stop the others. On export,
 * portable_rules_document converts each stored rule through rule_to_portable, sorts out those that
 * cannot be shared or that name the user, and portable_rules_to_text writes the rest. Both
 * directions use the same name functions and action table, which keeps written names readable. The
 * functions work on their arguments and constants alone, with no state kept between calls.
 */
#include "engine/rules/rules_file.hpp"

#include <algorithm>
#include <array>
#include <span>

#include <fmt/format.h>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "engine/imap/folder_names.hpp"
#include "engine/rules/rule_checks.hpp"
#include "engine/rules/rules_import.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace mervok {
namespace {

constexpr std::array<std::string_view, 3> kDocumentKeys = {"format", "version", "rules"};
// The key lists must follow what portable_rule_to_value writes: a field added there but not here
// would make the reader refuse the exported rule.
constexpr std::array<std::string_view, 5> kPortableRuleKeys = {"name", "matchMode", "conditions", "actions",
                                                               "stopAfter"};
constexpr std::array<std::string_view, 3> kConditionKeys = {"field", "operator", "value"};
constexpr std::array<std::string_view, 2> kMoveKeys = {"type", "folder"};
constexpr std::size_t kLabelChars = 120;

// The readers below answer a bare nullopt for any fault of shape, so this one message covers them
// all and does not say which field was at fault.
constexpr std::string_view kUnreadable = "Contenu non reconnu : champ inconnu, absent ou de mauvais type.";

EngineError invalid(std::string_view message) { return error_new(ErrorCode::rules_import_invalid, message); }

// Refuses extra keys but does not ask for the listed ones to be present; each reader checks for
// the keys it needs.
bool only_keys(const boost::json::object& o, std::span<const std::string_view> keys) {
  return std::ranges::all_of(
      o, [&](const auto& member) { return std::ranges::find(keys, std::string_view(member.key())) != keys.end(); });
}

// The index of the enumerator whose JSON name is the text, by the model's own name table.
template <class Enum, std::size_t N, class NameOf>
std::optional<Enum> read_choice(const boost::json::value* v, NameOf name_of) {
  // A null pointer is what if_contains gives for an absent key, so absent, mistyped and unknown
  // names all end as nullopt.
  if (v == nullptr || !v->is_string()) return std::nullopt;
  const std::string_view text = v->get_string();
  // The cast relies on the enumerators being numbered from 0 without gaps, and N must cover them
  // all: an enumerator at index N or above would never be recognised.
  for (std::size_t i = 0; i < N; ++i) {
    if (name_of(static_cast<Enum>(i)) == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

std::optional<Condition> read_condition(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (o == nullptr || !only_keys(*o, kConditionKeys)) return std::nullopt;
  auto field = read_choice<ConditionField, 9>(o->if_contains("field"), condition_field_name);
  auto op = read_choice<ConditionOperator, 12>(o->if_contains("operator"), condition_operator_name);
  if (!field || !op) return std::nullopt;
  Condition c{*field, *op, {}};
  // The value may be absent and then reads as empty text, but a value of another type, null
  // included, refuses the condition.
  if (const auto* value = o->if_contains("value")) {
    if (!value->is_string()) return std::nullopt;
    c.value = value->get_string();
  }
  return c;
}

// The shareable action types, in the order of PortableAction's alternatives.
constexpr std::array<std::string_view, 9> kPortableActionTypes = {"moveTo",     "archive",       "trash",
                                                                  "markRead",   "markUnread",    "addFlag",
                                                                  "removeFlag", "markImportant", "removeImportant"};
// This catches a missing or surplus name but not a swapped one; the order has to be kept by hand,
// since an index into the table is also used as an index into the variant.
static_assert(kPortableActionTypes.size() == std::variant_size_v<PortableAction>);

template <std::size_t... I>
PortableAction action_of_index(std::size_t index, std::index_sequence<I...> /*unused*/) {
  PortableAction out;
  ((index == I ? (out = std::variant_alternative_t<I, PortableAction>{}, 0) : 0), ...);
  return out;
}

std::optional<PortableAction> read_action(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (o == nullptr) return std::nullopt;
  const auto* type = o->if_contains("type");
  if (type == nullptr || !type->is_string()) return std::nullopt;
  const auto found = std::ranges::find(kPortableActionTypes, std::string_view(type->get_string()));
  if (found == kPortableActionTypes.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(found - kPortableActionTypes.begin());
  // Index 0 is "moveTo", the one shareable type with a field of its own to read.
  if (index != 0) {
    // An action without a field skips every other key.
    return action_of_index(index, std::make_index_sequence<std::variant_size_v<PortableAction>>{});
  }
  if (!only_keys(*o, kMoveKeys)) return std::nullopt;
  const auto* folder = o->if_contains("folder");
  if (folder == nullptr || !folder->is_array()) return std::nullopt;
  PortableMoveTo move;
  move.folder.reserve(folder->get_array().size());
  // An empty list passes here and is refused later by valid_move, so the user is told about the
  // folder rather than about unreadable content.
  for (const auto& segment : folder->get_array()) {
    if (!segment.is_string()) return std::nullopt;
    move.folder.emplace_back(segment.get_string());
  }
  return move;
}

// One unreadable condition or action refuses the whole rule, because a rule missing one of its
// tests could match more mail than intended. Only the shape is judged here; item_problem judges
// the content.
std::optional<PortableRule> read_portable_rule(const boost::json::value& v) {
  const auto* o = v.if_object();
  if (o == nullptr || !only_keys(*o, kPortableRuleKeys)) return std::nullopt;
  PortableRule rule;
  const auto* name = o->if_contains("name");
  if (name == nullptr || !name->is_string()) return std::nullopt;
  rule.name = name->get_string();
  auto mode = read_choice<MatchMode, 2>(o->if_contains("matchMode"), match_mode_name);
  if (!mode) return std::nullopt;
  rule.match_mode = *mode;
  const auto* conditions = o->if_contains("conditions");
  const auto* actions = o->if_contains("actions");
  if (conditions == nullptr || !conditions->is_array() || actions == nullptr || !actions->is_array()) {
    return std::nullopt;
  }
  for (const auto& c : conditions->get_array()) {
    auto condition = read_condition(c);
    if (!condition) return std::nullopt;
    rule.conditions.push_back(std::move(*condition));
  }
  for (const auto& a : actions->get_array()) {
    auto act = read_action(a);
    if (!act) return std::nullopt;
    rule.actions.push_back(std::move(*act));
  }
  // An absent stopAfter leaves the default of false, while any value that is not a boolean refuses
  // the rule.
  if (const auto* stop = o->if_contains("stopAfter")) {
    if (!stop->is_bool()) return std::nullopt;
    rule.stop_after = stop->get_bool();
  }
  return rule;
}

// Works on the raw element rather than on a read rule, so that an element refused by the readers
// can still be shown to the user. A missing or blank name falls back to the position counted from
// 1: index 2 gives "Règle n° 3".
std::string item_label(const boost::json::value& element, std::size_t index) {
  if (const auto* o = element.if_object()) {
    if (const auto* name = o->if_contains("name"); name != nullptr && name->is_string()) {
      const std::string_view trimmed = trim_white_space(name->get_string());
      if (!trimmed.empty()) return std::string(utf8_prefix(trimmed, kLabelChars));
    }
  }
  return fmt::format("Règle n° {}", index + 1);
}

bool valid_move(const PortableMoveTo& move) {
  // The test for emptiness is needed on its own, since all_of is true for an empty list.
  return !move.folder.empty() && move.folder.size() <= imap::kFolderPathSegments &&
         std::ranges::all_of(move.folder, [](const std::string& s) { return imap::is_valid_folder_segment(s); });
}

// The first failing check's message, steps in a fixed order: each looks at every condition or
// action before the next one runs.
std::optional<std::string> item_problem(const PortableRule& rule) {
  // An export never writes such a condition, because rule_to_portable drops it or refuses the
  // rule; this guards against files written or edited by other means.
  if (std::ranges::any_of(rule.conditions, [](const Condition& c) { return c.field == ConditionField::account; })) {
    return "Une condition porte sur un compte précis, ce qu’un fichier de règles ne peut pas contenir.";
  }
  // The limit is on characters, not bytes, and is inclusive: a value of 1000 characters passes and
  // one of 1001 does not.
  if (std::ranges::any_of(rule.conditions,
                          [](const Condition& c) { return utf8_length(c.value) > kPortableValueMaxChars; })) {
    return fmt::format("Une condition dépasse {} caractères.", kPortableValueMaxChars);
  }
  for (const auto& a : rule.actions) {
    if (const auto* move = std::get_if<PortableMoveTo>(&a); move != nullptr && !valid_move(*move)) {
      return "Le dossier de destination est invalide.";
    }
  }
  // The last step puts the rule through rule_validate in the form it would take once imported. The
  // candidate has no id, so a placeholder is set for the check; the candidate is then discarded
  // and the caller keeps the portable rule.
  Rule candidate = portable_rule_candidate(rule);
  candidate.id = "validation";
  if (Status checked = rule_validate(candidate); !checked) return std::move(checked).error().message;
  return std::nullopt;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += separator;
    out += parts[i];
  }
  return out;
}

// Changes an ASCII first letter only, which is enough for names such as "markRead", and leaves
// other text as it is.
std::string capitalised(std::string_view name) {
  std::string out(name);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string_view portable_action_name(const PortableAction& a) { return kPortableActionTypes.at(a.index()); }

// A slash is looked for first because a dot may well be part of a folder's name: "Clients/acme.fr"
// gives "/", "INBOX.Clients" gives ".", and "Clients" gives none.
std::optional<std::string> guessed_delimiter(std::string_view path) {
  if (path.find('/') != std::string_view::npos) return "/";
  if (path.find('.') != std::string_view::npos) return ".";
  return std::nullopt;
}

}  // namespace

Rule portable_rule_candidate(const PortableRule& rule) {
  Rule out;
  out.name = std::string(trim_white_space(rule.name));
  out.enabled = false;
  out.match_mode = rule.match_mode;
  out.conditions = rule.conditions;
  out.stop_after = rule.stop_after;
  for (const auto& a : rule.actions) {
    std::visit(
        [&](const auto& alt) {
          using T = std::decay_t<decltype(alt)>;
          // A move is the only action stored in another form: the folders "Clients" and "2024"
          // become the target "Clients / 2024". The other alternatives have the same type in both
          // variants and are copied as they are.
          if constexpr (std::is_same_v<T, PortableMoveTo>) {
            out.actions.emplace_back(action::MoveTo{join(alt.folder, " / ")});
          } else {
            out.actions.emplace_back(alt);
          }
        },
        a);
  }
  return out;
}

std::vector<ImportItem> portable_rule_read(const boost::json::array& elements) {
  std::vector<ImportItem> items;
  items.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // Each item starts out as unreadable and is overwritten once its rule has been read, either by
    // the problem found or by the rule itself, so there is one item per element whatever happens.
    ImportItem item{item_label(elements[i], i), std::string(kUnreadable)};
    if (auto rule = read_portable_rule(elements[i])) {
      if (auto problem = item_problem(*rule)) {
        item.content = std::move(*problem);
      } else {
        item.content = std::move(*rule);
      }
    }
    items.push_back(std::move(item));
  }
  return items;
}

Result<std::vector<ImportItem>> portable_rules_parse(std::string_view content) {
  // The size is tested before anything is parsed, which bounds the work a huge file can cause. It
  // counts every byte, leading byte order marks included, and exactly 1'048'576 bytes still pass.
  if (content.size() > kRulesFileMaxBytes) {
    return invalid("Ce fichier est trop volumineux pour être un fichier de règles (1 Mo au plus).");
  }
  // Some editors put this mark before UTF-8 text, and the JSON grammar has no place for it. Only
  // the view is shortened; the text is not copied.
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  while (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());

  // A key given twice counts once, with its last value, at every level.
  auto parsed = json_parse(content, DuplicateKeys::keep_last);
  if (!parsed) return invalid("Ce fichier n’est pas un fichier JSON valide.");
  const auto* root = parsed->if_object();
  // A root that is not an object leaves format null and so gets the same answer as a foreign file.
  // Past the next test root is known not to be null, which the code below relies on.
  const auto* format = root != nullptr ? root->if_contains("format") : nullptr;
  if (format == nullptr || !format->is_string() || format->get_string() != kRulesFileFormat) {
    return invalid("Ce fichier n’est pas un fichier de règles Mervok.");
  }

  // Only an integer written without fraction or exponent reads as int64 or uint64.
  const auto* version = root->if_contains("version");
  // Stays empty for a negative number as well, so -1 is reported as an unreadable version and not
  // as an unsupported one.
  std::optional<std::uint64_t> number;
  if (version != nullptr && version->is_int64() && version->get_int64() >= 0) {
    number = static_cast<std::uint64_t>(version->get_int64());
  } else if (version != nullptr && version->is_uint64()) {
    number = version->get_uint64();
  }
  if (!number) return invalid("La version du format de ce fichier est absente ou illisible.");
  if (*number == 0) {
    return error_new(ErrorCode::rules_import_version, "La version 0 de ce format n’est pas prise en charge.");
  }
  if (*number > static_cast<std::uint64_t>(kRulesFileVersion)) {
    return error_new(ErrorCode::rules_import_version,
                     fmt::format("Ce fichier utilise la version {} du format, plus récente que celle que connaît ce "
                                 "Mervok (version {}). Mettez Mervok à jour pour l’importer.",
                                 *number, kRulesFileVersion));
  }

  // Unknown keys are looked for only after the version has been accepted; otherwise a file of a
  // later format with new keys would be called invalid instead of too recent. The smallest key in
  // byte order is reported, so the message does not depend on the order in the file: "zeta" and
  // "alpha" give "alpha" either way round.
  std::optional<std::string_view> unexpected;
  for (const auto& member : *root) {
    const std::string_view key = member.key();
    if (std::ranges::find(kDocumentKeys, key) == kDocumentKeys.end() && (!unexpected || key < *unexpected)) {
      unexpected = key;
    }
  }
  if (unexpected) {
    // The key is echoed as text; control characters are dropped so the sentence stays one line.
    return invalid(fmt::format("Ce fichier contient une donnée inattendue (« {} ») : il n’a pas été importé.",
                               printable_excerpt(*unexpected, kLabelChars)));
  }

  const auto* rules = root->if_contains("rules");
  if (rules == nullptr || !rules->is_array()) return invalid("Ce fichier ne contient aucune liste de règles.");
  // Exactly 500 rules are accepted, and an empty list is no error: it gives an empty list of
  // items.
  if (rules->get_array().size() > kRulesFileMaxRules) {
    return invalid(fmt::format("Ce fichier contient trop de règles ({} au plus).", kRulesFileMaxRules));
  }
  return portable_rule_read(rules->get_array());
}

// Refusals come before any action is converted, and the first one found gives the reason. The
// delimiters serve only to split the targets of moves.
std::variant<PortableRule, std::string> rule_to_portable(const Rule& rule, const FolderDelimiterMap& delimiters) {
  PortableRule out;
  for (const auto& c : rule.conditions) {
    if (c.field != ConditionField::account) {
      // An "is" condition on an account can be dropped when all conditions must match, as it
      // merely limits the rule to one account and the other tests stay whole. Under the other mode
      // it could make the rule match by itself, and with another operator it says something else,
      // so the rule is refused.
      out.conditions.push_back(c);
    } else if (rule.match_mode != MatchMode::all || c.op != ConditionOperator::is) {
      return std::string("Une condition porte sur un compte précis et ne peut pas être partagée.");
    }
  }
  // Reached with nothing left to test once account conditions are dropped; exporting the rule
  // would give one without any condition.
  if (out.conditions.empty()) return std::string("Sa seule condition porte sur un compte précis.");
  for (const auto& a : rule.actions) {
    if (std::holds_alternative<action::AutoReply>(a) || std::holds_alternative<action::AutoForward>(a)) {
      return std::string("Cette action ne peut pas être partagée.");
    }
  }
  for (const auto& a : rule.actions) {
    std::visit(
        [&](const auto& alt) {
          using T = std::decay_t<decltype(alt)>;
          if constexpr (std::is_same_v<T, action::MoveTo>) {
            const auto known = delimiters.find(alt.folder);
            // An entry in the map wins even when it holds no delimiter, since the server has then
            // said that there is none; the guess is kept for paths that no listing returned.
            const auto delimiter = known != delimiters.end() ? known->second : guessed_delimiter(alt.folder);
            out.actions.emplace_back(PortableMoveTo{imap::folder_path_segments(alt.folder, delimiter)});
          } else if constexpr (!std::is_same_v<T, action::AutoReply> && !std::is_same_v<T, action::AutoForward>) {
            out.actions.emplace_back(alt);
          }
        },
        a);
  }
  out.name = std::string(trim_white_space(rule.name));
  out.match_mode = rule.match_mode;
  out.stop_after = rule.stop_after;
  return out;
}

PortableExport portable_rules_document(const std::vector<Rule>& rules, const std::vector<std::string>& own_addresses,
                                       const FolderDelimiterMap& delimiters, bool exclude_personal) {
  PortableExport out;
  // Pairs the lower-cased form used for searching with a pointer to the address as given, which is
  // the one reported. The pointers lead into own_addresses and hold for the length of the call.
  // Empty addresses are left out because an empty string is found in every text.
  std::vector<std::pair<std::string, const std::string*>> lowered;
  for (const auto& address : own_addresses) {
    if (!address.empty()) lowered.emplace_back(to_lower(address), &address);
  }
  for (const auto& rule : rules) {
    auto converted = rule_to_portable(rule, delimiters);
    if (auto* reason = std::get_if<std::string>(&converted)) {
      out.excluded.push_back({rule.name, std::move(*reason)});
      continue;
    }
    auto& portable = std::get<PortableRule>(converted);
    // The search covers the name and the values of the conditions that remain, so an address that
    // stood only in a dropped account condition does not mark the rule as personal.
    std::vector<std::string> texts{to_lower(portable.name)};
    for (const auto& c : portable.conditions) texts.push_back(to_lower(c.value));
    std::vector<std::string> found;
    for (const auto& entry : lowered) {
      const std::string& lower = entry.first;
      const std::string& original = *entry.second;
      const bool mentioned =
          std::ranges::any_of(texts, [&](const std::string& t) { return t.find(lower) != std::string::npos; });
      if (mentioned && std::ranges::find(found, original) == found.end()) found.push_back(original);
    }
    if (!found.empty()) {
      // The rule is listed as personal whether or not it is then left out. Its name is copied
      // here, before the rule is moved into the document below.
      out.personal.push_back({portable.name, std::move(found)});
      if (exclude_personal) continue;
    }
    out.document.rules.push_back(std::move(portable));
  }
  return out;
}

// Builds four parts separated by "#": mode, conditions, actions and the stop flag. For a rule that
// marks as read, moves to trash and stops, the last two are "MarkRead&Trash" and "true". The name
// is left out, and repeated conditions are not merged, so a rule with the same condition twice
// differs from one that has it once.
std::string portable_rule_signature(const PortableRule& rule) {
  std::vector<std::string> conditions;
  for (const auto& c : rule.conditions) {
    conditions.push_back(fmt::format("{}|{}|{}", capitalised(condition_field_name(c.field)),
                                     capitalised(condition_operator_name(c.op)), to_lower(trim_white_space(c.value))));
  }
  std::vector<std::string> actions;
  for (const auto& a : rule.actions) {
    if (const auto* move = std::get_if<PortableMoveTo>(&a)) {
      // Folder names are compared without case too: "Clients" then "2024" gives
      // "moveTo|clients/2024".
      actions.push_back("moveTo|" + to_lower(join(move->folder, "/")));
    } else {
      actions.push_back(capitalised(portable_action_name(a)));
    }
  }
  // Sorting the finished texts is what makes the order in the rule irrelevant.
  std::ranges::sort(conditions);
  std::ranges::sort(actions);
  // With fewer than two conditions, all and any mean the same, so the mode is left blank and such
  // rules compare equal whichever they carry.
  const std::string_view mode = rule.conditions.size() < 2 ? "" : (rule.match_mode == MatchMode::all ? "All" : "Any");
  return fmt::format("{}#{}#{}#{}", mode, join(conditions, "&"), join(actions, "&"),
                     rule.stop_after ? "true" : "false");
}

void folder_delimiter_map(FolderDelimiterMap& map, const std::vector<imap::ImapFolder>& folders) {
  for (const auto& folder : folders) map.insert_or_assign(folder.path, folder.delimiter);
}

// Boost.JSON objects keep their insertion order, so the order of these assignments is the order of
// the keys in the file.
boost::json::object portable_rule_to_value(const PortableRule& rule) {
  boost::json::object r;
  r["name"] = rule.name;
  r["matchMode"] = match_mode_name(rule.match_mode);
  boost::json::array conditions;
  for (const auto& c : rule.conditions) {
    boost::json::object o;
    o["field"] = condition_field_name(c.field);
    o["operator"] = condition_operator_name(c.op);
    o["value"] = c.value;
    conditions.emplace_back(std::move(o));
  }
  r["conditions"] = std::move(conditions);
  boost::json::array actions;
  for (const auto& a : rule.actions) {
    boost::json::object o;
    o["type"] = portable_action_name(a);
    // Only a move gets a "folder" key, written as a list of segments so that no server's delimiter
    // enters the file.
    if (const auto* move = std::get_if<PortableMoveTo>(&a)) {
      boost::json::array segments;
      for (const auto& s : move->folder) segments.emplace_back(s);
      o["folder"] = std::move(segments);
    }
    actions.emplace_back(std::move(o));
  }
  r["actions"] = std::move(actions);
  r["stopAfter"] = rule.stop_after;
  return r;
}

std::string portable_rules_to_text(const PortableRulesDocument& document) {
  boost::json::array rules;
  for (const auto& rule : document.rules) rules.emplace_back(portable_rule_to_value(rule));
  boost::json::object root;
  root["format"] = kRulesFileFormat;
  // This is the same constant that portable_rules_parse takes as its upper limit, so raising it
  // changes what is written and what is accepted together.
  root["version"] = kRulesFileVersion;
  root["rules"] = std::move(rules);
  return json_write_pretty(root);
}

}  // namespace mervok
