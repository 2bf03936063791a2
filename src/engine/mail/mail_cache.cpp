#include "engine/mail/mail_cache.hpp"

#include "engine/mail/cache_file.hpp"
#include "util/file_key.hpp"

#include <utility>

namespace mervok::mail {
namespace {

// A folder forgotten while its file was being loaded is loaded again; after this many tries
// (forgets racing every load) it starts empty.
constexpr int kLoadAttempts = 3;

FileStatus write_cache_file(const std::filesystem::path& path, const FilePieces& pieces) {
  return write_file_atomic_pieces(path, pieces, AtomicFile::cache);
}

}  // namespace

std::filesystem::path mail_cache_path(const std::filesystem::path& dir, std::string_view account_id,
                                      std::string_view folder) {
  return dir / account_file_key(account_id, "d") / account_file_key(folder, "json");
}

MailCache::MailCache(std::filesystem::path dir, MonotonicClock clock)
    : dir_(std::move(dir)),
      clock_(clock ? std::move(clock) : MonotonicClock([] { return std::chrono::steady_clock::now(); })),
      writer_(write_cache_file) {}

void MailCache::set_hooks_for_tests(MailCacheTestHooks hooks) {
  std::lock_guard lock(file_mutex_);
  if (hooks.writer) writer_ = std::move(hooks.writer);
  between_locks_ = std::move(hooks.between_locks);
}

FolderCacheEntry MailCache::fresh_entry(FolderCache cache) const {
  FolderCacheEntry entry;
  entry.cache = std::move(cache);
  entry.last_write = clock_();
  return entry;
}

void MailCache::note_hold(std::chrono::steady_clock::duration held) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(held).count();
  auto longest = longest_hold_ns_.load(std::memory_order_relaxed);
  while (ns > longest && !longest_hold_ns_.compare_exchange_weak(longest, ns, std::memory_order_relaxed)) {
  }
}

void MailCache::ensure_loaded(std::string_view account_id, std::string_view folder) {
  for (int attempt = 0; attempt < kLoadAttempts; ++attempt) {
    std::uint64_t forgets_before = 0;
    const bool present = with_map([&](Folders& folders) {
      forgets_before = forgets_;
      return folders.find(Key(account_id, folder)) != folders.end();
    });
    if (present) return;
    FolderCache loaded = folder_cache_load(mail_cache_path(dir_, account_id, folder));
    const bool inserted = with_map([&](Folders& folders) {
      if (folders.find(Key(account_id, folder)) != folders.end()) return true;  // another load won
      if (forgets_ != forgets_before) return false;  // the file may be gone or replaced: read again
      folders.emplace(Key(account_id, folder), fresh_entry(std::move(loaded)));
      return true;
    });
    if (inserted) return;
  }
}

void MailCache::flush(std::string_view account_id, std::string_view folder, Flush mode) {
  FolderCache state;
  std::uint64_t snapshot = 0;
  const bool due = with_map([&](Folders& folders) {
    auto found = folders.find(Key(account_id, folder));
    if (found == folders.end() || !found->second.dirty) return false;
    FolderCacheEntry& entry = found->second;
    const auto now = clock_();
    if (mode == Flush::when_due &&
        std::chrono::duration_cast<std::chrono::seconds>(now - entry.last_write) < kFlushInterval) {
      return false;
    }
    entry.dirty = false;
    entry.last_write = now;
    snapshot = ++snapshots_;
    state = entry.cache;
    return true;
  });
  if (!due) return;
  if (between_locks_) {
    auto hook = std::exchange(between_locks_, nullptr);  // once: the hook may flush again
    hook();
  }

  const Key key(account_id, folder);
  bool failed = false;
  {
    std::lock_guard lock(file_mutex_);
    const auto barrier = account_barriers_.find(account_id);
    const bool account_removed = barrier != account_barriers_.end() && barrier->second > snapshot;
    auto& newest = written_[key];
    if (account_removed || newest > snapshot) return;  // a newer state, or a forget, is already on disk
    failed = !writer_(mail_cache_path(dir_, account_id, folder),
                      [&state](const FilePieceSink& sink) { folder_cache_write_pieces(state, sink); });
    if (!failed) newest = snapshot;
  }
  if (failed) {
    // The change is still only in memory: the next flush of this folder must write it.
    with_map([&](Folders& folders) {
      auto found = folders.find(key);
      if (found != folders.end()) found->second.dirty = true;
    });
  }
}

void MailCache::forget(std::string_view account_id, std::string_view folder) {
  const Key key(account_id, folder);
  const std::uint64_t barrier = with_map([&](Folders& folders) {
    folders.erase(key);
    ++forgets_;
    return ++snapshots_;
  });
  std::lock_guard lock(file_mutex_);
  std::error_code ignored;
  std::filesystem::remove(mail_cache_path(dir_, account_id, folder), ignored);
  auto& newest = written_[key];
  newest = std::max(newest, barrier);
}

std::vector<std::string> MailCache::cached_folders(std::string_view account_id) {
  return with_map([&](Folders& folders) {
    std::vector<std::string> names;
    for (const auto& [key, entry] : folders) {
      if (key.first == account_id) names.push_back(key.second);
    }
    return names;
  });
}

void MailCache::forget_account(std::string_view account_id, const std::function<void()>& delete_files) {
  const std::uint64_t barrier = with_map([&](Folders& folders) {
    std::erase_if(folders, [&](const auto& entry) { return entry.first.first == account_id; });
    ++forgets_;
    return ++snapshots_;
  });
  std::lock_guard lock(file_mutex_);
  delete_files();
  auto found = account_barriers_.find(account_id);
  if (found == account_barriers_.end()) {
    account_barriers_.emplace(std::string(account_id), barrier);
  } else {
    found->second = std::max(found->second, barrier);
  }
}

std::shared_ptr<std::atomic<bool>> MailCache::history_flag(const std::string& job) {
  std::lock_guard lock(jobs_mutex_);
  auto& flag = history_jobs_[job];
  if (!flag) flag = std::make_shared<std::atomic<bool>>(false);
  return flag;
}

void MailCache::history_job_end(const std::string& job) {
  std::lock_guard lock(jobs_mutex_);
  history_jobs_.erase(job);
}

void folder_cache_forget(MailCache& cache, std::string_view account_id, std::string_view folder) {
  cache.forget(account_id, folder);
}

void mail_cache_forget_account(MailCache& cache, std::string_view account_id) {
  const std::filesystem::path folder = cache.dir() / account_file_key(account_id, "d");
  cache.forget_account(account_id, [&folder] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
}

}  // namespace mervok::mail
