#pragma once
// The export of rules to a portable file: which of the chosen rules can be shared, which
// cannot and why, which hold the user's own addresses, and the file's default name.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "engine/imap/session_slots.hpp"
#include "engine/rules/rules_file.hpp"
#include "engine/rules/rules_state.hpp"
#include "runtime/runtime.hpp"

namespace mervok {

// Each account's folder listing is given this long, connection included; a silent server
// leaves its account out of the delimiter map instead of holding up the export.
inline constexpr runtime::Duration kExportListingLimit = std::chrono::seconds(5);

struct ExportContext {
  std::vector<std::string> own_addresses;  // every account's email, in account order
  FolderDelimiterMap delimiters;           // over every account, later ones winning
};

// The stored rules whose id is listed (every rule without ids), in stored order.
Result<std::vector<Rule>> rules_export_select(RulesState& rules, const std::optional<std::vector<std::string>>& ids);

struct ExportServices {
  RulesState& rules;
  imap::SessionContext sessions;
  runtime::Duration listing_limit = kExportListingLimit;
};

// The addresses, and the folders' delimiters when a chosen rule moves mail (accounts one after
// another; a failed or late listing leaves its account out without a message).
runtime::Task<Result<ExportContext>> rules_export_context(const ExportServices& services,
                                                          const std::vector<Rule>& chosen);

// {"count", "excluded", "personal"} for the chosen rules, rules with personal data counted.
runtime::Task<Result<boost::json::object>> rules_export_prepare(ExportServices services,
                                                                std::optional<std::vector<std::string>> ids);

// What a save writes: the pretty document and the file's default name; invalid_configuration
// "Aucune règle à exporter." when no rule is left for the file.
struct ExportFile {
  std::string text;
  std::string default_name;
};
runtime::Task<Result<ExportFile>> rules_export_build(ExportServices services,
                                                     std::optional<std::vector<std::string>> ids,
                                                     bool exclude_personal);

// Writes the text in place at the path the user chose (created, or its content replaced);
// rules_export_failed with a French message otherwise.
Status rules_export_write(const std::filesystem::path& path, std::string_view text);

// Alphanumeric characters lower-cased, runs of anything else one "-", none at either end, then
// the first 60 characters.
std::string export_slug(std::string_view name);
// "regle-{slug}.json" when ids were given and exactly one rule is chosen, else
// "regles-mervok.json".
std::string export_default_name(bool ids_given, const std::vector<Rule>& chosen);

}  // namespace mervok
