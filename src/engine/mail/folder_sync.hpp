#pragma once
// Keeping a folder's cache in step with the server: the refresh (one folder scan merged into
// the cache) and the header batches (at most 200 UIDs each) that fill it, and the message-list
// answers built from it.
//
// Batches run one after another on the account's session; the summaries of one batch are
// built and merged on another worker while the next batch travels, so header parsing never
// holds up the transfer. Merges are grouped so that a long series of batches does not move
// the cached list once per batch; every batch reported is merged by the time the batches end.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/json/value.hpp>

#include "engine/imap/folder_scan.hpp"
#include "engine/imap/session_slots.hpp"
#include "engine/mail/mail_cache.hpp"
#include "runtime/runtime.hpp"

namespace mervok::mail {

inline constexpr std::size_t kBatchUids = 200;

// What the mail operations borrow of the Engine for one call.
struct MailContext {
  MailCache& cache;
  imap::SessionContext sessions;
  imap::FetchOptions fetch = {};
};

struct NewestUids {
  std::uint32_t count = 1;
};
struct UidsSince {
  std::chrono::year_month_day day;
};
struct AllUids {};
using RefreshMode = std::variant<NewestUids, UidsSince, AllUids>;

struct RefreshResult {
  std::uint32_t uid_validity = 0;
  std::vector<std::uint32_t> to_fetch;  // highest UID first
};

// Scans the folder and merges the scan into the cache (UIDVALIDITY, present, removals,
// flags), marking it dirty when that changed anything; answers the UIDs the mode asks for that are not cached with
// thread headers. On error the cache is untouched.
runtime::Task<Result<RefreshResult>> folder_cache_refresh(MailContext ctx, std::string account_id, std::string folder,
                                                          RefreshMode mode);

// The pure merge of one scan into a folder's cache, and the UIDs the mode then asks for;
// `changed` tells whether the cache differs from before.
std::vector<std::uint32_t> refresh_merge(FolderCache& cache, const imap::FolderScan& scan, const RefreshMode& mode,
                                         bool* changed = nullptr);

enum class BatchOutcome { merged, stop };

// Merges a batch's summaries fetched under `uid_validity`: stop, untouched, when the cache no
// longer holds that UIDVALIDITY (a refresh in between saw the folder recreated).
BatchOutcome batch_merge(FolderCache& cache, std::uint32_t uid_validity, std::vector<CachedSummary> summaries);

enum class BatchesEnd { finished, stopped, cancelled };

struct BatchesResult {
  std::uint32_t done = 0;  // UIDs of the batches merged
  BatchesEnd end = BatchesEnd::finished;
  std::optional<EngineError> error;  // a failed batch; the batches before it are merged
};

struct BatchHooks {
  // Asked before each batch, the first included; false stops before it.
  std::function<bool()> may_start = [] { return true; };
  // After each batch, with the UIDs done so far and how many new summaries of them are held
  // back from the cache for a later merge (the cache's count plus these is what is known).
  std::function<void(std::uint32_t, std::uint32_t)> merged = [](std::uint32_t, std::uint32_t) {};
};

// The UIDs in batches of 200, in order, each through fetch_headers_op under the session rule;
// with `flush_each_batch` a flush when due follows each merge.
runtime::Task<BatchesResult> folder_cache_fetch_batches(MailContext ctx, std::string account_id, std::string folder,
                                                        std::vector<std::uint32_t> uids, std::uint32_t uid_validity,
                                                        BatchHooks hooks, bool flush_each_batch);

// The list answer of a folder's entry as compact JSON text:
// {"uidValidity","total","messages","known","complete"}, messages sorted by date text, newest
// first (stable, so equal dates keep ascending UIDs). The list commands build it from a copy of
// the entry taken under the map lock (the copy shares the summaries' texts and takes a few
// milliseconds; the text of a large folder takes a hundred and more, which nobody else should
// wait for).
std::string folder_messages_build(const FolderCacheEntry& entry);

// mail_messages: refresh for the newest `limit` UIDs (0 counts as 1), fetch the ones missing,
// flush, answer the whole cached list (JSON text).
runtime::Task<Result<std::string>> mail_messages(MailContext ctx, std::string account_id, std::string folder,
                                                 std::uint32_t limit);

// mail_cached: the list from memory (loading the file on first use), or "null" for a folder
// never refreshed; JSON text. Never contacts the server.
std::string mail_cached(MailCache& cache, const std::string& account_id, const std::string& folder);

}  // namespace mervok::mail
