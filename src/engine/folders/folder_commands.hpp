#pragma once
// folder_create, folder_rename and folder_delete: each checks the request against a fresh
// listing, refuses before any change is sent, runs one folder operation exactly once, keeps the
// local state in step (the folder cache; on rename the rules' move targets) and answers the
// listing made afterwards.

#include <cstdint>
#include <optional>
#include <string>

#include <boost/json/object.hpp>

#include "engine/imap/folder_list.hpp"
#include "engine/imap/folder_ops.hpp"
#include "engine/imap/session_slots.hpp"
#include "engine/mail/mail_cache.hpp"
#include "engine/rules/rules_state.hpp"

namespace mervok::folders {

using imap::Task;

// What the folder commands borrow of the Engine for one call.
struct FoldersContext {
  imap::SessionContext session;
  mail::MailCache& cache;
  RulesState& rules;
  imap::FolderOpOptions options = {};
};

struct FolderOpResult {
  std::optional<std::string> path;  // the new path; none after a delete
  std::vector<imap::ImapFolder> folders;
  std::uint32_t rules_updated = 0;
  std::optional<std::string> warning;
};

// {"path", "folders", "rulesUpdated", "warning"}, in that order; the folders as mail_folders
// answers them.
boost::json::object folder_op_result_to_json(const FolderOpResult& result);

// `parent` is the full path of the parent folder, none for a top-level folder.
Task<Result<FolderOpResult>> folder_create(FoldersContext ctx, std::string account_id,
                                           std::optional<std::string> parent, std::string name);

// `name` is the new last segment: the folder keeps its parent.
Task<Result<FolderOpResult>> folder_rename(FoldersContext ctx, std::string account_id, std::string path,
                                           std::string name);

// `confirmed` is the message count the user saw before confirming.
Task<Result<FolderOpResult>> folder_delete(FoldersContext ctx, std::string account_id, std::string path,
                                           std::uint32_t confirmed);

}  // namespace mervok::folders
