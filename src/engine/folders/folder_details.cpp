/*
 * Builds the answer shown before a delete from one fresh listing, which supplies the folder, its
 * subfolders and the delimiter for matching rules. The message count, the reason that blocks a
 * delete and the rule names are then filled in one after another. The first step that fails ends
 * the call with its error, so the caller gets either a complete answer or none.
 */
#include "engine/folders/folder_details.hpp"

#include <boost/json/array.hpp>

#include "engine/folders/folder_lookup.hpp"
#include "engine/folders/rule_targets.hpp"
#include "engine/imap/folder_access.hpp"
#include "engine/rules/rules_store.hpp"

namespace mervok::folders {
namespace {

using imap::ImapFolder;
using imap::ImapSession;

boost::json::array texts(const std::vector<std::string>& list) {
  boost::json::array out;
  out.reserve(list.size());
  for (const std::string& text : list) out.emplace_back(text);
  return out;
}

}  // namespace

boost::json::object folder_details_to_json(const FolderDetails& details) {
  boost::json::object o;
  o.emplace("path", details.path);
  o.emplace("label", details.label);
  o.emplace("messages", details.messages);
  o.emplace("subfolders", texts(details.subfolders));
  o.emplace("rules", texts(details.rules));
  o.emplace("blocked", details.blocked ? boost::json::value(*details.blocked) : boost::json::value(nullptr));
  return o;
}

Task<Result<FolderDetails>> folder_details(FoldersContext ctx, std::string account_id, std::string path) {
  if (auto writable = account_writable_check(ctx.session.accounts, account_id); !writable) {
    co_return writable.error();
  }
  auto listed = co_await imap::list_folders(ctx.session, account_id);
  if (!listed) co_return listed.error();
  const std::vector<ImapFolder>& folders = *listed;
  auto found = find_folder(folders, path);
  if (!found) co_return found.error();
  const ImapFolder& folder = *found;
  // `folder` refers to the copy held in `found`, so it stays valid across the co_awaits below.
  const std::string delimiter = folder_delimiter(folders, folder);

  FolderDetails details;
  details.path = folder.path;
  details.label = folder.label;
  const std::vector<ImapFolder> below = list_subfolders(folders, folder);
  details.subfolders.reserve(below.size());
  for (const ImapFolder& child : below) details.subfolders.push_back(child.label);

  if (folder.selectable) {
    // Path and options are captured by value because the operation is moved into with_session and
    // must carry what it uses.
    imap::SessionOperation<std::uint32_t> count = [path = folder.path, options = ctx.options](ImapSession& session) {
      return imap::count_folder_messages(session, path, options);
    };
    auto counted = co_await imap::with_session<std::uint32_t>(ctx.session, account_id, std::move(count));
    if (!counted) co_return counted.error();
    details.messages = *counted;
  }

  // One reason is reported, the first that applies: a system folder with subfolders answers only
  // the system message. The first two tests need nothing beyond the listing, so they come before
  // the server query.
  if (is_protected_folder(folder)) {
    details.blocked = "C’est un dossier système : il ne peut pas être supprimé.";
  } else if (!below.empty()) {
    details.blocked = "Ce dossier contient des sous-dossiers : supprimez-les ou déplacez-les d’abord.";
  } else if (folder.selectable) {
    auto access = co_await imap::folder_access(ctx.session, account_id, folder.path, ctx.options);
    if (!access) co_return access.error();
    if (access->read_only) {
      details.blocked =
          "Vos droits sur ce dossier ne permettent pas de le supprimer : il est en lecture seule sur le "
          "serveur.";
    }
  }

  // Rules are read even when the delete is blocked, and a failure here discards the count already
  // obtained.
  auto rules = rules_load(ctx.rules);
  if (!rules) co_return rules.error();
  details.rules = rules_using_folder(*rules, account_id, folder.path, delimiter);
  co_return details;
}

}  // namespace mervok::folders
