/*
 * Loads the account file, hands out copies of the list and replaces it by compare and write. A
 * caller takes a snapshot, builds the next list from it and gives both to save, which compares the
 * first with memory and disk before writing the second. Readers share mutex_, while a save holds
 * it alone from the first comparison to the update of memory.
 */
#include "engine/accounts/account_store.hpp"

#include <mutex>

#include "engine/accounts/account_validation.hpp"
#include "util/files.hpp"

namespace mervok {
namespace {

EngineError unavailable() {
  return error_new(code::accounts_unavailable,
                   "Impossible de lire les réglages des comptes. Aucune modification n’a été effectuée.");
}

EngineError corrupt() {
  return error_new(code::accounts_corrupt,
                   "Les réglages des comptes sont illisibles ou endommagés. Le fichier a été préservé; aucune "
                   "modification n’a été effectuée.");
}

EngineError dav_corrupt() {
  return error_new(code::accounts_corrupt,
                   "Les réglages DAV des comptes sont invalides. Le fichier a été préservé; aucune modification "
                   "n’a été effectuée.");
}

EngineError changed() {
  return error_new(code::accounts_changed,
                   "Les réglages des comptes ont changé depuis leur chargement. Rechargez-les avant toute "
                   "modification.");
}

EngineError storage() { return error_new(code::storage, "Les réglages des comptes n’ont pas pu être enregistrés."); }

}  // namespace

// The outer result tells whether reading worked and the inner optional whether the file exists, so
// a refused read is never mistaken for an empty list.
Result<AccountList> accounts_read(const std::filesystem::path& path) {
  auto bytes = read_file_if_exists(path);
  if (!bytes) return unavailable();
  if (!*bytes) return AccountList{};
  auto accounts = accounts_from_text(**bytes);
  if (!accounts) return corrupt();
  for (const AccountConfig& a : *accounts) {
    // One bad address refuses the whole list, even when that service is switched off. The message
    // of dav_url_check is replaced by one that speaks of the file.
    if (!dav_url_check(a.caldav, "CalDAV") || !dav_url_check(a.carddav, "CardDAV")) return dav_corrupt();
  }
  return std::move(*accounts);
}

Status accounts_write(const std::filesystem::path& path, const AccountList& accounts) {
  // A file we cannot read, or cannot understand, may hold the user's only copy of settings
  // we failed to load: never replace it.
  if (auto current = accounts_read(path); !current) return current.error();
  if (!write_file_atomic(path, accounts_to_pretty_json(accounts), AtomicFile::settings)) return storage();
  return {};
}

bool accounts_equal(const AccountList& a, const AccountList& b) { return a == b; }

// path_ is declared before accounts_ and so is initialised first; accounts_read depends on that
// order.
AccountStore::AccountStore(std::filesystem::path accounts_path)
    : path_(std::move(accounts_path)), accounts_(accounts_read(path_)) {}

Result<AccountList> AccountStore::snapshot() const {
  std::shared_lock lock(mutex_);
  return accounts_;
}

Status AccountStore::save(const AccountList& expected, AccountList next) {
  std::unique_lock lock(mutex_);
  if (!accounts_) return accounts_.error();
  if (!accounts_equal(*accounts_, expected)) return changed();
  // Another program (or a hand edit) may have changed the file since we loaded it.
  auto on_disk = accounts_read(path_);
  if (!on_disk) return on_disk.error();
  // Parsed records are compared, not text, so a file that was merely re-indented still counts as
  // unchanged.
  if (!accounts_equal(*on_disk, expected)) return changed();
  if (auto written = accounts_write(path_, next); !written) return written;
  // Memory follows only after the file is written: a failed write returns above and leaves the old
  // list in place.
  accounts_ = std::move(next);
  return {};
}

Result<AccountConfig> AccountStore::find(std::string_view account_id) const {
  std::shared_lock lock(mutex_);
  if (!accounts_) return accounts_.error();
  for (const AccountConfig& a : *accounts_) {
    if (a.id == account_id) return a;
  }
  return error_not_found("Compte");
}

// find takes and releases the shared lock itself. Do not lock mutex_ here as well, since
// std::shared_mutex may not be locked twice by one thread. The answer holds for the moment of the
// call.
Status AccountStore::writable_check(std::string_view account_id) const {
  auto account = find(account_id);
  if (!account) return account.error();
  if (account->read_only) return read_only_error();
  return {};
}

EngineError read_only_error() {
  return error_new(code::read_only,
                   "Mode consultation activé sur ce compte : rien n’est modifié sur le serveur. Pour autoriser les "
                   "modifications : Réglages › Comptes › Général.");
}

}  // namespace mervok
