#include "engine/dav/vcard_contacts.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "engine/dav/content_lines.hpp"
#include "util/json_write.hpp"
#include "util/text.hpp"

namespace mervok::dav {

namespace {

// The pieces of a text cut at every `separator` outside double quotes.
std::vector<std::string_view> split_outside_quotes(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  bool quoted = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (text[i] == separator && !quoted) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(text.substr(start));
  return out;
}

std::string without_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '"') out.push_back(c);
  }
  return out;
}

// One logical line of a card, split once: every property looked up below reads these.
struct CardLine {
  std::string_view line;
  std::size_t colon = std::string_view::npos;  // npos: no property
  std::string_view grouped;                    // the name with its group prefix (item1.EMAIL)
  std::string_view name;                       // after the prefix (EMAIL)
  std::string_view value() const { return line.substr(colon + 1); }
};
using Card = std::vector<CardLine>;

CardLine card_line(std::string_view line) {
  CardLine out;
  out.line = line;
  out.colon = content_line_colon(line);
  if (out.colon == std::string_view::npos) return out;
  const std::string_view head = line.substr(0, out.colon);
  out.grouped = head.substr(0, head.find(';'));
  const auto dot = out.grouped.rfind('.');
  out.name = dot == std::string_view::npos ? out.grouped : out.grouped.substr(dot + 1);
  return out;
}

Card card_of(const std::vector<std::string_view>& lines) {
  Card out;
  out.reserve(lines.size());
  for (std::string_view line : lines) out.push_back(card_line(line));
  return out;
}

// The raw value of the first line whose name, group prefix kept, is `wanted` (the prefix
// keeps item1.FN from counting as the card's FN).
std::optional<std::string_view> first_grouped(const Card& card, std::string_view wanted) {
  for (const CardLine& l : card) {
    if (l.colon != std::string_view::npos && ascii_iequals(l.grouped, wanted)) return l.value();
  }
  return std::nullopt;
}

// The unescaped value of the first line named `wanted`, whatever its group prefix.
std::optional<std::string> first_named(const Card& card, std::string_view wanted) {
  for (const CardLine& l : card) {
    if (l.colon != std::string_view::npos && ascii_iequals(l.name, wanted)) return ical_unescape_text(l.value());
  }
  return std::nullopt;
}

std::optional<std::string> unescaped(std::optional<std::string_view> raw) {
  if (!raw) return std::nullopt;
  return ical_unescape_text(*raw);
}

std::optional<std::string> member_value(const CardLine& l) {
  if (l.colon == std::string_view::npos) return std::nullopt;
  if (!ascii_iequals(l.name, "MEMBER") && !ascii_iequals(l.name, "X-ADDRESSBOOKSERVER-MEMBER")) return std::nullopt;
  std::string value(trim_white_space(ical_unescape_text(l.value())));
  if (value.empty()) return std::nullopt;
  return value;
}

std::vector<DavContactValue> typed_values(const Card& card, std::string_view name) {
  std::vector<DavContactValue> out;
  const std::string upper_name = ascii_upper(name);
  for (const CardLine& l : card) {
    if (l.colon == std::string_view::npos || !ascii_iequals(l.name, name)) continue;
    const auto parameters = split_outside_quotes(l.line.substr(0, l.colon), ';');

    // Every TYPE parameter counts, whatever the case of its name (type=work, TYPE=HOME;TYPE=pref):
    // a save writes the label back, so an item left out here would be lost from the card.
    std::vector<std::string> items;
    bool primary = false;
    for (std::size_t i = 1; i < parameters.size(); ++i) {
      std::string_view parameter = parameters[i];
      if (ascii_iequals(parameter, "PREF") || ascii_iequals(parameter, "PREF=1")) primary = true;
      const auto equals = parameter.find('=');
      if (equals == std::string_view::npos || !ascii_iequals(parameter.substr(0, equals), "TYPE")) continue;
      const std::string value = without_quotes(parameter.substr(equals + 1));
      for (std::string_view item : split_outside_quotes(value, ',')) {
        item = trim_white_space(item);
        if (item.empty()) continue;
        if (ascii_iequals(item, "PREF")) {
          primary = true;
        } else {
          items.emplace_back(item);
        }
      }
    }
    std::string value(trim_white_space(ical_unescape_text(l.value())));
    if (value.empty()) continue;

    DavContactValue entry;
    std::string id_source = upper_name;
    id_source += '\n';
    id_source += value;
    entry.id = stable_id(id_source);
    entry.value = std::move(value);
    if (items.empty()) {
      entry.label = "other";
    } else {
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) entry.label += ',';
        entry.label += items[i];
      }
    }
    entry.primary = primary;
    out.push_back(std::move(entry));
  }
  return out;
}

std::optional<DavContactGroup> read_group_card(const Card& card, std::string_view account_id,
                                               const DavAddressBook& book, std::string_view resource_url) {
  const bool is_group = std::any_of(card.begin(), card.end(), [](const CardLine& l) {
    if (l.colon == std::string_view::npos) return false;
    if (!ascii_iequals(l.name, "KIND") && !ascii_iequals(l.name, "X-ADDRESSBOOKSERVER-KIND")) return false;
    return ascii_iequals(ical_unescape_text(l.value()), "group");
  });
  if (!is_group) return std::nullopt;

  DavContactGroup group;
  group.id = stable_id(std::string(account_id) + "\n" + std::string(resource_url));
  group.name = first_named(card, "FN").value_or(book.name);
  group.account_id = std::string(account_id);
  group.address_book_id = book.id;
  group.resource_id = std::string(resource_url);
  group.uid = first_named(card, "UID").value_or("");
  group.read_only = book.read_only;
  std::unordered_set<std::string> seen;
  for (const CardLine& l : card) {
    auto value = member_value(l);
    if (!value) continue;
    auto reference = member_reference(*value);
    if (reference.kind == MemberKind::uid && !reference.text.empty() && seen.insert(reference.text).second) {
      group.member_uids.push_back(reference.text);
    }
    group.members.push_back(std::move(*value));
  }
  return group;
}

std::optional<DavContact> read_contact_card(const Card& card, std::string_view account_id, const DavAddressBook& book,
                                            const CachedResource& resource) {
  DavContact contact;
  contact.emails = typed_values(card, "EMAIL");
  contact.phones = typed_values(card, "TEL");
  auto fn = unescaped(first_grouped(card, "FN"));
  if (fn && trim_white_space(*fn).empty()) fn.reset();
  auto name = vcard_name_components(first_grouped(card, "N").value_or(""));
  contact.last_name = name.empty() ? std::string() : std::move(name[0]);
  contact.first_name = name.size() < 2 ? std::string() : std::move(name[1]);
  if (fn) {
    contact.display_name = std::move(*fn);
  } else {
    contact.display_name = std::string(trim_white_space(contact.first_name + " " + contact.last_name));
  }
  if (contact.display_name.empty() && contact.emails.empty() && contact.phones.empty()) return std::nullopt;

  contact.id = stable_id(std::string(account_id) + "\n" + resource.resource_url);
  contact.uid = unescaped(first_grouped(card, "UID")).value_or(resource.resource_url);
  contact.organization = unescaped(first_grouped(card, "ORG"));
  contact.title = unescaped(first_grouped(card, "TITLE"));
  contact.note = unescaped(first_grouped(card, "NOTE"));
  contact.account_id = std::string(account_id);
  contact.address_book_id = book.id;
  contact.address_book_name = book.name;
  contact.resource_id = resource.resource_url;
  contact.etag = resource.etag;
  contact.read_only = book.read_only;
  return contact;
}

void write_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json_append_string(out, *text);
  } else {
    out += "null";
  }
}

void write_texts(std::string& out, const std::vector<std::string>& texts) {
  out += '[';
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += ',';
    json_append_string(out, texts[i]);
  }
  out += ']';
}

void write_contact(std::string& out, const DavContact& c) {
  out += "{\"id\":";
  json_append_string(out, c.id);
  out += ",\"uid\":";
  json_append_string(out, c.uid);
  out += ",\"firstName\":";
  json_append_string(out, c.first_name);
  out += ",\"lastName\":";
  json_append_string(out, c.last_name);
  out += ",\"displayName\":";
  json_append_string(out, c.display_name);
  out += ',';
  contact_values_write_json(out, "emails", c.emails);
  out += ',';
  contact_values_write_json(out, "phones", c.phones);
  out += ",\"organization\":";
  write_optional_text(out, c.organization);
  out += ",\"title\":";
  write_optional_text(out, c.title);
  out += ",\"note\":";
  write_optional_text(out, c.note);
  out += ",\"accountId\":";
  json_append_string(out, c.account_id);
  out += ",\"addressBookId\":";
  json_append_string(out, c.address_book_id);
  out += ",\"addressBookName\":";
  json_append_string(out, c.address_book_name);
  out += ",\"resourceId\":";
  json_append_string(out, c.resource_id);
  out += ",\"etag\":";
  json_append_string(out, c.etag);
  out += c.read_only ? ",\"readOnly\":true}" : ",\"readOnly\":false}";
}

}  // namespace

std::vector<std::string> vcard_name_components(std::string_view raw_value) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < raw_value.size(); ++i) {
    if (raw_value[i] == '\\') {
      ++i;  // an escaped character never separates
    } else if (raw_value[i] == ';') {
      out.push_back(ical_unescape_text(raw_value.substr(start, i - start)));
      start = i + 1;
    }
  }
  out.push_back(ical_unescape_text(raw_value.substr(std::min(start, raw_value.size()))));
  return out;
}

std::vector<DavContactValue> read_typed_values(const std::vector<std::string_view>& lines, std::string_view name) {
  return typed_values(card_of(lines), name);
}

std::optional<std::string> group_member_value(std::string_view line) { return member_value(card_line(line)); }

MemberReference member_reference(std::string_view value) {
  std::string_view text = trim_white_space(value);
  constexpr std::string_view kMailto = "mailto:";
  constexpr std::string_view kUrnUuid = "urn:uuid:";
  if (text.size() >= kMailto.size() && ascii_iequals(text.substr(0, kMailto.size()), kMailto)) {
    text.remove_prefix(kMailto.size());
  }
  if (text.starts_with(kUrnUuid)) {
    text.remove_prefix(kUrnUuid.size());
    return MemberReference{std::string(text), MemberKind::uid};
  }
  const MemberKind kind = text.find('@') != std::string_view::npos ? MemberKind::address : MemberKind::uid;
  return MemberReference{std::string(text), kind};
}

std::optional<DavContact> vcard_read_contact(std::string_view text, std::string_view account_id,
                                             const DavAddressBook& book, const CachedResource& resource) {
  const std::string unfolded = unfold_lines(text);
  return read_contact_card(card_of(content_lines(unfolded)), account_id, book, resource);
}

std::optional<DavContactGroup> vcard_read_group(std::string_view text, std::string_view account_id,
                                                const DavAddressBook& book, std::string_view resource_url) {
  const std::string unfolded = unfold_lines(text);
  return read_group_card(card_of(content_lines(unfolded)), account_id, book, resource_url);
}

ContactsRead vcard_read_contacts(std::string_view account_id, const DavCache& cache) {
  std::unordered_map<std::string_view, const DavAddressBook*> books;
  for (const auto& book : cache.address_books) books.try_emplace(book.url, &book);

  std::vector<DavContact> contacts;
  contacts.reserve(cache.contact_resources.size());
  ContactsRead out;
  std::string unfolded;
  for (const auto& [key, resource] : cache.contact_resources) {
    auto book = books.find(resource.collection_url);
    if (book == books.end()) continue;
    const Card card = card_of(unfolded_content_lines(resource.body, unfolded));
    if (auto group = read_group_card(card, account_id, *book->second, resource.resource_url)) {
      group->etag = resource.etag;
      out.groups.push_back(std::move(*group));
      continue;
    }
    if (auto contact = read_contact_card(card, account_id, *book->second, resource)) {
      contacts.push_back(std::move(*contact));
    }
  }

  std::vector<std::string> keys;
  keys.reserve(contacts.size());
  for (const auto& contact : contacts) keys.push_back(to_lower(contact.display_name));
  std::vector<std::size_t> order(contacts.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  out.contacts.reserve(contacts.size());
  for (std::size_t index : order) out.contacts.push_back(std::move(contacts[index]));

  resolve_group_members(out.groups, out.contacts);
  return out;
}

void resolve_group_members(std::vector<DavContactGroup>& groups, const std::vector<DavContact>& contacts) {
  // The first contact of the list with each uid, looked up once per reference.
  std::unordered_map<std::string_view, const DavContact*> by_uid;
  by_uid.reserve(contacts.size());
  for (const auto& contact : contacts) by_uid.try_emplace(contact.uid, &contact);

  for (auto& group : groups) {
    std::vector<std::string> members;
    std::uint64_t unresolved = 0;
    for (const auto& value : group.members) {
      auto reference = member_reference(value);
      if (reference.kind == MemberKind::address) {
        members.push_back(std::move(reference.text));
        continue;
      }
      auto found = by_uid.find(reference.text);
      if (found == by_uid.end()) {
        ++unresolved;
        continue;
      }
      for (const auto& email : found->second->emails) members.push_back(email.value);
    }
    std::unordered_set<std::string> seen;
    std::vector<std::string> unique;
    unique.reserve(members.size());
    for (auto& member : members) {
      if (seen.insert(member).second) unique.push_back(std::move(member));
    }
    group.members = std::move(unique);
    group.unresolved_members = unresolved;
  }
}

void contact_values_write_json(std::string& out, std::string_view member, const std::vector<DavContactValue>& values) {
  json_append_string(out, member);
  out += ":[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"id\":";
    json_append_string(out, values[i].id);
    out += ",\"value\":";
    json_append_string(out, values[i].value);
    out += ",\"label\":";
    json_append_string(out, values[i].label);
    out += values[i].primary ? ",\"primary\":true}" : ",\"primary\":false}";
  }
  out += ']';
}

void contacts_write_json(std::string& out, const std::vector<DavContact>& contacts) {
  out += "\"contacts\":[";
  for (std::size_t i = 0; i < contacts.size(); ++i) {
    if (i > 0) out += ',';
    write_contact(out, contacts[i]);
  }
  out += ']';
}

void group_write_json(std::string& out, const DavContactGroup& g) {
  out += "{\"id\":";
  json_append_string(out, g.id);
  out += ",\"name\":";
  json_append_string(out, g.name);
  out += ",\"accountId\":";
  json_append_string(out, g.account_id);
  out += ",\"addressBookId\":";
  json_append_string(out, g.address_book_id);
  out += ",\"members\":";
  write_texts(out, g.members);
  out += ",\"unresolvedMembers\":" + std::to_string(g.unresolved_members);
  out += ",\"resourceId\":";
  json_append_string(out, g.resource_id);
  out += ",\"etag\":";
  json_append_string(out, g.etag);
  out += ",\"uid\":";
  json_append_string(out, g.uid);
  out += ",\"memberUids\":";
  write_texts(out, g.member_uids);
  out += g.read_only ? ",\"readOnly\":true}" : ",\"readOnly\":false}";
}

void groups_write_json(std::string& out, const std::vector<DavContactGroup>& groups) {
  out += "\"groups\":[";
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) out += ',';
    group_write_json(out, groups[i]);
  }
  out += ']';
}

}  // namespace mervok::dav
