#include "engine/dav/written_resources.hpp"

#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/dav/cache_reader.hpp"
#include "util/text.hpp"

namespace mervok::dav {

namespace {

constexpr std::size_t kNone = std::string_view::npos;

bool json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The closing quotation mark of the string opened at text[open]: the first one not escaped by
// an odd run of reverse solidi. npos when the string never ends.
std::size_t closing_quote(std::string_view text, std::size_t open) {
  for (std::size_t from = open + 1;;) {
    const std::size_t quote = text.find('"', from);
    if (quote == kNone) return kNone;
    std::size_t solidi = 0;
    while (quote - solidi > open + 1 && text[quote - solidi - 1] == '\\') ++solidi;
    if (solidi % 2 == 0) return quote;
    from = quote + 1;
  }
}

// The first byte from `i` on (before `end`) that ends a plain run: a reverse solidus, a control
// character or a byte from 0x80 on.
std::size_t plain_run_end(const char* s, std::size_t i, std::size_t end) {
#if defined(__SSE2__)
  const __m128i solidus = _mm_set1_epi8('\\');
  const __m128i space = _mm_set1_epi8(' ');
  for (; i + 16 <= end; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    // Compared as signed bytes, every byte from 0x80 on is below the space too.
    const int stops = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, solidus), _mm_cmplt_epi8(v, space)));
    if (stops != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(stops)));
  }
#endif
  for (; i < end; ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '\\' || c < 0x20 || c >= 0x80) return i;
  }
  return end;
}

// The character a short escape stands for; -1 for \u and anything else.
int short_escape(char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    default:
      return -1;
  }
}

// Reads the string opened at text[i] into `out` and answers the index just past it; npos when
// the general reader must read it.
std::size_t read_string(std::string_view text, std::size_t i, std::string& out) {
  if (i >= text.size() || text[i] != '"') return kNone;
  const std::size_t end = closing_quote(text, i);
  if (end == kNone || end - i - 1 > CacheStreamReader::max_string_size) return kNone;
  const char* s = text.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(s);
  // Unescaped, the characters take at most their escaped size: written in place, then cut.
  out.resize(end - i - 1);
  char* to = out.data();
  std::size_t run = ++i;  // the characters from `run` on are copied as they are
  for (;;) {
    i = plain_run_end(s, i, end);
    if (i < end && bytes[i] >= 0x80) {
      const std::size_t length = utf8_sequence_length(std::string_view(s, end), i);
      if (length == 0) return kNone;
      i += length;
      continue;
    }
    std::memcpy(to, s + run, i - run);
    to += i - run;
    if (i == end) break;
    if (bytes[i] < 0x20) return kNone;
    // The quotation mark at `end` is not escaped, so an escape before it ends before it.
    const int c = short_escape(s[i + 1]);
    if (c < 0) return kNone;
    *to++ = static_cast<char>(c);
    i += 2;
    run = i;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
  return end + 1;
}

}  // namespace

std::size_t cache_member_value_at(std::string_view text, std::string_view key) {
  if (text.empty() || text[0] != '{') return kNone;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        if (depth <= 1) return kNone;
        --depth;
        break;
      case '"': {
        const std::size_t end = closing_quote(text, i);
        if (end == kNone) return kNone;
        const std::string_view chars = text.substr(i + 1, end - i - 1);
        i = end;
        if (depth != 1 || chars != key) break;
        std::size_t next = end + 1;
        while (next < text.size() && json_space(text[next])) ++next;
        if (next == text.size() || text[next] != ':') break;
        for (++next; next < text.size() && json_space(text[next]);) ++next;
        return next < text.size() ? next : kNone;
      }
      default:
        break;
    }
  }
  return kNone;
}

std::optional<WrittenResources> written_resources_read(std::string_view text, std::size_t at) {
  WrittenResources out;
  std::size_t i = at;
  const auto literal = [&](std::string_view chars) {
    if (text.substr(i, chars.size()) != chars) return false;
    i += chars.size();
    return true;
  };
  const auto string = [&](std::string& into) {
    i = read_string(text, i, into);
    return i != kNone;
  };
  if (i >= text.size() || !literal("{")) return std::nullopt;
  if (literal("}")) {
    out.end = i;
    return out;
  }
  for (std::size_t members = 1;; ++members) {
    if (members > CacheStreamReader::max_object_size) return std::nullopt;
    std::string key;
    CachedResource r;
    if (!string(key) || key.size() > CacheStreamReader::max_key_size || !literal(":{\"collection_url\":") ||
        !string(r.collection_url) || !literal(",\"resource_url\":") || !string(r.resource_url) ||
        !literal(",\"etag\":") || !string(r.etag) || !literal(",\"body\":") || !string(r.body) || !literal("}")) {
      return std::nullopt;
    }
    out.resources.insert_or_assign(std::move(key), std::move(r));
    if (literal("}")) {
      out.end = i;
      return out;
    }
    if (!literal(",")) return std::nullopt;
  }
}

}  // namespace mervok::dav
