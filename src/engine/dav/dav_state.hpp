#pragma once
// What the Engine keeps for calendars, contacts and tasks: the dav-cache folder, the
// per-account DAV locks, when each account's last contacts refresh began and the last
// `contacts_local` answer.
//
// The DAV lock of an account is held by every command that synchronises or writes its DAV
// data, from before the cache is loaded until after it is saved, so the DAV work of one
// account runs one command at a time. Entries are made on first use and never removed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/account_locks.hpp"
#include "runtime/async_mutex.hpp"
#include "util/guarded.hpp"

namespace mervok::dav {

// The last `contacts_local` answer, for one account at a time: its text and the cache
// generation (dav_cache_generation) it was read at. Reading 5,000 cards costs several times
// loading them, and the composer asks again each time it opens while the cache rarely changes.
struct ContactsAnswerMemo {
  std::string account_id;
  std::uint64_t generation = 0;
  std::shared_ptr<const std::string> text;  // none yet
};

struct DavState {
  explicit DavState(std::filesystem::path dir) : dav_dir(std::move(dir)) {}

  std::filesystem::path dav_dir;  // nothing is created until the first save
  AccountLocks dav_locks;
  Guarded<std::map<std::string, std::chrono::steady_clock::time_point>> contacts_refresh_started;
  Guarded<ContactsAnswerMemo> contacts_answer;
};

// The account's lock handle, made on first use; the caller waits for it and holds it for the
// whole command. The map's own lock is held only to find or make the entry.
inline std::shared_ptr<runtime::AsyncMutex> account_dav_lock(AccountLocks& locks, std::string_view account_id) {
  return locks.with([account_id](auto& map) {
    auto found = map.find(std::string(account_id));
    if (found == map.end()) {
      found = map.emplace(std::string(account_id), std::make_shared<runtime::AsyncMutex>()).first;
    }
    return found->second;
  });
}

}  // namespace mervok::dav
