#pragma once
// Address headers as the message list and the message view show them: the sender's name and
// address, and one text per recipient, groups flattened into their members.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mime/gmime_ptr.hpp"

namespace mervok::mime {

using AddressListPtr = GObjectPtr<InternetAddressList>;

// The raw value of an address header (after its colon, unfolded); null when it holds nothing
// GMime reads as an address.
AddressListPtr address_list_parse(std::string_view raw);

struct SenderTexts {
  std::string name;     // the trimmed display name, or the address when the name is empty
  std::string address;  // "" when there is none
  friend bool operator==(const SenderTexts&, const SenderTexts&) = default;
};

// The first address: the first entry of the list, or the first member of the first group that
// has any. Both texts empty without a list or an address.
SenderTexts from_address_first(InternetAddressList* list);

// "{name} <{address}>" with the trimmed name, or the address alone; none for an entry without
// an address (a group, or a mailbox whose address is empty).
std::optional<std::string> address_text(InternetAddress* address);

// Every address of the list in order, group members in place of their group, entries without
// an address left out.
std::vector<std::string> address_list_texts(InternetAddressList* list);

}  // namespace mervok::mime
