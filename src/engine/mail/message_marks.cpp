#include "engine/mail/message_marks.hpp"

#include <algorithm>

#include "engine/mime/keywords.hpp"

namespace mervok::mail {
namespace {

// The cache follows our own result: one forced flush per call, not per chunk.
template <class Change>
void cache_change(MailCache& cache, const std::string& account_id, const std::string& folder, Change&& change) {
  cache.entry_get(account_id, folder, [&](FolderCacheEntry& entry) {
    entry.dirty = true;
    change(entry.cache);
  });
  cache.flush(account_id, folder, Flush::force);
}

}  // namespace

void summaries_set_flag(FolderCache& cache, const UidSet& uids, imap::MessageFlag flag, bool value) {
  for (CachedSummary& summary : cache.messages) {
    if (!uids.contains(summary.uid)) continue;
    switch (flag) {
      case imap::MessageFlag::seen:
        summary.seen = value;
        break;
      case imap::MessageFlag::flagged:
        summary.flagged = value;
        break;
      case imap::MessageFlag::important:
        summary.important = value;
        break;
    }
  }
}

void summaries_set_keyword(FolderCache& cache, const UidSet& uids, const std::string& keyword, bool value) {
  for (CachedSummary& summary : cache.messages) {
    if (!uids.contains(summary.uid)) continue;
    std::vector<std::string> keywords = summary.keywords().vector();
    std::erase(keywords, keyword);
    if (value) keywords.push_back(keyword);
    summary.set_keywords(keywords);
  }
}

runtime::Task<Status> messages_set_flags(MailContext ctx, std::string account_id, std::string folder,
                                         std::vector<std::uint32_t> uids, imap::MessageFlag flag, bool value,
                                         imap::StoreOptions options) {
  auto writable = account_writable_check(ctx.sessions.accounts, account_id);
  if (!writable) co_return writable.error();
  if (uids.empty()) co_return Status();
  imap::SessionOperation<void> operation = [folder, uids, flag, value, options](imap::ImapSession& session) {
    return imap::store_flags_op(session, folder, uids, flag, value, options);
  };
  auto stored = co_await imap::with_session<void>(ctx.sessions, account_id, std::move(operation));
  if (!stored) co_return stored.error();
  const UidSet set(uids.begin(), uids.end());
  cache_change(ctx.cache, account_id, folder, [&](FolderCache& cache) { summaries_set_flag(cache, set, flag, value); });
  co_return Status();
}

runtime::Task<Status> messages_set_keyword(MailContext ctx, std::string account_id, std::string folder,
                                           std::vector<std::uint32_t> uids, std::string keyword, bool value,
                                           imap::StoreOptions options) {
  auto writable = account_writable_check(ctx.sessions.accounts, account_id);
  if (!writable) co_return writable.error();
  if (uids.empty()) co_return Status();
  // Checked before a connection is even opened; store_keyword_op checks again for its own callers.
  if (!mime::user_keyword_check(keyword)) co_return imap::invalid_keyword_error();
  imap::SessionOperation<void> operation = [folder, uids, keyword, value, options](imap::ImapSession& session) {
    return imap::store_keyword_op(session, folder, uids, keyword, value, options);
  };
  auto stored = co_await imap::with_session<void>(ctx.sessions, account_id, std::move(operation));
  if (!stored) co_return stored.error();
  const UidSet set(uids.begin(), uids.end());
  cache_change(ctx.cache, account_id, folder,
               [&](FolderCache& cache) { summaries_set_keyword(cache, set, keyword, value); });
  co_return Status();
}

}  // namespace mervok::mail
