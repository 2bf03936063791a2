#include "engine/mime/addresses.hpp"

#include "util/text.hpp"

namespace mervok::mime {
namespace {

// Groups cannot nest in the header syntax; the bound only guards against a list that does.
constexpr int kMaxGroupDepth = 4;

std::string valid_text(const char* text) { return text == nullptr ? std::string() : utf8_make_valid(text); }

InternetAddressMailbox* first_mailbox(InternetAddressList* list, int depth) {
  if (list == nullptr || depth > kMaxGroupDepth) return nullptr;
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* entry = internet_address_list_get_address(list, i);
    if (entry == nullptr) continue;
    if (INTERNET_ADDRESS_IS_MAILBOX(entry)) return INTERNET_ADDRESS_MAILBOX(entry);
    if (INTERNET_ADDRESS_IS_GROUP(entry)) {
      InternetAddressMailbox* member =
          first_mailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(entry)), depth + 1);
      if (member != nullptr) return member;
    }
  }
  return nullptr;
}

void append_texts(InternetAddressList* list, int depth, std::vector<std::string>& out) {
  if (list == nullptr || depth > kMaxGroupDepth) return;
  const int count = internet_address_list_length(list);
  for (int i = 0; i < count; ++i) {
    InternetAddress* entry = internet_address_list_get_address(list, i);
    if (entry == nullptr) continue;
    if (INTERNET_ADDRESS_IS_GROUP(entry)) {
      append_texts(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(entry)), depth + 1, out);
      continue;
    }
    if (auto text = address_text(entry)) out.push_back(std::move(*text));
  }
}

}  // namespace

AddressListPtr address_list_parse(std::string_view raw) {
  gmime_ready();
  const std::string text(raw);
  return AddressListPtr(internet_address_list_parse(nullptr, text.c_str()));
}

SenderTexts from_address_first(InternetAddressList* list) {
  SenderTexts sender;
  InternetAddressMailbox* mailbox = first_mailbox(list, 0);
  if (mailbox == nullptr) return sender;
  sender.address = valid_text(internet_address_mailbox_get_addr(mailbox));
  const std::string name = valid_text(internet_address_get_name(INTERNET_ADDRESS(mailbox)));
  const std::string_view trimmed = trim_white_space(name);
  sender.name = trimmed.empty() ? sender.address : std::string(trimmed);
  return sender;
}

std::optional<std::string> address_text(InternetAddress* address) {
  if (address == nullptr || !INTERNET_ADDRESS_IS_MAILBOX(address)) return std::nullopt;
  std::string addr = valid_text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
  if (addr.empty()) return std::nullopt;
  const std::string name = valid_text(internet_address_get_name(address));
  const std::string_view trimmed = trim_white_space(name);
  if (trimmed.empty()) return addr;
  std::string text(trimmed);
  text.append(" <").append(addr).append(">");
  return text;
}

std::vector<std::string> address_list_texts(InternetAddressList* list) {
  std::vector<std::string> texts;
  append_texts(list, 0, texts);
  return texts;
}

}  // namespace mervok::mime
