#pragma once
// The contacts of one account for the composer windows: `contacts_local` answers from the DAV
// cache at once; `contacts_refresh` first runs the address-book pass (at most once in 900 s
// per account after one that succeeded, never twice at a time) and answers from the updated
// cache.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dav/dav_command_context.hpp"
#include "engine/dav/vcard_contacts.hpp"

namespace mervok::dav {

// A refresh begun less than this long ago (whole seconds) is not run again.
inline constexpr std::chrono::seconds kContactsRefreshInterval{900};

struct ContactsSnapshot {
  std::vector<DavContact> contacts;
  std::vector<DavContactGroup> groups;
  std::vector<DavAddressBook> address_books;
  std::vector<std::string> errors;
  std::optional<std::string> synced_at;
  bool refreshed = false;
};

// {"contacts","groups","addressBooks","errors","syncedAt","refreshed"}, compact.
std::string contacts_snapshot_write_json(const ContactsSnapshot& snapshot);

// What contacts_snapshot_write_json writes for contacts_snapshot_of(account_id, cache), written
// straight from the cached cards.
std::string contacts_snapshot_text(std::string_view account_id, const DavCache& cache);

// The contacts, groups, books and syncedAt of a cache in memory; no errors, not refreshed.
ContactsSnapshot contacts_snapshot_of(std::string_view account_id, const DavCache& cache);

// The snapshot from the cache file alone; its read failure is the error.
Result<ContactsSnapshot> contacts_cached_view(const DavState& dav, std::string_view account_id);

// No lock, no network, nothing written.
Result<ContactsSnapshot> contacts_local(const DavCommandContext& ctx, const std::string& account_id);

// contacts_local's answer as written by contacts_snapshot_write_json. The text last written is
// kept in the DavState and given again while no cache has been saved since; reading another
// account replaces it.
Result<std::shared_ptr<const std::string>> contacts_local_text(const DavCommandContext& ctx,
                                                               const std::string& account_id);

// Drops the kept answer of the account (a removed account's text is not held on to).
void contacts_answer_forget(DavState& dav, std::string_view account_id);

// A failed pass still answers (refreshed false, its message in errors); only a failure
// before the pass (password, cache read or save) rejects the call.
Task<Result<ContactsSnapshot>> contacts_refresh(DavCommandContext& ctx, std::string account_id);

}  // namespace mervok::dav
