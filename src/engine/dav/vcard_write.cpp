#include "engine/dav/vcard_write.hpp"

#include "engine/dav/content_lines.hpp"
#include "engine/dav/content_replace.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace mervok::dav {

namespace {

bool blank(std::string_view text) { return trim_white_space(text).empty(); }

// U+0000 to U+001F and U+007F to U+009F (the latter written C2 80 to C2 9F).
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

bool values_check(const std::vector<DavContactValue>& values) {
  for (const auto& v : values) {
    if (v.value.size() > kContactValueBytes || v.label.size() > kContactLabelBytes || has_control_character(v.value)) {
      return false;
    }
  }
  return true;
}

JsonResult<DavContactValue> value_read(const boost::json::object& o) {
  DavContactValue v;
  auto id = json_required<std::string>(o, "id");
  if (!id) return id.error();
  auto value = json_required<std::string>(o, "value");
  if (!value) return value.error();
  auto label = json_required<std::string>(o, "label");
  if (!label) return label.error();
  auto primary = json_required<bool>(o, "primary");
  if (!primary) return primary.error();
  v.id = std::move(*id);
  v.value = std::move(*value);
  v.label = std::move(*label);
  v.primary = *primary;
  return v;
}

JsonResult<std::vector<DavContactValue>> values_read(const boost::json::object& o, std::string_view key) {
  auto found = o.find(key);
  if (found == o.end()) return std::vector<DavContactValue>{};
  auto list = json_as_list<DavContactValue>(found->value(),
                                            [](const boost::json::value& v) { return json_as_record(v, value_read); });
  if (!list) return json_error_within(std::move(list).error(), key);
  return list;
}

// The values that give a line, as the reader would give them back.
std::vector<DavContactValue> written_values(const std::vector<DavContactValue>& values) {
  std::vector<DavContactValue> out;
  for (const auto& v : values) {
    if (!blank(v.value)) out.push_back(v);
  }
  return out;
}

bool same_values(const std::vector<DavContactValue>& stored, const std::vector<DavContactValue>& wanted) {
  const auto written = written_values(wanted);
  if (written.size() != stored.size()) return false;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i].value != written[i].value || stored[i].label != written[i].label ||
        stored[i].primary != written[i].primary) {
      return false;
    }
  }
  return true;
}

// The raw components of an N value, still escaped, cut at unescaped ";".
std::vector<std::string_view> raw_components(std::string_view value) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\') {
      ++i;
    } else if (value[i] == ';') {
      out.push_back(value.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(value.substr(std::min(start, value.size())));
  return out;
}

std::string new_name_line(const DavContactWrite& contact) {
  return "N:" + ical_escape_text(contact.last_name) + ";" + ical_escape_text(contact.first_name) + ";;;";
}

// The stored N line with its first two components replaced; its parameters and the other
// components (middle name, prefix, suffix) stay as written.
std::string merged_name_line(const std::vector<std::string_view>& lines, const DavContactWrite& contact) {
  for (std::string_view line : lines) {
    if (!ascii_iequals(property_name(line), "N")) continue;
    const auto colon = content_line_colon(line);
    auto pieces = raw_components(line.substr(colon + 1));
    std::vector<std::string> out(pieces.begin(), pieces.end());
    if (out.size() < 5) out.resize(5);
    out[0] = ical_escape_text(contact.last_name);
    out[1] = ical_escape_text(contact.first_name);
    std::string merged(line.substr(0, colon + 1));
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (i > 0) merged += ';';
      merged += out[i];
    }
    return merged;
  }
  return new_name_line(contact);
}

std::vector<std::string> optional_line(std::optional<std::string> line) {
  std::vector<std::string> out;
  if (line) out.push_back(std::move(*line));
  return out;
}

}  // namespace

JsonResult<DavContactWrite> contact_write_read(const boost::json::object& o) {
  DavContactWrite c;
  auto book = json_required<std::string>(o, "addressBookId");
  if (!book) return book.error();
  c.address_book_id = std::move(*book);
  auto resource = json_optional<std::string>(o, "resourceId");
  if (!resource) return resource.error();
  c.resource_id = std::move(*resource);
  auto etag = json_optional<std::string>(o, "etag");
  if (!etag) return etag.error();
  c.etag = std::move(*etag);
  auto uid = json_optional<std::string>(o, "uid");
  if (!uid) return uid.error();
  c.uid = std::move(*uid);
  for (auto [key, field] : {std::pair{"firstName", &c.first_name}, std::pair{"lastName", &c.last_name},
                            std::pair{"displayName", &c.display_name}}) {
    auto text = json_required<std::string>(o, key);
    if (!text) return text.error();
    *field = std::move(*text);
  }
  auto emails = values_read(o, "emails");
  if (!emails) return emails.error();
  c.emails = std::move(*emails);
  auto phones = values_read(o, "phones");
  if (!phones) return phones.error();
  c.phones = std::move(*phones);
  for (auto [key, field] :
       {std::pair{"organization", &c.organization}, std::pair{"title", &c.title}, std::pair{"note", &c.note}}) {
    auto text = json_or<std::string>(o, key, std::string());
    if (!text) return text.error();
    *field = std::move(*text);
  }
  return c;
}

bool contact_write_check(const DavContactWrite& c) {
  if (blank(c.display_name) || c.display_name.size() > kContactDisplayBytes) return false;
  if (c.first_name.size() > kContactNameBytes || c.last_name.size() > kContactNameBytes ||
      c.organization.size() > kContactTextBytes || c.title.size() > kContactTextBytes ||
      c.note.size() > kContactNoteBytes) {
    return false;
  }
  if (c.emails.size() > kContactValues || c.phones.size() > kContactValues) return false;
  return values_check(c.emails) && values_check(c.phones);
}

std::string dav_new_uid() { return uuid_v4() + "@mervok-desktop"; }

std::vector<std::string> vcard_typed_lines(std::string_view name, const std::vector<DavContactValue>& values) {
  std::vector<std::string> out;
  for (const auto& v : values) {
    if (blank(v.value)) continue;
    std::vector<std::string> tokens;
    // "other" is the reader's word for a value without a type: it writes no TYPE back.
    if (!ascii_iequals(trim_white_space(v.label), "other")) {
      std::size_t start = 0;
      while (start <= v.label.size()) {
        std::size_t comma = v.label.find(',', start);
        if (comma == std::string::npos) comma = v.label.size();
        std::string token = ascii_upper(trim_white_space(std::string_view(v.label).substr(start, comma - start)));
        const bool word = !token.empty() && std::all_of(token.begin(), token.end(), [](char ch) {
          return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-';
        });
        if (word) tokens.push_back(std::move(token));
        start = comma + 1;
      }
    }
    if (v.primary && std::find(tokens.begin(), tokens.end(), "PREF") == tokens.end()) tokens.emplace_back("PREF");
    std::string line(name);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      line += i == 0 ? ";TYPE=" : ",";
      line += tokens[i];
    }
    line += ':';
    line += ical_escape_text(v.value);
    out.push_back(std::move(line));
  }
  return out;
}

std::optional<std::string> vcard_text_line(std::string_view name, std::string_view text) {
  if (blank(text)) return std::nullopt;
  return std::string(name) + ":" + ical_escape_text(text);
}

std::string vcard_contact_new(std::string_view uid, const DavContactWrite& c) {
  std::vector<std::string> lines{"BEGIN:VCARD", "VERSION:3.0", "UID:" + std::string(uid), new_name_line(c),
                                 "FN:" + ical_escape_text(c.display_name)};
  for (auto [name, text] : {std::pair{"ORG", &c.organization}, std::pair{"TITLE", &c.title}}) {
    if (auto line = vcard_text_line(name, *text)) lines.push_back(std::move(*line));
  }
  for (auto& line : vcard_typed_lines("EMAIL", c.emails)) lines.push_back(std::move(line));
  for (auto& line : vcard_typed_lines("TEL", c.phones)) lines.push_back(std::move(line));
  if (auto line = vcard_text_line("NOTE", c.note)) lines.push_back(std::move(*line));
  lines.emplace_back("END:VCARD");
  return ical_fold_lines(lines);
}

std::optional<std::string> vcard_contact_merge(std::string_view stored, const DavContactWrite& c) {
  const std::string unfolded = unfold_lines(stored);
  const auto lines = content_lines(unfolded);
  // What the user was shown of the stored card: only what differs from it is written.
  DavContact shown = vcard_read_contact(stored, "", DavAddressBook{}, CachedResource{}).value_or(DavContact{});

  PropertyReplacements map;
  if (c.first_name != shown.first_name || c.last_name != shown.last_name) map["N"] = {merged_name_line(lines, c)};
  if (c.display_name != shown.display_name) map["FN"] = {"FN:" + ical_escape_text(c.display_name)};
  const std::pair<const char*, std::pair<const std::string*, const std::optional<std::string>*>> texts[] = {
      {"ORG", {&c.organization, &shown.organization}},
      {"TITLE", {&c.title, &shown.title}},
      {"NOTE", {&c.note, &shown.note}},
  };
  for (const auto& [name, pair] : texts) {
    if (*pair.first != pair.second->value_or("")) map[name] = optional_line(vcard_text_line(name, *pair.first));
  }
  if (!same_values(shown.emails, c.emails)) map["EMAIL"] = vcard_typed_lines("EMAIL", c.emails);
  if (!same_values(shown.phones, c.phones)) map["TEL"] = vcard_typed_lines("TEL", c.phones);
  if (map.empty()) {
    // Nothing changed: the stored text goes back as it is, once it is known to be a card.
    if (!content_replace_properties(stored, "BEGIN:VCARD", "END:VCARD", std::nullopt, map)) return std::nullopt;
    return std::string(stored);
  }
  return content_replace_properties(stored, "BEGIN:VCARD", "END:VCARD", std::nullopt, map);
}

}  // namespace mervok::dav
