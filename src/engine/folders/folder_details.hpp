#pragma once
// folder_details: what a folder holds and why it cannot be deleted, asked before the user is
// offered to delete it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>

#include "engine/folders/folder_commands.hpp"

namespace mervok::folders {

struct FolderDetails {
  std::string path;
  std::string label;
  std::uint32_t messages = 0;           // 0 for a folder that cannot be opened
  std::vector<std::string> subfolders;  // labels, in listing order
  std::vector<std::string> rules;       // names of the rules moving mail into it or below, in file order
  std::optional<std::string> blocked;   // why it cannot be deleted
};

// {"path", "label", "messages", "subfolders", "rules", "blocked"}, in that order.
boost::json::object folder_details_to_json(const FolderDetails& details);

// Refuses an account in read-only mode; counts with an EXAMINE (none for a folder that cannot
// be opened) and asks the server's rights only when nothing else already blocks the delete.
Task<Result<FolderDetails>> folder_details(FoldersContext ctx, std::string account_id, std::string path);

}  // namespace mervok::folders
