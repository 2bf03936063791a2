#include "engine/dav/contact_groups.hpp"

#include <algorithm>
#include <set>
#include <unordered_set>

#include <fmt/format.h>

#include "engine/dav/contact_writes.hpp"
#include "engine/dav/content_lines.hpp"
#include "engine/dav/dav_exchanges.hpp"
#include "engine/dav/dav_write.hpp"
#include "util/text.hpp"

namespace mervok::dav {

namespace {

EngineError conflict() { return error_new(code::dav_conflict, kDavConflict); }

// The value of the card's first UID line, trimmed.
std::optional<std::string> card_uid(std::string_view text) {
  const std::string unfolded = unfold_lines(text);
  for (std::string_view line : content_lines(unfolded)) {
    if (auto value = property_value(line, "UID")) return std::string(trim_white_space(*value));
  }
  return std::nullopt;
}

struct ReadBack {
  std::string url;
  DavFetched card;
};

// The first fetched card whose UID is the group's.
std::optional<ReadBack> card_with_uid(std::map<std::string, DavFetched>& fetched, std::string_view uid) {
  for (auto& [url, card] : fetched) {
    if (card_uid(card.data) == uid) return ReadBack{url, std::move(card)};
  }
  return std::nullopt;
}

// The card as the server now holds it: a GET of the URL written first, which costs the server
// far less than a REPORT on a large book; the whole book is listed and fetched only when the
// card is not there (the server may have stored it under a name of its own).
Task<Result<std::optional<ReadBack>>> read_group_back(DavClient& client, const DavAddressBook& book,
                                                      const std::string& url, const std::string& uid) {
  if (auto card = co_await dav_get_card(client, url)) {
    std::map<std::string, DavFetched> fetched{{url, std::move(*card)}};
    if (auto found = card_with_uid(fetched, uid)) co_return found;
  }

  auto listed = co_await dav_list_cards(client, book.url);
  if (!listed) co_return listed.error();
  auto all = co_await dav_multiget(client, book.url, listed->cards, DavKind::address_books);
  if (!all) co_return all.error();
  co_return card_with_uid(*all, uid);
}

}  // namespace

JsonResult<DavGroupWrite> group_write_read(const boost::json::object& o) {
  DavGroupWrite g;
  auto book = json_required<std::string>(o, "addressBookId");
  if (!book) return book.error();
  g.address_book_id = std::move(*book);
  auto resource = json_optional<std::string>(o, "resourceId");
  if (!resource) return resource.error();
  g.resource_id = std::move(*resource);
  auto etag = json_optional<std::string>(o, "etag");
  if (!etag) return etag.error();
  g.etag = std::move(*etag);
  auto name = json_required<std::string>(o, "name");
  if (!name) return name.error();
  g.name = std::move(*name);
  auto members = json_or<std::vector<std::string>>(o, "memberUids", {});
  if (!members) return members.error();
  g.member_uids = std::move(*members);
  return g;
}

std::string vcard_group_write(std::string_view uid, std::string_view name, const std::vector<std::string>& members) {
  std::vector<std::string> lines{"BEGIN:VCARD", "VERSION:4.0", "UID:" + std::string(uid), "KIND:group",
                                 "FN:" + ical_escape_text(name)};
  for (const auto& member : members) lines.push_back("MEMBER:urn:uuid:" + member);
  lines.emplace_back("END:VCARD");
  return ical_fold_lines(lines);
}

std::optional<std::string_view> group_readback_check(std::string_view text, std::string_view uid, std::string_view name,
                                                     const std::vector<std::string>& members) {
  auto group = vcard_read_group(text, "", DavAddressBook{}, "");
  if (!group) return "nature de groupe perdue";
  if (group->uid != uid) return "identifiant différent";
  const std::string_view wanted = trim_white_space(name);
  // Some servers escape the name once more on the way back.
  const std::string unescaped = ical_unescape_text(group->name);
  if (trim_white_space(unescaped) != wanted && trim_white_space(group->name) != wanted) return "nom différent";
  const std::set<std::string> read(group->member_uids.begin(), group->member_uids.end());
  const std::set<std::string> written(members.begin(), members.end());
  if (read != written) return "membres différents";
  return std::nullopt;
}

Task<Result<DavContactGroup>> dav_group_save(DavCommandContext& ctx, std::string account_id, DavGroupWrite group) {
  auto account = account_find(ctx.accounts, account_id);
  if (!account) co_return account.error();
  auto password = co_await dav_account_password(ctx, account_id);
  if (!password) co_return password.error();
  if (!account->carddav.enabled) co_return error_new(code::invalid_configuration, kCardDavDisabled);
  if (account->read_only) co_return error_new(code::account_read_only, kAccountReadOnly);
  const std::string name(trim_white_space(group.name));
  if (name.empty() || utf8_length(name) > kGroupNameChars) {
    co_return error_new(code::invalid_configuration, kGroupNameInvalid);
  }

  auto lock = account_dav_lock(ctx.dav.dav_locks, account_id);
  auto held = co_await lock->lock();
  auto cache = dav_cache_load(ctx.dav.dav_dir, account_id);
  if (!cache) co_return cache.error();
  auto found = cached_address_book(*cache, group.address_book_id);
  if (!found) co_return found.error();
  const DavAddressBook book = **found;
  if (book.read_only) co_return error_new(code::dav_read_only, kBookReadOnly);
  const ContactsRead read = vcard_read_contacts(account_id, *cache);

  std::unordered_set<std::string_view> book_uids;
  for (const auto& contact : read.contacts) {
    if (contact.address_book_id == book.id) book_uids.insert(contact.uid);
  }
  std::vector<std::string> members;
  for (const auto& entry : group.member_uids) {
    const std::string_view uid = trim_white_space(entry);
    if (uid.empty() || std::find(members.begin(), members.end(), uid) != members.end()) continue;
    if (book_uids.count(uid) == 0) co_return error_new(code::invalid_configuration, kGroupMemberElsewhere);
    members.emplace_back(uid);
  }

  auto client = dav_client_new(account->carddav.base_url, account->imap.username, std::move(*password), ctx.client);
  if (!client) co_return client.error();
  std::string url;
  std::string uid;
  std::optional<std::string> etag;
  if (!group.resource_id) {
    uid = dav_new_uid();
    std::string resource_name = uid;
    std::replace(resource_name.begin(), resource_name.end(), '@', '-');
    auto made = new_resource_url(book.url, resource_name + ".vcf");
    if (!made) co_return made.error();
    url = std::move(*made);
  } else {
    auto resolved = resolve_dav_href(*client, *group.resource_id);
    if (!resolved) co_return resolved.error();
    url = std::string(resolved->buffer());
    auto cached = cache->contact_resources.find(dav_resource_key(book.url, url));
    if (cached == cache->contact_resources.end()) co_return conflict();
    auto stored = vcard_read_group(cached->second.body, account_id, book, url);
    if (!stored) co_return error_new(code::invalid_configuration, kNotAGroup);
    if (!group.etag || group.etag->empty() || *group.etag != cached->second.etag) co_return conflict();
    uid = stored->uid.empty() ? dav_new_uid() : stored->uid;
    etag = cached->second.etag;
  }

  std::string text = vcard_group_write(uid, name, members);
  auto put = co_await dav_put(*client, url, kVcardType, etag, std::move(text));
  if (!put) co_return put.error();

  auto back = co_await read_group_back(*client, book, url, uid);
  if (!back) co_return back.error();
  if (!*back) co_return error_new(code::dav_group_unverified, kGroupNotFound);
  ReadBack& card = **back;
  if (auto reason = group_readback_check(card.card.data, uid, name, members)) {
    co_return error_new(code::dav_group_unverified, fmt::format(fmt::runtime(kGroupDiffers), *reason));
  }

  auto answer = vcard_read_group(card.card.data, account_id, book, card.url);
  if (!answer) co_return error_new(code::dav_group_unverified, kGroupNotFound);  // checked above
  answer->etag = card.card.etag;
  cache->contact_resources.erase(dav_resource_key(book.url, url));
  cache->contact_resources.insert_or_assign(dav_resource_key(book.url, card.url),
                                            CachedResource{book.url, card.url, card.card.etag, card.card.data});
  if (auto saved = dav_cache_save(ctx.dav.dav_dir, account_id, *cache); !saved) co_return saved.error();
  std::vector<DavContactGroup> resolved{std::move(*answer)};
  resolve_group_members(resolved, read.contacts);
  co_return std::move(resolved.front());
}

Task<Status> dav_group_delete(DavCommandContext& ctx, std::string account_id, std::string book_id,
                              std::string resource_id, std::string etag) {
  auto account = account_find(ctx.accounts, account_id);
  if (!account) co_return account.error();
  auto password = co_await dav_account_password(ctx, account_id);
  if (!password) co_return password.error();
  if (account->read_only) co_return error_new(code::account_read_only, kAccountReadOnly);
  auto cache = dav_cache_load(ctx.dav.dav_dir, account_id);
  if (!cache) co_return cache.error();
  auto found = cached_address_book(*cache, book_id);
  if (!found) co_return found.error();
  const DavAddressBook book = **found;
  auto client = dav_client_new(account->carddav.base_url, account->imap.username, *password, ctx.client);
  if (!client) co_return client.error();
  auto resolved = resolve_dav_href(*client, resource_id);
  if (!resolved) co_return resolved.error();
  const std::string url(resolved->buffer());
  auto cached = cache->contact_resources.find(dav_resource_key(book.url, url));
  if (cached == cache->contact_resources.end()) co_return conflict();
  if (!vcard_read_group(cached->second.body, account_id, book, url)) {
    co_return error_new(code::invalid_configuration, kNotAGroupKept);
  }
  co_return co_await dav_card_delete(ctx, *account, std::move(*password), std::move(book_id), std::move(resource_id),
                                     std::move(etag));
}

}  // namespace mervok::dav
