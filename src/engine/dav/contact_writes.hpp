#pragma once
// Contact writes on the server: a new card or a change to a stored one, and the deletion of
// one card. Every write is guarded by the cached etag (nothing is sent when it differs) and
// brings the account's DAV cache up to date with exactly what was written.

#include <string>

#include "engine/accounts/account_records.hpp"
#include "engine/dav/dav_cache.hpp"
#include "engine/dav/dav_command_context.hpp"
#include "engine/dav/vcard_write.hpp"

namespace mervok::dav {

inline constexpr std::string_view kCardDavDisabled = "CardDAV n’est pas activé pour ce compte.";
inline constexpr std::string_view kBookReadOnly = "Ce carnet d’adresses est en lecture seule.";
inline constexpr std::string_view kBookAddressInvalid = "Adresse du carnet invalide.";
inline constexpr std::string_view kVcardType = "text/vcard; charset=utf-8";

// The first address book of the cache with that id, or not_found "Carnet d’adresses".
Result<const DavAddressBook*> cached_address_book(const DavCache& cache, std::string_view book_id);

// The URL of a new resource named `name` inside the book: "/" added to the book's path when
// missing, then the name resolved against it.
Result<std::string> new_resource_url(std::string_view book_url, std::string_view name);

// Answers null: the account's read-only switch does not apply to contacts.
Task<Status> dav_contact_save(DavCommandContext& ctx, std::string account_id, DavContactWrite contact);
Task<Status> dav_contact_delete(DavCommandContext& ctx, std::string account_id, std::string book_id,
                                std::string resource_id, std::string etag);

// Deletes one card of an address book under its cached etag and drops its cache entry; takes
// and releases the account's DAV lock itself.
Task<Status> dav_card_delete(DavCommandContext& ctx, const AccountConfig& account, std::string password,
                             std::string book_id, std::string resource_id, std::string etag);

}  // namespace mervok::dav
