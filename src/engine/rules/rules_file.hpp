#pragma once
// The portable rules file: rules carried from one installation or account to another. It keeps
// what a rule tests and does, and nothing tying it to the user's accounts: no id, enabled
// state, account list or activation time, no condition on an account, no automatic reply or
// forward, and a move's target as its folder names rather than a server path.
//
// A file is outside input: its size is checked before parsing, the rule list is capped, every
// record is read strictly, and whatever a file holds can only become a disabled rule of the
// receiving account. Nothing here touches a file, the network or a lock.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/json/array.hpp>

#include "engine/imap/folder_list.hpp"
#include "engine/rules/rule_model.hpp"
#include "util/error.hpp"

namespace mervok {

inline constexpr std::string_view kRulesFileFormat = "mervok-rules";
inline constexpr std::int64_t kRulesFileVersion = 1;
inline constexpr std::size_t kRulesFileMaxBytes = 1'048'576;
inline constexpr std::size_t kRulesFileMaxRules = 500;
inline constexpr std::size_t kPortableValueMaxChars = 1000;

struct PortableMoveTo {
  std::vector<std::string> folder;  // decoded segments, top level first, no leading INBOX
  friend bool operator==(const PortableMoveTo&, const PortableMoveTo&) = default;
};

// The shareable actions, in the order of their RuleAction counterparts.
using PortableAction =
    std::variant<PortableMoveTo, action::Archive, action::Trash, action::MarkRead, action::MarkUnread, action::AddFlag,
                 action::RemoveFlag, action::MarkImportant, action::RemoveImportant>;

struct PortableRule {
  std::string name;
  MatchMode match_mode = MatchMode::all;
  std::vector<Condition> conditions;
  std::vector<PortableAction> actions;
  bool stop_after = false;
  friend bool operator==(const PortableRule&, const PortableRule&) = default;
};

struct PortableRulesDocument {
  std::vector<PortableRule> rules;
  friend bool operator==(const PortableRulesDocument&, const PortableRulesDocument&) = default;
};

// One element of a file's rule list: what the user is shown for it, then the rule as read
// (name untrimmed) or why it cannot be imported.
struct ImportItem {
  std::string label;
  std::variant<PortableRule, std::string> content;
  const PortableRule* rule() const { return std::get_if<PortableRule>(&content); }
  const std::string* error() const { return std::get_if<std::string>(&content); }
  friend bool operator==(const ImportItem&, const ImportItem&) = default;
};

// A folder's full server path to its delimiter (none when the server lists none).
using FolderDelimiterMap = std::map<std::string, std::optional<std::string>, std::less<>>;

struct ExcludedRule {
  std::string name;  // as stored
  std::string reason;
  friend bool operator==(const ExcludedRule&, const ExcludedRule&) = default;
};

struct PersonalRule {
  std::string name;  // the portable, trimmed name
  std::vector<std::string> addresses;
  friend bool operator==(const PersonalRule&, const PersonalRule&) = default;
};

struct PortableExport {
  PortableRulesDocument document;
  std::vector<ExcludedRule> excluded;
  std::vector<PersonalRule> personal;
};

// Checks a file's whole text and reads its rules: rules_import_invalid or rules_import_version
// with a French message when the file as a whole cannot be taken.
Result<std::vector<ImportItem>> portable_rules_parse(std::string_view content);

// One item per element of the "rules" array, in order; never fails as a whole.
std::vector<ImportItem> portable_rule_read(const boost::json::array& elements);

// The rule's portable form, or one of three fixed reasons why it cannot be shared.
std::variant<PortableRule, std::string> rule_to_portable(const Rule& rule, const FolderDelimiterMap& delimiters);

// The document of an export, with the rules left out and those naming one of the user's own
// addresses (found case-insensitively, reported as given).
PortableExport portable_rules_document(const std::vector<Rule>& rules, const std::vector<std::string>& own_addresses,
                                       const FolderDelimiterMap& delimiters, bool exclude_personal);

// The text by which two rules are recognised as doing the same thing, whatever their names,
// the order of their conditions and actions, and the case and surrounding spaces of values.
std::string portable_rule_signature(const PortableRule& rule);

// Adds each folder's path and delimiter to the map; a path met again replaces the earlier one.
void folder_delimiter_map(FolderDelimiterMap& map, const std::vector<imap::ImapFolder>& folders);

// The written file: pretty JSON with two spaces, every field written, no final line break.
std::string portable_rules_to_text(const PortableRulesDocument& document);

// The candidate rule a portable one stands for: disabled, no id, accounts or activation time,
// each move's folder its segments joined by " / ".
Rule portable_rule_candidate(const PortableRule& rule);

}  // namespace mervok
