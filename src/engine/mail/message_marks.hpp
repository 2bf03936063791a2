#pragma once
// Marks and keywords changed on the server and, once every chunk is stored, in the folder's
// cached summaries, so the list shows the change at once; the cache file is written at the end
// of each call. Used by the mark and keyword commands and by the message rules.

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "engine/imap/message_store.hpp"
#include "engine/mail/folder_sync.hpp"

namespace mervok::mail {

using UidSet = std::unordered_set<std::uint32_t>;

// The account must be writable; an empty list does nothing. store_flags_op runs under the
// session rule, then the cached summaries of those UIDs take the mark and the file is written,
// also when none matched. On error the cache is untouched.
runtime::Task<Status> messages_set_flags(MailContext ctx, std::string account_id, std::string folder,
                                         std::vector<std::uint32_t> uids, imap::MessageFlag flag, bool value,
                                         imap::StoreOptions options = {});

// The same road for a user keyword; the keyword is checked before any connection (after the
// empty-list answer). In the cache every exact copy is removed, then one is appended when adding.
runtime::Task<Status> messages_set_keyword(MailContext ctx, std::string account_id, std::string folder,
                                           std::vector<std::uint32_t> uids, std::string keyword, bool value,
                                           imap::StoreOptions options = {});

// The pure cache changes.
void summaries_set_flag(FolderCache& cache, const UidSet& uids, imap::MessageFlag flag, bool value);
void summaries_set_keyword(FolderCache& cache, const UidSet& uids, const std::string& keyword, bool value);

}  // namespace mervok::mail
