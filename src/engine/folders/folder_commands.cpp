/*
 * Creates, renames and deletes the mail folders of an account. Each command checks that the
 * account is writable, fetches the folder listing, and validates the request against it, so most
 * refusals come before any change is sent. The change then goes out through run_once, local
 * follow-ups such as filter rules and cached data wait for its success, and answer_listed fetches
 * a second listing for the reply. An error from that last step therefore does not mean the change
 * failed.
 */
#include "engine/folders/folder_commands.hpp"

#include "engine/folders/folder_lookup.hpp"
#include "engine/folders/rule_targets.hpp"
#include "engine/imap/folder_names.hpp"

namespace mervok::folders {
namespace {

using imap::ImapFolder;
using imap::ImapSession;
using imap::SessionOperation;

EngineError protected_error() {
  return error_new(code::folder_protected, "Ce dossier système ne peut être ni renommé ni supprimé.");
}

// The folder operation, exactly once: a change of the folder tree is never sent twice.
Task<Status> run_once(const FoldersContext& ctx, const std::string& account_id, SessionOperation<void> operation) {
  // The references stay valid because each command awaits this helper at once, keeping its own
  // by-value parameters alive in its coroutine frame.
  co_return co_await imap::with_session_once<void>(ctx.session, account_id, std::move(operation));
}

// The listing after a change. Its failure is the command's, although the change was made.
Task<Result<FolderOpResult>> answer_listed(const FoldersContext& ctx, const std::string& account_id,
                                           FolderOpResult result) {
  auto listed = co_await imap::list_folders(ctx.session, account_id);
  if (!listed) co_return listed.error();
  result.folders = std::move(*listed);
  co_return result;
}

}  // namespace

boost::json::object folder_op_result_to_json(const FolderOpResult& result) {
  boost::json::object o;
  // Stays null after a deletion, as folder_delete sets no path; the key is written either way.
  o.emplace("path", result.path ? boost::json::value(*result.path) : boost::json::value(nullptr));
  o.emplace("folders", imap::folders_to_json(result.folders));
  o.emplace("rulesUpdated", result.rules_updated);
  o.emplace("warning", result.warning ? boost::json::value(*result.warning) : boost::json::value(nullptr));
  return o;
}

Task<Result<FolderOpResult>> folder_create(FoldersContext ctx, std::string account_id,
                                           std::optional<std::string> parent, std::string name) {
  // Comes before the listing, so a refused account costs no session work.
  if (auto writable = account_writable_check(ctx.session.accounts, account_id); !writable) {
    co_return writable.error();
  }
  auto listed = co_await imap::list_folders(ctx.session, account_id);
  if (!listed) co_return listed.error();
  const std::vector<ImapFolder>& folders = *listed;
  auto trimmed = imap::validate_folder_name(name, imap::hierarchy_delimiter(folders));
  if (!trimmed) co_return trimmed.error();
  std::optional<ImapFolder> parent_folder;
  if (parent) {
    auto found = find_folder(folders, *parent);
    if (!found) co_return found.error();
    parent_folder = std::move(*found);
  }
  // A null parent pointer asks for a path without a parent, used when the caller gave none. A
  // parent that was given but not found has already ended the command.
  auto path = imap::build_child_path(folders, parent_folder ? &*parent_folder : nullptr, *trimmed);
  if (!path) co_return path.error();
  if (auto free = imap::ensure_path_free(folders, *path); !free) co_return free.error();

  // The operation owns copies of the path and options, so it does not depend on this function's
  // locals, and `path` can be moved into the result afterwards.
  SessionOperation<void> create = [path = *path, options = ctx.options](ImapSession& session) {
    return imap::create_folder_op(session, path, options);
  };
  if (auto created = co_await run_once(ctx, account_id, std::move(create)); !created) co_return created.error();
  FolderOpResult result;
  result.path = std::move(*path);
  co_return co_await answer_listed(ctx, account_id, std::move(result));
}

Task<Result<FolderOpResult>> folder_rename(FoldersContext ctx, std::string account_id, std::string path,
                                           std::string name) {
  if (auto writable = account_writable_check(ctx.session.accounts, account_id); !writable) {
    co_return writable.error();
  }
  auto listed = co_await imap::list_folders(ctx.session, account_id);
  if (!listed) co_return listed.error();
  const std::vector<ImapFolder>& folders = *listed;
  auto found = find_folder(folders, path);
  if (!found) co_return found.error();
  const ImapFolder& folder = *found;
  if (is_protected_folder(folder)) co_return protected_error();
  const std::string delimiter = folder_delimiter(folders, folder);
  auto trimmed = imap::validate_folder_name(name, delimiter);
  if (!trimmed) co_return trimmed.error();
  std::string target = imap::rename_target_path(folder, *trimmed);
  // A validated name that leads back to the current path succeeds without sending a rename,
  // following rules or clearing the cache. The listing just fetched is the answer, so no second
  // one is needed.
  if (target == folder.path) {
    FolderOpResult unchanged;
    unchanged.path = std::move(target);
    unchanged.folders = std::move(*listed);
    co_return unchanged;
  }
  if (auto free = imap::ensure_path_free(folders, target, folder.path); !free) co_return free.error();

  SessionOperation<void> rename = [from = folder.path, to = target, options = ctx.options](ImapSession& session) {
    return imap::rename_folder_op(session, from, to, options);
  };
  if (auto renamed = co_await run_once(ctx, account_id, std::move(rename)); !renamed) co_return renamed.error();
  FolderOpResult result;
  // Only after the server has accepted the rename, so a refused one leaves the rules on the old
  // path. Trouble here is handed back as a warning in the result and does not end the command.
  const RulesFollowed followed = rules_follow_rename(ctx.rules, account_id, folder.path, target, delimiter);
  result.rules_updated = followed.updated;
  result.warning = followed.warning;
  // Works from the listing taken before the rename, because cached data belongs to the old paths,
  // those of the subfolders included; the listing fetched below no longer serves for that.
  forget_folder_tree(ctx.cache, account_id, folder, delimiter, list_subfolders(folders, folder));
  result.path = std::move(target);
  co_return co_await answer_listed(ctx, account_id, std::move(result));
}

Task<Result<FolderOpResult>> folder_delete(FoldersContext ctx, std::string account_id, std::string path,
                                           std::uint32_t confirmed) {
  if (auto writable = account_writable_check(ctx.session.accounts, account_id); !writable) {
    co_return writable.error();
  }
  auto listed = co_await imap::list_folders(ctx.session, account_id);
  if (!listed) co_return listed.error();
  const std::vector<ImapFolder>& folders = *listed;
  auto found = find_folder(folders, path);
  if (!found) co_return found.error();
  const ImapFolder& folder = *found;
  if (is_protected_folder(folder)) co_return protected_error();
  // Refused before anything is sent: a folder with even one subfolder in the listing is left in
  // place.
  if (!list_subfolders(folders, folder).empty()) {
    co_return error_new(code::folder_has_children,
                        "Ce dossier contient des sous-dossiers : supprimez-les ou déplacez-les d’abord.");
  }

  // `confirmed` is passed on as received, without being compared here; `selectable` comes from the
  // listing.
  SessionOperation<void> remove = [path = folder.path, confirmed, selectable = folder.selectable,
                                   options = ctx.options](ImapSession& session) {
    return imap::delete_folder_op(session, path, confirmed, selectable, options);
  };
  if (auto deleted = co_await run_once(ctx, account_id, std::move(remove)); !deleted) co_return deleted.error();
  // The subfolder list is empty because the check above let only a childless folder through.
  forget_folder_tree(ctx.cache, account_id, folder, folder_delimiter(folders, folder), {});
  FolderOpResult result;
  co_return co_await answer_listed(ctx, account_id, std::move(result));
}

}  // namespace mervok::folders
