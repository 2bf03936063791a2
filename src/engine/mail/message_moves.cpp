#include "engine/mail/message_moves.hpp"

#include <algorithm>
#include <unordered_set>

namespace mervok::mail {

void summaries_drop_moved(FolderCache& cache, const imap::MoveReport& report) {
  std::unordered_set<std::uint32_t> gone(report.moved.begin(), report.moved.end());
  gone.insert(report.missing.begin(), report.missing.end());
  std::erase_if(cache.messages, [&](const CachedSummary& summary) { return gone.contains(summary.uid); });
  const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(gone.size(), UINT32_MAX));
  cache.present = cache.present > count ? cache.present - count : 0;
}

runtime::Task<Result<imap::MoveReport>> move_messages(MailContext ctx, std::string account_id, std::string folder,
                                                      std::vector<std::uint32_t> uids, imap::MoveTarget target,
                                                      imap::MoveOptions options) {
  auto writable = account_writable_check(ctx.sessions.accounts, account_id);
  if (!writable) co_return writable.error();
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  if (uids.empty()) co_return error_new(code::invalid_configuration, "Aucun message à déplacer.");
  imap::SessionOperation<imap::MoveReport> operation = [target, folder, uids, options](imap::ImapSession& session) {
    return imap::move_messages_op(session, target, folder, uids, options);
  };
  auto report = co_await imap::with_session_once<imap::MoveReport>(ctx.sessions, account_id, std::move(operation));
  if (!report) co_return report.error();
  ctx.cache.entry_get(account_id, folder, [&](FolderCacheEntry& entry) {
    entry.dirty = true;
    summaries_drop_moved(entry.cache, *report);
  });
  ctx.cache.flush(account_id, folder, Flush::force);
  co_return report;
}

}  // namespace mervok::mail
