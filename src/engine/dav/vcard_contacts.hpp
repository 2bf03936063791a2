#pragma once
// The contacts model: the contact and group records read from the cached vCards of an
// account, and their JSON forms. Only the properties named here are read; the card text
// itself stays untouched in the cache.
//
// Reading never fails: a card that is not a vCard gives no contact (or one with empty
// fields), a card whose address book left the cache is ignored, and a group member that names
// no known contact is only counted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dav/dav_cache.hpp"

namespace mervok::dav {

// One e-mail address or telephone number. `label` is every TYPE item but PREF, joined by
// ",", or "other".
struct DavContactValue {
  std::string id;
  std::string value;
  std::string label;
  bool primary = false;
  friend bool operator==(const DavContactValue&, const DavContactValue&) = default;
};

struct DavContact {
  std::string id;
  std::string uid;
  std::string first_name;
  std::string last_name;
  std::string display_name;
  std::vector<DavContactValue> emails;
  std::vector<DavContactValue> phones;
  std::optional<std::string> organization;
  std::optional<std::string> title;
  std::optional<std::string> note;
  std::string account_id;
  std::string address_book_id;
  std::string address_book_name;
  std::string resource_id;
  std::string etag;
  bool read_only = false;
  friend bool operator==(const DavContact&, const DavContact&) = default;
};

struct DavContactGroup {
  std::string id;
  std::string name;
  std::string account_id;
  std::string address_book_id;
  std::vector<std::string> members;  // raw member values until resolve_group_members
  std::uint64_t unresolved_members = 0;
  std::string resource_id;
  std::string etag;
  std::string uid;
  std::vector<std::string> member_uids;
  bool read_only = false;
  friend bool operator==(const DavContactGroup&, const DavContactGroup&) = default;
};

struct ContactsRead {
  std::vector<DavContact> contacts;     // sorted by lower-cased display name
  std::vector<DavContactGroup> groups;  // in no defined order, members resolved
};

// Every cached card of the account whose address book is still in the cache.
ContactsRead vcard_read_contacts(std::string_view account_id, const DavCache& cache);

// The contact of one card, or none when it has neither a name nor an address or number.
std::optional<DavContact> vcard_read_contact(std::string_view text, std::string_view account_id,
                                             const DavAddressBook& book, const CachedResource& resource);

// The group of a card whose KIND (or X-ADDRESSBOOKSERVER-KIND) is "group", with its raw
// member values and an empty etag; none for any other card.
std::optional<DavContactGroup> vcard_read_group(std::string_view text, std::string_view account_id,
                                                const DavAddressBook& book, std::string_view resource_url);

// The "contacts" and "groups" members of an answer, written as contacts_write_json and
// groups_write_json write what vcard_read_contacts gives (members resolved), but straight from
// the cached cards: no record is built, and a text of a card is copied only when it needs
// unfolding or unescaping.
void contacts_and_groups_write_json(std::string& out, std::string_view account_id, const DavCache& cache);

// Replaces each group's raw member values by the members' addresses (uid references give
// every address of the contact with that uid) and counts the references that name nobody.
void resolve_group_members(std::vector<DavContactGroup>& groups, const std::vector<DavContact>& contacts);

// The EMAIL or TEL values of a card's logical lines, group-prefixed ones (item1.EMAIL)
// included, in card order.
std::vector<DavContactValue> read_typed_values(const std::vector<std::string_view>& lines, std::string_view name);

// The value of a MEMBER or X-ADDRESSBOOKSERVER-MEMBER line, unescaped and trimmed; none for
// any other line or an empty value.
std::optional<std::string> group_member_value(std::string_view line);

enum class MemberKind { uid, address };
struct MemberReference {
  std::string text;
  MemberKind kind = MemberKind::uid;
  friend bool operator==(const MemberReference&, const MemberReference&) = default;
};
// "mailto:" then "urn:uuid:" removed; what is left is a uid, or an address when it holds "@"
// and was not a urn:uuid.
MemberReference member_reference(std::string_view value);

// The components of an N value, split at unescaped ";" and each unescaped.
std::vector<std::string> vcard_name_components(std::string_view raw_value);

// Members of an object being written, compact, keys in the records' order.
void contacts_write_json(std::string& out, const std::vector<DavContact>& contacts);
void contact_values_write_json(std::string& out, std::string_view member, const std::vector<DavContactValue>& values);
void group_write_json(std::string& out, const DavContactGroup& group);
void groups_write_json(std::string& out, const std::vector<DavContactGroup>& groups);

}  // namespace mervok::dav
