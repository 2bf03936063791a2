#include "util/text.hpp"

#include <algorithm>

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <memory>

namespace mervok {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Decodes the character at `i`, advancing `i`; ill-formed input gives a negative value and
// skips its maximal ill-formed part.
inline std::int32_t next_char(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto length = static_cast<std::int32_t>(text.size());
  auto pos = static_cast<std::int32_t>(i);
  UChar32 c;
  U8_NEXT(s, pos, length, c);
  i = static_cast<std::size_t>(pos);
  return c;
}

struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

using CaseMapping = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map_case(std::string_view text, CaseMapping mapping) {
  std::string source = utf8_make_valid(text);
  if (source.size() > static_cast<std::size_t>(INT32_MAX / 3)) return source;
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale is the root locale: no Turkish dotless i or other tailoring.
  std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  if (U_FAILURE(status) || !map) return source;
  std::string out(source.size() + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    status = U_ZERO_ERROR;
    int32_t n = mapping(map.get(), out.data(), static_cast<int32_t>(out.size()), source.data(),
                        static_cast<int32_t>(source.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return source;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return source;
}

}  // namespace

bool utf8_is_valid(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    if (next_char(text, i) < 0) return false;
  }
  return true;
}

std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
  const auto in = [&](std::size_t k, unsigned low, unsigned high) {
    if (i + k >= text.size()) return false;
    const auto c = static_cast<unsigned char>(text[i + k]);
    return c >= low && c <= high;
  };
  const auto c = static_cast<unsigned char>(text[i]);
  if (c >= 0xC2 && c <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned low = c == 0xE0 ? 0xA0 : 0x80;
    const unsigned high = c == 0xED ? 0x9F : 0xBF;
    return in(1, low, high) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned low = c == 0xF0 ? 0x90 : 0x80;
    const unsigned high = c == 0xF4 ? 0x8F : 0xBF;
    return in(1, low, high) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

std::string utf8_make_valid(std::string_view text) {
  // Most text is valid already: one copy instead of one append per character.
  if (utf8_is_valid(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    if (next_char(text, i) < 0) {
      out += kReplacement;
    } else {
      out.append(text, start, i - start);
    }
  }
  return out;
}

std::size_t utf8_length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++n) next_char(text, i);
  return n;
}

std::string_view utf8_prefix(std::string_view text, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < text.size(); ++n) next_char(text, i);
  return text.substr(0, i);
}

std::string_view trim_white_space(std::string_view text) {
  // Most texts start and end with a visible ASCII character (a byte below 0x80 is always a
  // character of its own): nothing to trim, and no character needs decoding.
  // ASCII white space (tab to carriage return, space) goes first, byte by byte.
  const auto visible_ascii = [](char c) { return c > ' ' && c < '\x7f'; };
  const auto ascii_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && ascii_space(text.back())) text.remove_suffix(1);
  if (text.empty() || (visible_ascii(text.front()) && visible_ascii(text.back()))) return text;
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t start = i;
    std::int32_t c = next_char(text, i);
    if (c < 0 || !u_isUWhiteSpace(c)) {
      if (begin == text.size()) begin = start;
      end = i;
    }
  }
  if (begin == text.size()) return text.substr(0, 0);
  return text.substr(begin, end - begin);
}

void push_printable_excerpt(std::string& out, std::string_view source, std::size_t limit) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < source.size() && kept < limit;) {
    std::size_t start = i;
    std::int32_t c = next_char(source, i);
    if (c < 0) {
      out += kReplacement;
      ++kept;
    } else if (!is_control_char(static_cast<char32_t>(c))) {
      out.append(source, start, i - start);
      ++kept;
    }
  }
}

bool contains_control_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::int32_t c = next_char(text, i);
    if (c >= 0 && is_control_char(static_cast<char32_t>(c))) return true;
  }
  return false;
}

std::string printable_excerpt(std::string_view source, std::size_t limit) {
  std::string out;
  push_printable_excerpt(out, source, limit);
  return out;
}

namespace {

char ascii_upper_char(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_upper_char(c);
  return out;
}

std::string to_lower(std::string_view text) {
  // ASCII lowers the same in every mapping; sorting thousands of names skips ICU for them.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    std::string out(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  return map_case(text, ucasemap_utf8ToLower);
}

std::string case_fold(std::string_view text) { return map_case(text, ucasemap_utf8FoldCase); }

}  // namespace mervok
