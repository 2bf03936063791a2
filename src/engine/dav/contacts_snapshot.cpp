#include "engine/dav/contacts_snapshot.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "engine/dav/dav_sync.hpp"
#include "util/journal.hpp"
#include "util/json_write.hpp"
#include "util/time.hpp"

namespace mervok::dav {

namespace {

constexpr std::string_view kJournalScope = "contacts";

void forget_refresh(DavState& dav, const std::string& account_id) {
  dav.contacts_refresh_started.with([&](auto& started) { started.erase(account_id); });
}

// Claims the refresh of the account: false while one runs or one began less than the
// interval ago.
bool claim_refresh(DavCommandContext& ctx, const std::string& account_id) {
  const auto now = ctx.monotonic_now();
  return ctx.dav.contacts_refresh_started.with([&](auto& started) {
    auto found = started.find(account_id);
    if (found != started.end() &&
        std::chrono::duration_cast<std::chrono::seconds>(now - found->second) < kContactsRefreshInterval) {
      return false;
    }
    started.insert_or_assign(account_id, now);
    return true;
  });
}

struct RefreshRun {
  ContactsSnapshot snapshot;
  std::optional<EngineError> failure;  // before an answer
};

Task<RefreshRun> run_refresh(DavCommandContext& ctx, const AccountConfig& account) {
  RefreshRun out;
  auto password = co_await dav_account_password(ctx, account.id);
  if (!password) {
    out.failure = password.error();
    co_return out;
  }
  auto lock = account_dav_lock(ctx.dav.dav_locks, account.id);
  auto held = co_await lock->lock();
  auto cache = dav_cache_load(ctx.dav.dav_dir, account.id);
  if (!cache) {
    out.failure = cache.error();
    co_return out;
  }
  std::vector<std::string> errors;
  DavPass pass;
  pass.account_id = account.id;
  pass.user = account.imap.username;
  pass.password = std::move(*password);
  pass.base_url = account.carddav.base_url;
  pass.kind = DavKind::address_books;
  pass.client = ctx.client;
  auto passed = co_await dav_sync_collections(std::move(pass), *cache, errors);
  bool refreshed = false;
  if (passed) {
    refreshed = true;
    if (errors.empty()) cache->synced_at = rfc3339_utc_now();
    if (auto saved = dav_cache_save(ctx.dav.dav_dir, account.id, *cache); !saved) {
      out.failure = saved.error();
      co_return out;
    }
  } else {
    errors.push_back(passed.error().message);
  }
  out.snapshot = contacts_snapshot_of(account.id, *cache);
  out.snapshot.errors = std::move(errors);
  out.snapshot.refreshed = refreshed;
  co_return out;
}

}  // namespace

namespace {

// The members after "groups", and the closing brace.
void write_snapshot_end(std::string& out, const std::vector<DavAddressBook>& books,
                        const std::vector<std::string>& errors, const std::optional<std::string>& synced_at,
                        bool refreshed) {
  out += ',';
  address_books_write_json(out, books);
  out += ",\"errors\":[";
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) out += ',';
    json_append_string(out, errors[i]);
  }
  out += "],\"syncedAt\":";
  if (synced_at) {
    json_append_string(out, *synced_at);
  } else {
    out += "null";
  }
  out += refreshed ? ",\"refreshed\":true}" : ",\"refreshed\":false}";
}

}  // namespace

std::string contacts_snapshot_write_json(const ContactsSnapshot& snapshot) {
  std::string out = "{";
  contacts_write_json(out, snapshot.contacts);
  out += ',';
  groups_write_json(out, snapshot.groups);
  write_snapshot_end(out, snapshot.address_books, snapshot.errors, snapshot.synced_at, snapshot.refreshed);
  return out;
}

std::string contacts_snapshot_text(std::string_view account_id, const DavCache& cache) {
  std::string out;
  // A contact's member names, ids and book fields take about as much as its card's lines (a
  // group's addresses about as much as its member lines): room for most answers at once.
  std::size_t estimate = 256;
  for (const auto& [key, resource] : cache.contact_resources) {
    estimate += resource.body.size() + 2 * resource.resource_url.size() + resource.etag.size() + 400;
  }
  out.reserve(estimate);
  out += '{';
  contacts_and_groups_write_json(out, account_id, cache);
  write_snapshot_end(out, cache.address_books, {}, cache.synced_at, false);
  return out;
}

ContactsSnapshot contacts_snapshot_of(std::string_view account_id, const DavCache& cache) {
  ContactsRead read = vcard_read_contacts(account_id, cache);
  ContactsSnapshot out;
  out.contacts = std::move(read.contacts);
  out.groups = std::move(read.groups);
  out.address_books = cache.address_books;
  out.synced_at = cache.synced_at;
  return out;
}

Result<ContactsSnapshot> contacts_cached_view(const DavState& dav, std::string_view account_id) {
  auto cache = dav_cache_load(dav.dav_dir, account_id);
  if (!cache) return cache.error();
  return contacts_snapshot_of(account_id, *cache);
}

Result<ContactsSnapshot> contacts_local(const DavCommandContext& ctx, const std::string& account_id) {
  auto account = account_find(ctx.accounts, account_id);
  if (!account) return account.error();
  return contacts_cached_view(ctx.dav, account_id);
}

Result<std::shared_ptr<const std::string>> contacts_local_text(const DavCommandContext& ctx,
                                                               const std::string& account_id) {
  auto account = account_find(ctx.accounts, account_id);
  if (!account) return account.error();
  // Read before the file: a save that ends after this moves the count on, so a text read from
  // either version of the file is never kept under a count that outlives it.
  const std::uint64_t generation = dav_cache_generation();
  auto kept = ctx.dav.contacts_answer.with([&](const ContactsAnswerMemo& memo) -> std::shared_ptr<const std::string> {
    if (memo.text && memo.account_id == account_id && memo.generation == generation) return memo.text;
    return nullptr;
  });
  if (kept) return kept;
  auto cache = dav_cache_load(ctx.dav.dav_dir, account_id);
  if (!cache) return cache.error();
  auto text = std::make_shared<const std::string>(contacts_snapshot_text(account_id, *cache));
  ctx.dav.contacts_answer.with([&](ContactsAnswerMemo& memo) {
    // A reader that started later may already have kept a newer text.
    if (memo.text && memo.generation > generation) return;
    memo = ContactsAnswerMemo{account_id, generation, text};
  });
  return text;
}

void contacts_answer_forget(DavState& dav, std::string_view account_id) {
  dav.contacts_answer.with([&](ContactsAnswerMemo& memo) {
    if (memo.account_id == account_id) memo = ContactsAnswerMemo{};
  });
}

Task<Result<ContactsSnapshot>> contacts_refresh(DavCommandContext& ctx, std::string account_id) {
  auto account = account_find(ctx.accounts, account_id);
  if (!account) co_return account.error();
  if (!account->carddav.enabled || !claim_refresh(ctx, account_id)) {
    co_return contacts_cached_view(ctx.dav, account_id);
  }

  RefreshRun run = co_await run_refresh(ctx, *account);  // the DAV lock is released inside
  if (run.failure) {
    journal_append("warn", kJournalScope,
                   fmt::format("compte {} : actualisation impossible ({}) : {}", account_id,
                               error_code_name(run.failure->code), run.failure->message));
    forget_refresh(ctx.dav, account_id);
    co_return std::move(*run.failure);
  }
  if (!run.snapshot.errors.empty()) {
    journal_append(
        "warn", kJournalScope,
        fmt::format("compte {} : actualisation partielle : {}", account_id, fmt::join(run.snapshot.errors, " | ")));
  }
  // After a pass that ended, even with failed books, the next interval is served from the
  // cache; after a failed pass the next call tries again.
  if (!run.snapshot.refreshed) forget_refresh(ctx.dav, account_id);
  co_return std::move(run.snapshot);
}

}  // namespace mervok::dav
