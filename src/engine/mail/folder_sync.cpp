#include "engine/mail/folder_sync.hpp"

#include <algorithm>
#include <memory>
#include <numeric>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include "engine/mail/cache_file.hpp"
#include "engine/mail/summary_builder.hpp"

namespace mervok::mail {
namespace {

namespace asio = boost::asio;

bool holds_uid(const std::vector<std::uint32_t>& sorted, std::uint32_t uid) {
  return std::binary_search(sorted.begin(), sorted.end(), uid);
}

std::vector<CachedSummary>::iterator find_summary(std::vector<CachedSummary>& messages, std::uint32_t uid) {
  return std::lower_bound(messages.begin(), messages.end(), uid,
                          [](const CachedSummary& s, std::uint32_t value) { return s.uid < value; });
}

// The worker pool behind a task's strand: work posted there runs beside the task.
runtime::Executor workers_of(const runtime::Executor& executor) {
  using Strand = asio::strand<asio::io_context::executor_type>;
  if (const auto* strand = executor.target<Strand>()) return strand->get_inner_executor();
  return executor;
}

runtime::Task<Result<imap::HeaderFetch>> fetch_batch(MailContext ctx, std::string account_id, std::string folder,
                                                     std::vector<std::uint32_t> uids, std::uint32_t uid_validity) {
  imap::FetchOptions options = ctx.fetch;
  imap::SessionOperation<imap::HeaderFetch> operation = [folder, uids, uid_validity, options](imap::ImapSession& s) {
    return imap::fetch_headers_op(s, folder, uids, uid_validity, options);
  };
  co_return co_await imap::with_session<imap::HeaderFetch>(ctx.sessions, std::move(account_id), std::move(operation));
}

// Summaries of batches already fetched and reported but not yet merged into the cache. Merging
// moves every cached summary above the new ones, and a whole-folder history arrives newest
// first, so merging each batch at once would move the whole list once per batch: they are held
// back until they number a quarter of the cache (or a flush is due, or the batches end), which
// keeps the total work of the merges proportional to the folder's size. Only one batch job at a
// time, and the batch loop between jobs, touch it.
struct HeldBack {
  std::vector<CachedSummary> summaries;
  std::uint32_t unknown = 0;  // how many of them the cache does not hold yet
};

struct JobOutcome {
  BatchOutcome outcome = BatchOutcome::merged;
  std::uint32_t held_unknown = 0;
};
using MergeChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, JobOutcome)>;

bool merge_now(const FolderCacheEntry& entry, const HeldBack& held, bool last, bool flush_when_due,
               std::chrono::steady_clock::time_point now) {
  if (last || held.summaries.size() * 4 >= entry.cache.messages.size()) return true;
  return flush_when_due && std::chrono::duration_cast<std::chrono::seconds>(now - entry.last_write) >= kFlushInterval;
}

// Merges what is held back into the entry (under the map lock).
BatchOutcome merge_held(FolderCacheEntry& entry, std::uint32_t uid_validity, HeldBack& held) {
  const BatchOutcome merged = batch_merge(entry.cache, uid_validity, std::move(held.summaries));
  held.summaries.clear();
  held.unknown = 0;
  if (merged == BatchOutcome::merged) entry.dirty = true;
  return merged;
}

// Builds the summaries of a batch and merges them (or holds them back), on a worker beside the
// calling task; the outcome arrives on the channel.
std::shared_ptr<MergeChannel> merge_beside(const runtime::Executor& executor, MailCache& cache, std::string account_id,
                                           std::string folder, std::uint32_t uid_validity,
                                           std::vector<imap::FetchData> items, std::shared_ptr<HeldBack> held,
                                           bool last, bool flush_when_due) {
  auto channel = std::make_shared<MergeChannel>(executor, 1);
  auto job = [channel, &cache, account_id = std::move(account_id), folder = std::move(folder), uid_validity,
              items = std::move(items), held = std::move(held), last, flush_when_due]() mutable {
    std::vector<CachedSummary> summaries;
    {
      // Into the cache's own form here, on the worker, so the merge under the map lock only
      // moves records.
      const std::vector<MessageSummary> built = summaries_from_fetch(items);
      summaries.assign(built.begin(), built.end());
    }
    items.clear();
    std::vector<std::uint32_t> uids;
    uids.reserve(summaries.size());
    for (const CachedSummary& s : summaries) uids.push_back(s.uid);
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    held->summaries.insert(held->summaries.end(), std::make_move_iterator(summaries.begin()),
                           std::make_move_iterator(summaries.end()));
    summaries.clear();
    bool merged_now = false;
    const auto now = cache.now();
    const BatchOutcome outcome = cache.entry_get(account_id, folder, [&](FolderCacheEntry& entry) {
      if (!entry.cache.uid_validity || *entry.cache.uid_validity != uid_validity) return BatchOutcome::stop;
      for (const std::uint32_t uid : uids) {
        auto cached = find_summary(entry.cache.messages, uid);
        if (cached == entry.cache.messages.end() || cached->uid != uid) ++held->unknown;
      }
      if (!merge_now(entry, *held, last, flush_when_due, now)) return BatchOutcome::merged;
      merged_now = true;
      return merge_held(entry, uid_validity, *held);
    });
    if (outcome == BatchOutcome::stop) {
      held->summaries.clear();
      held->unknown = 0;
    }
    if (merged_now && outcome == BatchOutcome::merged && flush_when_due) {
      cache.flush(account_id, folder, Flush::when_due);
    }
    channel->try_send(boost::system::error_code(), JobOutcome{outcome, held->unknown});
  };
  asio::post(workers_of(executor), std::move(job));
  return channel;
}

runtime::Task<JobOutcome> merge_result(std::shared_ptr<MergeChannel> channel) {
  auto [error, outcome] = co_await channel->async_receive(asio::as_tuple(asio::use_awaitable));
  if (error) co_return JobOutcome{BatchOutcome::stop, 0};
  co_return outcome;
}

std::vector<std::uint32_t> batch_at(const std::vector<std::uint32_t>& uids, std::size_t start) {
  const std::size_t end = std::min(uids.size(), start + kBatchUids);
  return std::vector<std::uint32_t>(uids.begin() + static_cast<std::ptrdiff_t>(start),
                                    uids.begin() + static_cast<std::ptrdiff_t>(end));
}

}  // namespace

std::vector<std::uint32_t> refresh_merge(FolderCache& cache, const imap::FolderScan& scan, const RefreshMode& mode,
                                         bool* changed) {
  bool any = false;
  if (!cache.uid_validity || *cache.uid_validity != scan.uid_validity) {
    cache.messages.clear();
    cache.uid_validity = scan.uid_validity;
    any = true;
  }
  const auto present = static_cast<std::uint32_t>(scan.uids.size());
  any = any || cache.present != present;
  cache.present = present;
  any = std::erase_if(cache.messages, [&](const CachedSummary& s) { return !holds_uid(scan.uids, s.uid); }) > 0 || any;

  // The flag records by UID; for a UID listed twice the later record counts.
  std::vector<const imap::FlagRecord*> records;
  records.reserve(scan.flags.size());
  for (const imap::FlagRecord& record : scan.flags) records.push_back(&record);
  std::stable_sort(records.begin(), records.end(), [](const auto* a, const auto* b) { return a->uid < b->uid; });
  for (CachedSummary& summary : cache.messages) {
    auto found = std::upper_bound(records.begin(), records.end(), summary.uid,
                                  [](std::uint32_t uid, const auto* r) { return uid < r->uid; });
    if (found != records.begin() && (*(found - 1))->uid == summary.uid) {
      const imap::FlagRecord& record = **(found - 1);
      if (summary.seen != record.seen || summary.flagged != record.flagged || summary.important != record.important ||
          summary.keywords() != record.keywords) {
        summary.seen = record.seen;
        summary.flagged = record.flagged;
        summary.important = record.important;
        if (summary.keywords() != record.keywords) summary.set_keywords(record.keywords);
        any = true;
      }
    } else if (scan.unseen) {
      const bool seen = !holds_uid(*scan.unseen, summary.uid);
      any = any || summary.seen != seen;
      summary.seen = seen;
    }
  }

  std::vector<std::uint32_t> to_fetch;
  auto wanted = [&](std::uint32_t uid) {
    auto cached = find_summary(cache.messages, uid);
    return !(cached != cache.messages.end() && cached->uid == uid && cached->thread_headers);
  };
  if (const auto* newest = std::get_if<NewestUids>(&mode)) {
    const std::size_t count = std::min<std::size_t>(newest->count, scan.uids.size());
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t uid = scan.uids[scan.uids.size() - 1 - i];
      if (wanted(uid)) to_fetch.push_back(uid);
    }
  } else {
    const bool by_date = std::holds_alternative<UidsSince>(mode);
    for (auto it = scan.uids.rbegin(); it != scan.uids.rend(); ++it) {
      if (by_date && (!scan.since || !holds_uid(*scan.since, *it))) continue;
      if (wanted(*it)) to_fetch.push_back(*it);
    }
  }
  if (changed != nullptr) *changed = any;
  return to_fetch;
}

BatchOutcome batch_merge(FolderCache& cache, std::uint32_t uid_validity, std::vector<CachedSummary> summaries) {
  if (!cache.uid_validity || *cache.uid_validity != uid_validity) return BatchOutcome::stop;
  // Sorted through (UID, position) pairs, so that each summary of a large group moves once
  // rather than at every step of a sort; equal UIDs stay in the server's order.
  std::vector<std::pair<std::uint32_t, std::size_t>> order;
  order.reserve(summaries.size());
  for (std::size_t i = 0; i < summaries.size(); ++i) order.emplace_back(summaries[i].uid, i);
  std::sort(order.begin(), order.end());
  std::vector<CachedSummary> fresh;
  fresh.reserve(summaries.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    // Of two items for one UID, the later in the server's order counts.
    if (k + 1 < order.size() && order[k + 1].first == order[k].first) continue;
    CachedSummary& summary = summaries[order[k].second];
    auto cached = find_summary(cache.messages, summary.uid);
    if (cached != cache.messages.end() && cached->uid == summary.uid) {
      *cached = std::move(summary);
    } else {
      fresh.push_back(std::move(summary));
    }
  }
  if (fresh.empty()) return BatchOutcome::merged;
  // One insertion per run of new UIDs that lands between the same two cached ones, so a batch
  // of older messages costs a single move of the list.
  std::size_t i = fresh.size();
  while (i > 0) {
    auto at = find_summary(cache.messages, fresh[i - 1].uid);
    std::size_t first = i - 1;
    while (first > 0 && find_summary(cache.messages, fresh[first - 1].uid) == at) --first;
    cache.messages.insert(at, std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(first)),
                          std::make_move_iterator(fresh.begin() + static_cast<std::ptrdiff_t>(i)));
    i = first;
  }
  return BatchOutcome::merged;
}

runtime::Task<Result<RefreshResult>> folder_cache_refresh(MailContext ctx, std::string account_id, std::string folder,
                                                          RefreshMode mode) {
  std::optional<std::chrono::year_month_day> since;
  if (const auto* by_date = std::get_if<UidsSince>(&mode)) since = by_date->day;
  imap::FetchOptions options = ctx.fetch;
  imap::SessionOperation<imap::FolderScan> operation = [folder, since, options](imap::ImapSession& s) {
    return imap::refresh_folder_op(s, folder, since, options);
  };
  auto scan = co_await imap::with_session<imap::FolderScan>(ctx.sessions, account_id, std::move(operation));
  if (!scan) co_return scan.error();
  RefreshResult result;
  result.uid_validity = scan->uid_validity;
  result.to_fetch = ctx.cache.entry_get(account_id, folder, [&](FolderCacheEntry& entry) {
    // A scan that changes nothing would write the same bytes again: on a large folder that is
    // most of the time of a list command.
    bool changed = false;
    auto to_fetch = refresh_merge(entry.cache, *scan, mode, &changed);
    if (changed) entry.dirty = true;
    return to_fetch;
  });
  ctx.cache.flush(account_id, folder, Flush::when_due);
  co_return result;
}

namespace {

runtime::Task<BatchesResult> batches_steps(MailContext ctx, std::string account_id, std::string folder,
                                           std::vector<std::uint32_t> uids, std::uint32_t uid_validity,
                                           BatchHooks hooks, bool flush_each_batch, std::shared_ptr<HeldBack> held) {
  BatchesResult result;
  const runtime::Executor executor = co_await asio::this_coro::executor;
  std::size_t next = 0;
  std::vector<std::uint32_t> batch = batch_at(uids, next);
  Result<imap::HeaderFetch> fetched = co_await fetch_batch(ctx, account_id, folder, batch, uid_validity);
  for (;;) {
    if (!fetched) {
      result.error = fetched.error();
      co_return result;
    }
    auto* items = std::get_if<std::vector<imap::FetchData>>(&*fetched);
    if (items == nullptr) {
      result.end = BatchesEnd::stopped;
      co_return result;
    }
    next += batch.size();
    const bool more = next < uids.size();
    auto merging = merge_beside(executor, ctx.cache, account_id, folder, uid_validity, std::move(*items), held, !more,
                                flush_each_batch);
    // The next batch travels while this one is parsed and merged. It only counts as started
    // if the caller still wants it once this one is reported.
    std::vector<std::uint32_t> following;
    std::optional<Result<imap::HeaderFetch>> prefetched;
    if (more) {
      following = batch_at(uids, next);
      prefetched.emplace(co_await fetch_batch(ctx, account_id, folder, following, uid_validity));
    }
    const JobOutcome job = co_await merge_result(std::move(merging));
    if (job.outcome == BatchOutcome::stop) {
      result.end = BatchesEnd::stopped;
      co_return result;
    }
    result.done += static_cast<std::uint32_t>(batch.size());
    hooks.merged(result.done, job.held_unknown);
    if (!more) co_return result;
    if (!hooks.may_start()) {
      result.end = BatchesEnd::cancelled;
      co_return result;
    }
    fetched = std::move(*prefetched);
    batch = std::move(following);
  }
}

}  // namespace

runtime::Task<BatchesResult> folder_cache_fetch_batches(MailContext ctx, std::string account_id, std::string folder,
                                                        std::vector<std::uint32_t> uids, std::uint32_t uid_validity,
                                                        BatchHooks hooks, bool flush_each_batch) {
  BatchesResult result;
  if (uids.empty()) co_return result;
  if (!hooks.may_start()) {
    result.end = BatchesEnd::cancelled;
    co_return result;
  }
  auto held = std::make_shared<HeldBack>();
  result = co_await batches_steps(ctx, account_id, folder, std::move(uids), uid_validity, std::move(hooks),
                                  flush_each_batch, held);
  // However the batches ended, the ones reported are merged.
  if (!held->summaries.empty()) {
    ctx.cache.entry_get(account_id, folder,
                        [&](FolderCacheEntry& entry) { return merge_held(entry, uid_validity, *held); });
    if (flush_each_batch) ctx.cache.flush(account_id, folder, Flush::when_due);
  }
  co_return result;
}

std::string folder_messages_build(const FolderCacheEntry& entry) {
  const FolderCache& cache = entry.cache;
  std::vector<const CachedSummary*> order;
  order.reserve(cache.messages.size());
  for (const CachedSummary& s : cache.messages) order.push_back(&s);
  std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->date() > b->date(); });

  // Written as text straight from the records, with the cache file's own summary writer: on a
  // large folder a document of the answer would hold several times the file. Its room is
  // counted first and reserved once, since a string that grows holds its old and its new
  // buffer at once.
  const auto known = static_cast<std::uint32_t>(cache.messages.size());
  std::string head = "{\"uidValidity\":";
  head += cache.uid_validity ? std::to_string(*cache.uid_validity) : std::string("null");
  head += ",\"total\":";
  head += std::to_string(std::max(cache.present, known));
  head += ",\"messages\":[";
  std::string tail = "],\"known\":";
  tail += std::to_string(known);
  tail += known >= cache.present ? ",\"complete\":true}" : ",\"complete\":false}";
  std::size_t room = head.size() + tail.size() + (order.empty() ? 0 : order.size() - 1);
  for (const CachedSummary* s : order) room += message_summary_json_size(*s);

  std::string out;
  out.reserve(room);
  out += head;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (i != 0) out += ',';
    message_summary_write(out, *order[i]);
  }
  out += tail;
  return out;
}

runtime::Task<Result<std::string>> mail_messages(MailContext ctx, std::string account_id, std::string folder,
                                                 std::uint32_t limit) {
  NewestUids newest;
  newest.count = std::max<std::uint32_t>(limit, 1);
  RefreshMode mode = newest;
  auto refreshed = co_await folder_cache_refresh(ctx, account_id, folder, mode);
  if (!refreshed) co_return refreshed.error();
  BatchHooks hooks;
  auto batches = co_await folder_cache_fetch_batches(ctx, account_id, folder, std::move(refreshed->to_fetch),
                                                     refreshed->uid_validity, std::move(hooks), false);
  if (batches.error) co_return *batches.error;
  ctx.cache.flush(account_id, folder, Flush::force);
  const FolderCacheEntry copy = ctx.cache.entry_get(account_id, folder, [](const FolderCacheEntry& e) { return e; });
  co_return folder_messages_build(copy);
}

std::string mail_cached(MailCache& cache, const std::string& account_id, const std::string& folder) {
  const auto copy =
      cache.entry_get(account_id, folder, [](const FolderCacheEntry& e) -> std::optional<FolderCacheEntry> {
        if (!e.cache.uid_validity) return std::nullopt;
        return e;
      });
  return copy ? folder_messages_build(*copy) : "null";
}

}  // namespace mervok::mail
