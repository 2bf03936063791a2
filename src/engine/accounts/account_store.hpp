#pragma once
// The account list: accounts.json on disk and its copy in memory.
//
// The file is read once at start-up; afterwards the list in memory is what everyone sees, and
// it changes only through accounts_save, which writes the file first. A save is optimistic:
// the caller names the list it started from, and the save is refused with accounts_changed
// when the list in memory or the file on disk has moved on since, so two changes never
// overwrite each other silently. A load error is kept for the whole run and returned by every
// read and save; the damaged file is never replaced.

#include <filesystem>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "engine/accounts/account_records.hpp"
#include "util/error.hpp"

namespace mervok {

// The file's content; a missing file is an empty list.
Result<AccountList> accounts_read(const std::filesystem::path& path);
// Replaces the file atomically, but only when the current file still reads.
Status accounts_write(const std::filesystem::path& path, const AccountList& accounts);
// Same length and records equal member by member, in the same order.
bool accounts_equal(const AccountList& a, const AccountList& b);

class AccountStore {
 public:
  // Reads accounts_path now and keeps the list or the error.
  explicit AccountStore(std::filesystem::path accounts_path);
  AccountStore(const AccountStore&) = delete;
  AccountStore& operator=(const AccountStore&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // A private copy of the list, or of the load error. No file is read.
  Result<AccountList> snapshot() const;
  // Writes `next` and makes it the list, if the list in memory and on disk is still `expected`.
  Status save(const AccountList& expected, AccountList next);
  // The first account with exactly this id.
  Result<AccountConfig> find(std::string_view account_id) const;
  // not_found, the load error, read_only, or success.
  Status writable_check(std::string_view account_id) const;

 private:
  std::filesystem::path path_;
  mutable std::shared_mutex mutex_;
  Result<AccountList> accounts_;  // under mutex_
};

// read_only "Mode consultation activé sur ce compte : …": what a change refused on a read-only
// account answers.
EngineError read_only_error();

inline Result<AccountList> accounts_snapshot(const AccountStore& store) { return store.snapshot(); }
inline Status accounts_save(AccountStore& store, const AccountList& expected, AccountList next) {
  return store.save(expected, std::move(next));
}
inline Result<AccountConfig> account_find(const AccountStore& store, std::string_view account_id) {
  return store.find(account_id);
}
inline Status account_writable_check(const AccountStore& store, std::string_view account_id) {
  return store.writable_check(account_id);
}

}  // namespace mervok
