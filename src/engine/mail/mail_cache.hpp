#pragma once
// The Engine's mail cache: every folder the user has looked at, in memory and in one file per
// folder under "mail-cache". All reads go through memory; a file is read when its folder is
// first needed and written by a throttled flush.
//
// Two locks, never held together: the map lock guards the entries (short, in-memory work only;
// a file is loaded outside it and inserted afterwards), the file lock serialises every write
// and removal of cache files. Each flush takes a numbered snapshot under the map lock (a copy of
// the records that shares their texts, so it costs little even for a large folder) and writes
// it under the file lock only when no newer snapshot of the folder was written and no forget of
// the folder or removal of its account came after it: two flushes may reach the file lock in
// either order, and the older one must not land last. The file's text is produced from the
// snapshot as it is written, outside the map lock.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/mail/message_summary.hpp"
#include "util/files.hpp"

namespace mervok::mail {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// A non-forced flush writes a folder at most this often, so that a long series of merges does
// not rewrite a large file after every step.
inline constexpr std::chrono::seconds kFlushInterval{4};

enum class Flush { when_due, force };

struct FolderCacheEntry {
  FolderCache cache;
  std::chrono::steady_clock::time_point last_write;  // creation, then each flush that writes
  bool dirty = false;                                // set by whoever changes `cache`
};

// Where a folder's file lies: <dir>/<key of the account>.d/<key of the folder>.json.
std::filesystem::path mail_cache_path(const std::filesystem::path& dir, std::string_view account_id,
                                      std::string_view folder);

// Test hooks: the write of a cache file (replaced to make it fail), and a call made by a flush
// after it released the map lock and before it takes the file lock (where another flush or a
// forget may overtake it).
using CacheFileWriter = std::function<FileStatus(const std::filesystem::path&, const FilePieces&)>;
struct MailCacheTestHooks {
  CacheFileWriter writer;
  std::function<void()> between_locks;
};

class MailCache {
 public:
  explicit MailCache(std::filesystem::path dir, MonotonicClock clock = nullptr);
  MailCache(const MailCache&) = delete;
  MailCache& operator=(const MailCache&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::chrono::steady_clock::time_point now() const { return clock_(); }

  // Runs f(FolderCacheEntry&) under the map lock. An absent entry is first loaded from its
  // file outside the lock (a missing or unusable file gives the empty cache) and created clean,
  // stamped now. f must not wait on anything.
  template <class F>
  decltype(auto) entry_get(std::string_view account_id, std::string_view folder, F&& f) {
    ensure_loaded(account_id, folder);
    return with_map([&](Folders& folders) -> decltype(auto) {
      auto found = folders.find(Key(account_id, folder));
      if (found == folders.end()) {
        // Forgotten between the load and now: start empty again.
        found = folders.emplace(Key(account_id, folder), fresh_entry(FolderCache{})).first;
      }
      return std::forward<F>(f)(found->second);
    });
  }

  // Writes the folder's file when its entry is dirty and, unless forced, its last write is at
  // least 4 whole seconds old. A failed write is not reported; the entry is dirty again so the
  // next flush retries it.
  void flush(std::string_view account_id, std::string_view folder, Flush mode);

  // Drops the folder's entry and deletes its file; nothing written before is written again.
  void forget(std::string_view account_id, std::string_view folder);

  // The folders of the account that have an entry in memory, in path order.
  std::vector<std::string> cached_folders(std::string_view account_id);

  // Drops every entry of the account, then runs `delete_files` under the file lock; no
  // snapshot taken before is written after it.
  void forget_account(std::string_view account_id, const std::function<void()>& delete_files);

  // The job's shared cancel flag, created unset when the job has none.
  std::shared_ptr<std::atomic<bool>> history_flag(const std::string& job);
  void history_job_end(const std::string& job);

  // The longest time any caller held the map lock so far (for the benchmark).
  std::chrono::nanoseconds longest_map_hold() const { return std::chrono::nanoseconds(longest_hold_ns_.load()); }

  void set_hooks_for_tests(MailCacheTestHooks hooks);

 private:
  using Key = std::pair<std::string, std::string>;
  struct KeyLess {
    using is_transparent = void;
    bool operator()(const Key& a, const Key& b) const { return a < b; }
  };
  using Folders = std::map<Key, FolderCacheEntry, KeyLess>;

  template <class F>
  decltype(auto) with_map(F&& f) {
    std::unique_lock lock(map_mutex_);
    const auto start = std::chrono::steady_clock::now();
    struct Timer {
      MailCache* cache;
      std::chrono::steady_clock::time_point start;
      ~Timer() { cache->note_hold(std::chrono::steady_clock::now() - start); }
    } timer{this, start};
    return std::forward<F>(f)(folders_);
  }

  FolderCacheEntry fresh_entry(FolderCache cache) const;
  void ensure_loaded(std::string_view account_id, std::string_view folder);
  void note_hold(std::chrono::steady_clock::duration held);

  std::filesystem::path dir_;
  MonotonicClock clock_;

  std::mutex map_mutex_;
  Folders folders_;              // under map_mutex_
  std::uint64_t snapshots_ = 0;  // under map_mutex_: the number of the latest snapshot taken
  std::uint64_t forgets_ = 0;    // under map_mutex_: counts forgets, for loads racing them
  std::atomic<std::int64_t> longest_hold_ns_{0};

  // Under file_mutex_: the newest snapshot written (or forget) of each folder, and the barrier
  // of each removed account.
  std::mutex file_mutex_;
  std::map<Key, std::uint64_t, KeyLess> written_;
  std::map<std::string, std::uint64_t, std::less<>> account_barriers_;
  CacheFileWriter writer_;
  std::function<void()> between_locks_;  // set once, before any flush

  std::mutex jobs_mutex_;
  std::map<std::string, std::shared_ptr<std::atomic<bool>>, std::less<>> history_jobs_;
};

// A folder that no longer exists under this path (deleted, or renamed away): its entry and
// its file go. Nothing to forget is not an error.
void folder_cache_forget(MailCache& cache, std::string_view account_id, std::string_view folder);

// Account removal: drops every folder of the account from memory, then deletes the account's
// folder of cache files with everything in it. Errors are ignored: a stale cache of a removed
// account is only wasted space.
void mail_cache_forget_account(MailCache& cache, std::string_view account_id);

}  // namespace mervok::mail
