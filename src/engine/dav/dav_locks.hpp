#pragma once
// The per-account DAV lock: every command that synchronises or writes an account's DAV data
// holds it from before loading the cache until after saving it, so the DAV work of one
// account runs one command at a time. Entries are made on first use and never removed.

#include <memory>
#include <string_view>

#include "runtime/async_mutex.hpp"

namespace mervok::dav {

class DavLocks {
 public:
  std::shared_ptr<runtime::AsyncMutex> get(std::string_view account_id) { return locks_.get(account_id); }
  std::size_t size() const { return locks_.size(); }

 private:
  runtime::KeyedAsyncMutexes locks_;
};

// The account's lock handle; the caller waits for it and holds it for the whole command.
inline std::shared_ptr<runtime::AsyncMutex> account_dav_lock(DavLocks& locks, std::string_view account_id) {
  return locks.get(account_id);
}

}  // namespace mervok::dav
