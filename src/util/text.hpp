#pragma once
// Small text helpers over UTF-8. Case mapping and white space follow Unicode through ICU and
// never the process locale. Bytes that are not valid UTF-8 count as one character each and
// come out as U+FFFD where text is copied.

#include <cstddef>
#include <string>
#include <string_view>

namespace mervok {

bool utf8_is_valid(std::string_view text);

// The length of the well-formed UTF-8 sequence at text[i] (a byte from 0x80 on), 0 for an
// ill-formed one: no overlong form, no surrogate, nothing past U+10FFFF.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i);

// The text with every ill-formed sequence replaced by U+FFFD.
std::string utf8_make_valid(std::string_view text);

// Number of characters (code points).
std::size_t utf8_length(std::string_view text);

// The first `max_chars` characters of the text, cut on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_chars);

// The text without leading and trailing Unicode white space (the White_Space property:
// ASCII spaces and tabs, line breaks, U+00A0, U+2028, U+3000 and the like).
std::string_view trim_white_space(std::string_view text);

// True for the code points below 32, 127 and 128 to 159.
constexpr bool is_control_char(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

// Whether the text holds a control character (ill-formed bytes are not ones).
bool contains_control_char(std::string_view text);

// Appends to `out` the first `limit` characters of `source` that are not control characters,
// dropping control characters wherever they are; the limit counts kept characters.
void push_printable_excerpt(std::string& out, std::string_view source, std::size_t limit);
std::string printable_excerpt(std::string_view source, std::size_t limit);

// Protocol tokens (header and part names, IMAP attributes, iCalendar properties) compare and
// upper-case in ASCII only: Unicode folding would match "ſ" with "s" and the Kelvin sign with "k".
// Inline: the readers of calendar and contact lines compare every line's name with several.
inline bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}
std::string ascii_upper(std::string_view text);

// Full Unicode lower-casing of the root locale ("É" -> "é", "ẞ" -> "ß").
std::string to_lower(std::string_view text);

// Full Unicode case folding, for comparisons that ignore case ("Straße" and "STRASSE" fold
// to the same text).
std::string case_fold(std::string_view text);

}  // namespace mervok
