#include "engine/mime/plain_headers.hpp"

#include <array>

#include "engine/mime/dates.hpp"
#include "engine/mime/message_ids.hpp"
#include "util/text.hpp"

namespace mervok::mime {
namespace {

// The forms below are deliberately narrow: anything GMime reads in a way of its own (comments,
// groups, quoted pairs, IDN domains, encoded words in names, two-digit years, zone names,
// domains ending in a dot, ids apart by commas) is left to it.

bool is_wsp(char c) { return c == ' ' || c == '\t'; }
bool is_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool in_set(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

// Letters of a display name word and of a local part (atext without "=" and "?", which could
// start an encoded word), and of a MIME token.
bool is_atom_char(char c) { return is_alnum(c) || in_set(c, "-'_+!#$%&*/^`{|}~"); }
bool is_token_char(char c) { return is_alnum(c) || in_set(c, "!#$%&'*+-.^_`{|}~"); }

std::size_t skip_wsp(std::string_view text, std::size_t at) {
  while (at < text.size() && is_wsp(text[at])) ++at;
  return at;
}

// A dot-atom: no empty atom, so no dot at either end or twice.
bool read_dot_atom(std::string_view text, std::size_t& at) {
  for (;;) {
    const std::size_t start = at;
    while (at < text.size() && is_atom_char(text[at])) ++at;
    if (at == start) return false;
    if (at >= text.size() || text[at] != '.') return true;
    ++at;
  }
}

// A domain of letter-digit-hyphen labels; GMime turns "xn--" labels into Unicode.
bool read_domain(std::string_view text, std::size_t& at) {
  for (;;) {
    const std::size_t start = at;
    while (at < text.size() && (is_alnum(text[at]) || text[at] == '-')) ++at;
    const std::string_view label = text.substr(start, at - start);
    if (label.empty() || label.front() == '-' || (label.size() >= 4 && ascii_iequals(label.substr(0, 4), "xn--"))) {
      return false;
    }
    if (at >= text.size() || text[at] != '.') return true;
    ++at;
  }
}

// local@domain at `at`; the text read, or none.
std::optional<std::string_view> read_addr_spec(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  if (!read_dot_atom(text, at)) return std::nullopt;
  if (at >= text.size() || text[at] != '@') return std::nullopt;
  ++at;
  if (!read_domain(text, at)) return std::nullopt;
  return text.substr(start, at - start);
}

struct Mailbox {
  std::string_view name;  // untrimmed
  std::string_view address;
};

// Display name words apart by single spaces, ending before " <".
std::optional<std::string_view> read_phrase(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  for (;;) {
    const std::size_t word = at;
    while (at < text.size() && is_atom_char(text[at])) ++at;
    if (at == word || at + 1 >= text.size() || text[at] != ' ') return std::nullopt;
    if (text[at + 1] == '<') return text.substr(start, at - start);
    ++at;
  }
}

// A quoted display name of printable ASCII without quoted pairs, then one space.
std::optional<std::string_view> read_quoted_name(std::string_view text, std::size_t& at) {
  const std::size_t start = ++at;
  while (at < text.size() && text[at] != '"') {
    if (text[at] < ' ' || text[at] > '~' || text[at] == '\\') return std::nullopt;
    ++at;
  }
  if (at + 1 >= text.size() || text[at + 1] != ' ') return std::nullopt;
  const std::string_view name = text.substr(start, at - start);
  if (name.find("=?") != std::string_view::npos) return std::nullopt;  // GMime decodes these
  ++at;
  return name;
}

std::optional<Mailbox> read_mailbox(std::string_view text, std::size_t& at) {
  Mailbox mailbox;
  if (text[at] != '"' && text[at] != '<') {
    std::size_t probe = at;
    if (auto bare = read_addr_spec(text, probe)) {
      at = probe;
      mailbox.address = *bare;
      return mailbox;
    }
  }
  if (text[at] == '"') {
    auto quoted = read_quoted_name(text, at);
    if (!quoted) return std::nullopt;
    mailbox.name = *quoted;
    ++at;  // the space
  } else if (text[at] != '<') {
    auto phrase = read_phrase(text, at);
    if (!phrase) return std::nullopt;
    mailbox.name = *phrase;
    ++at;  // the space
  }
  if (at >= text.size() || text[at] != '<') return std::nullopt;
  ++at;
  auto address = read_addr_spec(text, at);
  if (!address || at >= text.size() || text[at] != '>') return std::nullopt;
  ++at;
  mailbox.address = *address;
  return mailbox;
}

// Mailboxes apart by commas, nothing else; false for any other list (or an empty one).
bool read_mailboxes(std::string_view text, std::vector<Mailbox>& out) {
  std::size_t at = skip_wsp(text, 0);
  if (at >= text.size()) return false;
  for (;;) {
    auto mailbox = read_mailbox(text, at);
    if (!mailbox) return false;
    out.push_back(*mailbox);
    at = skip_wsp(text, at);
    if (at >= text.size()) return true;
    if (text[at] != ',') return false;
    at = skip_wsp(text, at + 1);
    if (at >= text.size()) return false;
  }
}

std::string mailbox_text(const Mailbox& mailbox) {
  const std::string_view name = trim_white_space(mailbox.name);
  std::string text;
  if (name.empty()) {
    text.assign(mailbox.address);
    return text;
  }
  text.reserve(name.size() + mailbox.address.size() + 3);
  text.append(name).append(" <").append(mailbox.address).append(">");
  return text;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool decode_q(std::string_view payload, std::string& out) {
  for (std::size_t i = 0; i < payload.size(); ++i) {
    const char c = payload[i];
    if (c == '_') {
      out.push_back(' ');
    } else if (c == '=') {
      if (i + 2 >= payload.size()) return false;
      const int high = hex_value(payload[i + 1]);
      const int low = hex_value(payload[i + 2]);
      if (high < 0 || low < 0) return false;
      out.push_back(static_cast<char>(high * 16 + low));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// Whole quanta only, padding only at the end: GMime decodes a run of B words as one stream,
// so a padded word followed by another one is left to it (see `padded`).
bool decode_b(std::string_view payload, std::string& out, bool& padded) {
  if (payload.size() % 4 != 0) return false;
  padded = false;
  for (std::size_t i = 0; i < payload.size(); i += 4) {
    std::array<int, 4> v{};
    int pads = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = payload[i + k];
      if (c == '=') {
        if (i + 4 != payload.size() || k < 2) return false;
        ++pads;
        v[k] = 0;
        continue;
      }
      if (pads > 0) return false;
      v[k] = base64_value(c);
      if (v[k] < 0) return false;
    }
    const unsigned bits = (static_cast<unsigned>(v[0]) << 18) | (static_cast<unsigned>(v[1]) << 12) |
                          (static_cast<unsigned>(v[2]) << 6) | static_cast<unsigned>(v[3]);
    out.push_back(static_cast<char>((bits >> 16) & 0xFF));
    if (pads < 2) out.push_back(static_cast<char>((bits >> 8) & 0xFF));
    if (pads < 1) out.push_back(static_cast<char>(bits & 0xFF));
    padded = pads > 0;
  }
  return true;
}

enum class Encoding { none, q, b };

struct EncodedWord {
  Encoding encoding = Encoding::none;
  bool padded = false;
};

// "=?utf-8?Q?...?=" or "=?utf-8?B?...?=" as the whole word, its decoded text appended to
// `out`; none for any other word starting with "=?".
std::optional<EncodedWord> decode_encoded_word(std::string_view word, std::string& out) {
  constexpr std::string_view kCharset = "utf-8";
  const std::size_t prefix = 2 + kCharset.size() + 3;  // "=?utf-8?Q?"
  if (word.size() < prefix + 2 || !ascii_iequals(word.substr(2, kCharset.size()), kCharset) ||
      word[2 + kCharset.size()] != '?' || word[prefix - 1] != '?' || word.substr(word.size() - 2) != "?=") {
    return std::nullopt;
  }
  const std::string_view payload = word.substr(prefix, word.size() - prefix - 2);
  if (payload.find('?') != std::string_view::npos) return std::nullopt;
  const std::size_t start = out.size();
  EncodedWord decoded;
  const char kind = word[prefix - 2];
  if (kind == 'Q' || kind == 'q') {
    decoded.encoding = Encoding::q;
    if (!decode_q(payload, out)) return std::nullopt;
  } else if (kind == 'B' || kind == 'b') {
    decoded.encoding = Encoding::b;
    if (!decode_b(payload, out, decoded.padded)) return std::nullopt;
  } else {
    return std::nullopt;
  }
  // GMime mends ill-formed UTF-8 and drops some control characters its own way.
  const std::string_view text = std::string_view(out).substr(start);
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return std::nullopt;
  }
  if (!utf8_is_valid(text)) return std::nullopt;
  return decoded;
}

bool is_printable_ascii(std::string_view text) {
  for (const char c : text) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

bool read_number(std::string_view text, std::size_t& at, std::size_t min_digits, std::size_t max_digits, int& out) {
  std::size_t count = 0;
  int value = 0;
  while (at < text.size() && count < max_digits && is_digit(text[at])) {
    value = value * 10 + (text[at] - '0');
    ++at;
    ++count;
  }
  if (count < min_digits || (at < text.size() && is_digit(text[at]))) return false;
  out = value;
  return true;
}

bool expect_char(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap_year(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Ids "<local@domain>" with optional white space around each, without their brackets; false
// for any other value or none.
bool read_message_ids(std::string_view raw, std::vector<std::string_view>& ids) {
  std::size_t at = skip_wsp(raw, 0);
  if (at >= raw.size()) return false;
  while (at < raw.size()) {
    if (raw[at] != '<') return false;
    ++at;
    auto id = read_addr_spec(raw, at);
    if (!id || !expect_char(raw, at, '>')) return false;
    ids.push_back(*id);
    at = skip_wsp(raw, at);
  }
  return true;
}

}  // namespace

std::optional<std::string> plain_text_decode(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  bool after_encoded = false;
  bool after_padded_b = false;
  std::size_t at = 0;
  while (at < raw.size()) {
    const std::size_t space = at;
    at = skip_wsp(raw, at);
    const std::string_view lwsp = raw.substr(space, at - space);
    if (at >= raw.size()) {
      out.append(lwsp);
      break;
    }
    const std::size_t word_start = at;
    while (at < raw.size() && !is_wsp(raw[at])) ++at;
    const std::string_view word = raw.substr(word_start, at - word_start);
    if (word.starts_with("=?")) {
      // White space between two encoded words is not part of the text.
      if (!after_encoded) out.append(lwsp);
      auto decoded = decode_encoded_word(word, out);
      if (!decoded || (after_padded_b && decoded->encoding == Encoding::b)) return std::nullopt;
      after_encoded = true;
      after_padded_b = decoded->encoding == Encoding::b && decoded->padded;
      continue;
    }
    if (!is_printable_ascii(word) || word.find("=?") != std::string_view::npos) return std::nullopt;
    out.append(lwsp).append(word);
    after_encoded = false;
    after_padded_b = false;
  }
  return out;
}

std::optional<SenderTexts> plain_sender(std::string_view raw) {
  std::vector<Mailbox> mailboxes;
  if (!read_mailboxes(raw, mailboxes)) return std::nullopt;
  SenderTexts sender;
  const Mailbox& first = mailboxes.front();
  sender.address.assign(first.address);
  const std::string_view name = trim_white_space(first.name);
  sender.name = name.empty() ? sender.address : std::string(name);
  return sender;
}

std::optional<std::vector<std::string>> plain_address_texts(std::string_view raw) {
  std::vector<Mailbox> mailboxes;
  if (!read_mailboxes(raw, mailboxes)) return std::nullopt;
  std::vector<std::string> texts;
  texts.reserve(mailboxes.size());
  for (const Mailbox& mailbox : mailboxes) texts.push_back(mailbox_text(mailbox));
  return texts;
}

std::optional<std::string> plain_date_text(std::string_view raw) {
  static constexpr std::array<std::string_view, 7> kDays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  static constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::size_t at = skip_wsp(raw, 0);
  if (raw.size() - at >= 4 && raw[at + 3] == ',') {
    bool known = false;
    for (const std::string_view day : kDays) known = known || raw.substr(at, 3) == day;
    if (!known) return std::nullopt;
    at += 4;
    if (at >= raw.size() || raw[at] != ' ') return std::nullopt;
    while (at < raw.size() && raw[at] == ' ') ++at;
  }
  int day = 0;
  int year = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  int zone = 0;
  if (!read_number(raw, at, 1, 2, day) || !expect_char(raw, at, ' ') || raw.size() - at < 4) return std::nullopt;
  int month = 0;
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (raw.substr(at, 3) == kMonths[i]) month = static_cast<int>(i) + 1;
  }
  if (month == 0) return std::nullopt;
  at += 3;
  if (!expect_char(raw, at, ' ') || !read_number(raw, at, 4, 4, year) || !expect_char(raw, at, ' ') ||
      !read_number(raw, at, 2, 2, hour) || !expect_char(raw, at, ':') || !read_number(raw, at, 2, 2, minute)) {
    return std::nullopt;
  }
  if (at < raw.size() && raw[at] == ':' && (++at, !read_number(raw, at, 2, 2, second))) return std::nullopt;
  if (!expect_char(raw, at, ' ') || at >= raw.size() || (raw[at] != '+' && raw[at] != '-')) return std::nullopt;
  const bool west = raw[at] == '-';
  ++at;
  if (!read_number(raw, at, 4, 4, zone)) return std::nullopt;
  // GMime reads a zone with anything joined to it ("+0100(CET)") as zero.
  if (at < raw.size() && !is_wsp(raw[at])) return std::nullopt;
  at = skip_wsp(raw, at);
  if (at < raw.size()) {
    // A comment naming the zone, as many senders add.
    if (raw[at] != '(') return std::nullopt;
    ++at;
    while (at < raw.size() && raw[at] != ')') {
      if (raw[at] < ' ' || raw[at] > '~' || raw[at] == '(' || raw[at] == '\\') return std::nullopt;
      ++at;
    }
    if (!expect_char(raw, at, ')') || skip_wsp(raw, at) != raw.size()) return std::nullopt;
  }
  const int zone_hours = zone / 100;
  const int zone_minutes = zone % 100;
  // GMime reads years before 1970 its own way.
  if (year < 1970 || day < 1 || day > days_in_month(year, month) || hour > 23 || minute > 59 || second > 59 ||
      zone_hours > 23 || zone_minutes > 59) {
    return std::nullopt;
  }
  const long offset = (zone_hours * 60L + zone_minutes) * (west ? -1 : 1);
  return date_fields_text(DateFields{year, month, day, hour, minute, second}, offset, true);
}

std::optional<std::vector<std::string>> plain_message_ids_collect(std::string_view raw) {
  std::vector<std::string_view> found;
  if (!read_message_ids(raw, found)) return std::nullopt;
  std::vector<std::string> ids;
  for (const std::string_view id : found) {
    if (!message_id_keep(ids, id)) break;
  }
  return ids;
}

std::optional<std::string> plain_message_id_value(std::string_view raw) {
  std::vector<std::string_view> found;
  if (!read_message_ids(raw, found)) return std::nullopt;
  return std::string(found.back());
}

std::optional<bool> plain_multipart_mixed(std::string_view raw) {
  std::size_t at = skip_wsp(raw, 0);
  const std::size_t type_start = at;
  while (at < raw.size() && is_token_char(raw[at])) ++at;
  const std::string_view type = raw.substr(type_start, at - type_start);
  if (type.empty() || !expect_char(raw, at, '/')) return std::nullopt;
  const std::size_t subtype_start = at;
  while (at < raw.size() && is_token_char(raw[at])) ++at;
  const std::string_view subtype = raw.substr(subtype_start, at - subtype_start);
  at = skip_wsp(raw, at);
  if (subtype.empty() || (at < raw.size() && raw[at] != ';')) return std::nullopt;
  return ascii_iequals(type, "multipart") && ascii_iequals(subtype, "mixed");
}

}  // namespace mervok::mime
