/*
 * Answers questions about folders by scanning a listing the caller already holds, and drops cached
 * folders by path, so a result is only as fresh as the listing passed in.
 */
#include "engine/folders/folder_lookup.hpp"

#include <algorithm>

#include "engine/imap/folder_names.hpp"

namespace mervok::folders {

EngineError folder_missing_error() {
  return error_new(code::folder_missing, "Ce dossier n’existe plus sur le serveur.");
}

Result<imap::ImapFolder> find_folder(const std::vector<imap::ImapFolder>& folders, std::string_view path) {
  const auto found =
      std::find_if(folders.begin(), folders.end(), [path](const imap::ImapFolder& f) { return f.path == path; });
  if (found == folders.end()) return folder_missing_error();
  return *found;
}

bool is_protected_folder(const imap::ImapFolder& folder) {
  return folder.role.has_value() || !imap::is_not_inbox(folder.path);
}

std::vector<imap::ImapFolder> list_subfolders(const std::vector<imap::ImapFolder>& folders,
                                              const imap::ImapFolder& folder) {
  std::vector<imap::ImapFolder> below;
  if (!folder.delimiter || folder.delimiter->empty()) return below;
  // The prefix ends in the delimiter, so for Clients it is "Clients/": Clients/Lyon matches, while
  // Clients itself and Clients2 do not.
  const std::string prefix = folder.path + *folder.delimiter;
  for (const imap::ImapFolder& candidate : folders) {
    if (candidate.path.starts_with(prefix)) below.push_back(candidate);
  }
  return below;
}

std::string folder_delimiter(const std::vector<imap::ImapFolder>& folders, const imap::ImapFolder& folder) {
  if (folder.delimiter && !folder.delimiter->empty()) return *folder.delimiter;
  // Reached when the folder lists no delimiter or an empty one; the whole listing then decides.
  return imap::hierarchy_delimiter(folders);
}

void forget_folder_tree(mail::MailCache& cache, std::string_view account_id, const imap::ImapFolder& folder,
                        std::string_view delimiter, const std::vector<imap::ImapFolder>& below) {
  mail::folder_cache_forget(cache, account_id, folder.path);
  for (const imap::ImapFolder& child : below) mail::folder_cache_forget(cache, account_id, child.path);
  // `below` holds just what the listing showed. This pass also finds descendants known to the
  // cache alone, and those matched by the account's delimiter when the folder lists none of its
  // own.
  for (const std::string& cached : cache.cached_folders(account_id)) {
    if (imap::is_same_or_descendant(cached, folder.path, delimiter)) {
      mail::folder_cache_forget(cache, account_id, cached);
    }
  }
}

}  // namespace mervok::folders
