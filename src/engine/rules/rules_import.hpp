#pragma once
// The first step of an import: for every rule of a file, whether it can be imported, whether
// the user already has the same rule, and which folder of the receiving account each move
// would go to. Changes nothing; the only server work is one folder listing, and only when a
// move or an existing rule needs it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "engine/accounts/account_store.hpp"
#include "engine/imap/folder_list.hpp"
#include "engine/imap/session_slots.hpp"
#include "engine/rules/rules_file.hpp"
#include "engine/rules/rules_state.hpp"
#include "runtime/runtime.hpp"

namespace mervok {

// The first selectable folder, in list order, whose display segments equal the wanted ones one
// by one once both are lower-cased (no trimming); none when there is no such folder.
const imap::ImapFolder* folder_match_segments(const std::vector<imap::ImapFolder>& folders,
                                              const std::vector<std::string>& wanted);

// A portable rule in the file's JSON form, keys in the file's order.
boost::json::object portable_rule_to_value(const PortableRule& rule);

// The listing of the receiving account: the folders, or the message of the failure.
struct PreviewFolders {
  std::vector<imap::ImapFolder> folders;
  std::optional<std::string> error;
};

// Whether the preview needs the account's folders: an importable item moves, or the user has
// at least one rule whose moves must be compared.
bool import_preview_needs_folders(const std::vector<ImportItem>& items, const std::vector<Rule>& rules);

// The reply of a preview from what was read: "readOnly", "items", "folders" (selectable ones,
// in listing order) and "foldersError".
boost::json::object import_preview_reply(const std::vector<ImportItem>& items, const std::vector<Rule>& rules,
                                         std::string_view account_id, bool read_only, const PreviewFolders& listed);

struct ImportPreviewContext {
  RulesState& rules;
  imap::SessionContext sessions;  // its accounts are the ones looked up
};

// The file read, the account found, the rules loaded (each failure ends the command), then the
// folders listed when needed (a failure shows in "foldersError").
runtime::Task<Result<boost::json::object>> rules_import_preview(ImportPreviewContext ctx, std::string content,
                                                                std::string account_id);

// The second step: the chosen items added as disabled rules of the receiving account, each move
// sent to an existing folder or to one created from the item's segments.
struct ImportSelection {
  std::uint64_t index = 0;            // the item's position in the file's rule list
  std::optional<std::string> folder;  // an existing folder's full server path
  bool create_folder = false;         // create the folder named by the segments instead
  friend bool operator==(const ImportSelection&, const ImportSelection&) = default;
};

// "index" required, "folder" text or null, "createFolder" a boolean; other keys skipped.
JsonResult<std::vector<ImportSelection>> import_selections_from_value(const boost::json::value& v);

struct ImportCommitContext {
  RulesState& rules;
  imap::SessionContext sessions;
  runtime::Duration create_limit = imap::kOperationLimit;
};

// Each selection handled in order (a failing one adds a French text and nothing else), then one
// read-change-write of the rule list appending the new rules to the list as it then stands,
// their names chosen against it. Replies "imported", "foldersCreated", "errors" and "rules".
runtime::Task<Result<boost::json::object>> rules_import_commit(ImportCommitContext ctx, std::string content,
                                                               std::string account_id,
                                                               std::vector<ImportSelection> selections);

// A free name for an imported rule: the trimmed name, else its first 100 characters with
// " (importée)", then " (importée 2)", " (importée 3)" and so on.
std::string import_rule_name(const std::vector<std::string>& names, std::string_view name);

}  // namespace mervok
