#include "engine/dav/contact_writes.hpp"

#include <boost/url/parse.hpp>

#include "engine/dav/dav_write.hpp"

namespace mervok::dav {

namespace {

EngineError conflict() { return error_new(code::dav_conflict, kDavConflict); }

}  // namespace

Result<const DavAddressBook*> cached_address_book(const DavCache& cache, std::string_view book_id) {
  for (const auto& book : cache.address_books) {
    if (book.id == book_id) return &book;
  }
  return error_not_found("Carnet d’adresses");
}

Result<std::string> new_resource_url(std::string_view book_url, std::string_view name) {
  auto parsed = boost::urls::parse_absolute_uri(book_url);
  if (!parsed) return error_new(code::invalid_configuration, kBookAddressInvalid);
  boost::urls::url base(*parsed);
  if (!base.encoded_path().ends_with('/')) base.set_encoded_path(std::string(base.encoded_path()) + "/");
  auto reference = boost::urls::parse_relative_ref(name);
  if (!reference) return error_new(code::invalid_configuration, kBookAddressInvalid);
  boost::urls::url resolved;
  if (!boost::urls::resolve(base, *reference, resolved)) {
    return error_new(code::invalid_configuration, kBookAddressInvalid);
  }
  return text_value(std::string(resolved.buffer()));
}

Task<Status> dav_contact_save(DavCommandContext& ctx, std::string account_id, DavContactWrite contact) {
  auto account = account_find(ctx.accounts, account_id);
  if (!account) co_return account.error();
  auto password = co_await dav_account_password(ctx, account_id);
  if (!password) co_return password.error();
  if (!account->carddav.enabled) co_return error_new(code::invalid_configuration, kCardDavDisabled);
  if (!contact_write_check(contact)) co_return error_new(code::invalid_configuration, kContactInvalid);

  auto lock = account_dav_lock(ctx.dav.dav_locks, account_id);
  auto held = co_await lock->lock();
  auto cache = dav_cache_load(ctx.dav.dav_dir, account_id);
  if (!cache) co_return cache.error();
  auto found = cached_address_book(*cache, contact.address_book_id);
  if (!found) co_return found.error();
  const DavAddressBook book = **found;
  if (book.read_only) co_return error_new(code::dav_read_only, kBookReadOnly);
  auto client = dav_client_new(account->carddav.base_url, account->imap.username, std::move(*password), ctx.client);
  if (!client) co_return client.error();

  std::string url;
  std::string text;
  std::optional<std::string> etag;
  if (!contact.resource_id) {
    const std::string uid = dav_new_uid();
    text = vcard_contact_new(uid, contact);
    auto made = new_resource_url(book.url, uid + ".vcf");
    if (!made) co_return made.error();
    url = std::move(*made);
  } else {
    auto resolved = resolve_dav_href(*client, *contact.resource_id);
    if (!resolved) co_return resolved.error();
    url = std::string(resolved->buffer());
    auto cached = cache->contact_resources.find(dav_resource_key(book.url, url));
    if (cached == cache->contact_resources.end()) co_return conflict();
    if (!contact.etag || *contact.etag != cached->second.etag) co_return conflict();
    auto merged = vcard_contact_merge(cached->second.body, contact);
    if (!merged) co_return conflict();
    text = std::move(*merged);
    etag = cached->second.etag;
  }
  auto put = co_await dav_put(*client, url, kVcardType, etag, text);
  if (!put) co_return put.error();
  cache->contact_resources.insert_or_assign(dav_resource_key(book.url, url),
                                            CachedResource{book.url, url, std::move(*put), std::move(text)});
  co_return dav_cache_save(ctx.dav.dav_dir, account_id, *cache);
}

Task<Status> dav_card_delete(DavCommandContext& ctx, const AccountConfig& account, std::string password,
                             std::string book_id, std::string resource_id, std::string etag) {
  if (!account.carddav.enabled) co_return error_new(code::invalid_configuration, kCardDavDisabled);
  auto lock = account_dav_lock(ctx.dav.dav_locks, account.id);
  auto held = co_await lock->lock();
  auto cache = dav_cache_load(ctx.dav.dav_dir, account.id);
  if (!cache) co_return cache.error();
  auto found = cached_address_book(*cache, book_id);
  if (!found) co_return found.error();
  const DavAddressBook book = **found;
  if (book.read_only) co_return error_new(code::dav_read_only, kBookReadOnly);
  auto client = dav_client_new(account.carddav.base_url, account.imap.username, std::move(password), ctx.client);
  if (!client) co_return client.error();
  auto resolved = resolve_dav_href(*client, resource_id);
  if (!resolved) co_return resolved.error();
  const std::string url(resolved->buffer());
  const std::string key = dav_resource_key(book.url, url);
  auto cached = cache->contact_resources.find(key);
  if (cached == cache->contact_resources.end() || cached->second.etag != etag) co_return conflict();
  auto deleted = co_await dav_delete(*client, url, etag);
  if (!deleted) co_return deleted.error();
  cache->contact_resources.erase(key);
  co_return dav_cache_save(ctx.dav.dav_dir, account.id, *cache);
}

Task<Status> dav_contact_delete(DavCommandContext& ctx, std::string account_id, std::string book_id,
                                std::string resource_id, std::string etag) {
  auto account = account_find(ctx.accounts, account_id);
  if (!account) co_return account.error();
  auto password = co_await dav_account_password(ctx, account_id);
  if (!password) co_return password.error();
  co_return co_await dav_card_delete(ctx, *account, std::move(*password), std::move(book_id), std::move(resource_id),
                                     std::move(etag));
}

}  // namespace mervok::dav
