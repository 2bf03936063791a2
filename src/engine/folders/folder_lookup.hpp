#pragma once
// Lookups over one listing of an account's folders, shared by the folder commands, and the
// folder cache following a folder that is gone from its path.

#include <string>
#include <string_view>
#include <vector>

#include "engine/imap/folder_list.hpp"
#include "engine/mail/mail_cache.hpp"
#include "util/error.hpp"

namespace mervok::folders {

EngineError folder_missing_error();  // folder_missing "Ce dossier n’existe plus sur le serveur."

// The first folder whose path is this one byte for byte, or folder_missing.
Result<imap::ImapFolder> find_folder(const std::vector<imap::ImapFolder>& folders, std::string_view path);

// INBOX (any ASCII case) and every folder with a role: never renamed nor deleted.
bool is_protected_folder(const imap::ImapFolder& folder);

// The folders below this one (its path, its own delimiter, then anything), in listing order;
// none when it lists no delimiter.
std::vector<imap::ImapFolder> list_subfolders(const std::vector<imap::ImapFolder>& folders,
                                              const imap::ImapFolder& folder);

// The delimiter the folder lists, else the account's.
std::string folder_delimiter(const std::vector<imap::ImapFolder>& folders, const imap::ImapFolder& folder);

// Forgets the cache of a folder that left its path and of every folder below it, listed
// (`below`) or only cached: a folder created later at one of those paths must not show the
// old folder's messages.
void forget_folder_tree(mail::MailCache& cache, std::string_view account_id, const imap::ImapFolder& folder,
                        std::string_view delimiter, const std::vector<imap::ImapFolder>& below);

}  // namespace mervok::folders
