#include "util/json_write.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/text.hpp"

namespace mervok {
namespace {

void append_double(std::string& out, double d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, d);
  if (ec != std::errc{}) {
    out += "null";
    return;
  }
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  out += text;
  // A whole number keeps a decimal point so it reads back as floating point.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void append_scalar(std::string& out, const boost::json::value& v) {
  switch (v.kind()) {
    case boost::json::kind::null:
      out += "null";
      break;
    case boost::json::kind::bool_:
      out += v.get_bool() ? "true" : "false";
      break;
    case boost::json::kind::int64:
      out += std::to_string(v.get_int64());
      break;
    case boost::json::kind::uint64:
      out += std::to_string(v.get_uint64());
      break;
    case boost::json::kind::double_:
      append_double(out, v.get_double());
      break;
    case boost::json::kind::string:
      json_append_string(out, v.get_string());
      break;
    case boost::json::kind::array:
    case boost::json::kind::object:
      break;
  }
}

void append_indent(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void append_pretty(std::string& out, const boost::json::value& v, int depth) {
  if (v.is_object()) {
    const auto& o = v.get_object();
    if (o.empty()) {
      out += "{}";
      return;
    }
    out += '{';
    bool first = true;
    for (const auto& member : o) {
      if (!first) out += ',';
      first = false;
      append_indent(out, depth + 1);
      json_append_string(out, member.key());
      out += ": ";
      append_pretty(out, member.value(), depth + 1);
    }
    append_indent(out, depth);
    out += '}';
  } else if (v.is_array()) {
    const auto& a = v.get_array();
    if (a.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    bool first = true;
    for (const auto& element : a) {
      if (!first) out += ',';
      first = false;
      append_indent(out, depth + 1);
      append_pretty(out, element, depth + 1);
    }
    append_indent(out, depth);
    out += ']';
  } else {
    append_scalar(out, v);
  }
}

// Whether a byte is written as an escape or needs a look of its own: a control character, a
// quotation mark, a reverse solidus, or a byte of a sequence that is not ASCII.
constexpr bool special_byte(unsigned char u) { return u < 0x20 || u >= 0x80 || u == '"' || u == '\\'; }

// The special bytes among eight, one high bit each. A byte may be marked falsely only after a
// truly marked one, so the lowest mark is exact.
std::uint64_t specials_in_word(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  const auto below = [word](unsigned char byte) { return (word - kOnes * byte) & ~word & kHighs; };
  const auto equal = [word](unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
  };
  return (word & kHighs) | below(0x20) | equal('"') | equal('\\');
}

std::uint64_t word_at(const char* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return word;
}

#if defined(__SSE2__)
// The special bytes among sixteen, one bit each, exactly.
unsigned specials_in_block(__m128i v) {
  // Compared as signed bytes, every byte from 0x80 on is below the space too.
  const __m128i marked =
      _mm_or_si128(_mm_cmplt_epi8(v, _mm_set1_epi8(' ')),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
  return static_cast<unsigned>(_mm_movemask_epi8(marked));
}

unsigned specials_in_block(const char* p) {
  return specials_in_block(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
#endif

// The first special byte of data[i, size) or size; now and then a plain byte shortly after a
// special one, which the caller steps over. Long plain runs are skipped a block at a time,
// and their last bytes as one block ending with the text: what it overlaps was looked at
// already.
std::size_t next_special(const char* data, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
  if (size >= 16) {
    for (; size - i >= 16; i += 16) {
      if (const unsigned marks = specials_in_block(data + i)) return i + static_cast<std::size_t>(__builtin_ctz(marks));
    }
    if (i == size) return size;
    const unsigned marks = specials_in_block(data + size - 16) >> (16 - (size - i));
    return marks != 0 ? i + static_cast<std::size_t>(__builtin_ctz(marks)) : size;
  }
#endif
  if (size >= 8) {
    for (; size - i >= 8; i += 8) {
      if (const std::uint64_t marks = specials_in_word(word_at(data + i))) {
        return i + static_cast<std::size_t>(__builtin_ctzll(marks)) / 8;
      }
    }
    if (i == size) return size;
    const std::uint64_t marks = specials_in_word(word_at(data + size - 8)) >> (8 * (8 - (size - i)));
    return marks != 0 ? i + static_cast<std::size_t>(__builtin_ctzll(marks)) / 8 : size;
  }
  while (i < size && !special_byte(static_cast<unsigned char>(data[i]))) ++i;
  return i;
}

// Copies a text of at most sixteen bytes to `to` when none of them is special, and answers
// whether it did. Read and written in two pieces that may overlap, never past the text's end.
bool copy_short_plain(char* to, const char* s, std::size_t n) {
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  if (n >= 8) {
    low = word_at(s);
    high = word_at(s + n - 8);
  } else if (n >= 4) {
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::memcpy(&a, s, sizeof a);
    std::memcpy(&b, s + n - 4, sizeof b);
    low = high = a | (std::uint64_t{b} << 32);
  } else if (n > 0) {
    // The bytes missing from the word are letters, which are plain.
    low = high = 0x4141414141000000ULL | static_cast<unsigned char>(s[0]) |
                 (std::uint64_t{static_cast<unsigned char>(s[n / 2])} << 8) |
                 (std::uint64_t{static_cast<unsigned char>(s[n - 1])} << 16);
  } else {
    return true;
  }
#if defined(__SSE2__)
  if (specials_in_block(_mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low))) != 0) return false;
#else
  if ((specials_in_word(low) | specials_in_word(high)) != 0) return false;
#endif
  if (n >= 8) {
    std::memcpy(to, &low, 8);
    std::memcpy(to + n - 8, &high, 8);
  } else if (n >= 4) {
    const auto a = static_cast<std::uint32_t>(low);
    const auto b = static_cast<std::uint32_t>(low >> 32);
    std::memcpy(to, &a, sizeof a);
    std::memcpy(to + n - 4, &b, sizeof b);
  } else {
    to[0] = s[0];
    to[n / 2] = s[n / 2];
    to[n - 1] = s[n - 1];
  }
  return true;
}

// Where escaped text goes: a string, room known to be large enough, or only a count.
struct StringSink {
  std::string& out;
  void put(const char* p, std::size_t n) { out.append(p, n); }
};
struct RoomSink {
  char* to;
  void put(const char* p, std::size_t n) {
    std::memcpy(to, p, n);
    to += n;
  }
};
struct CountSink {
  std::size_t bytes = 0;
  void put(const char*, std::size_t n) { bytes += n; }
};

// Writes the text escaped into the sink, its bytes before `i` known to be plain; false, with
// part of it written, when the text is not UTF-8.
template <class Sink>
bool escape_into(Sink& sink, std::string_view text, std::size_t i = 0) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* const data = text.data();
  const std::size_t size = text.size();
  // Runs of characters written as themselves are copied whole.
  std::size_t run = 0;
  for (;;) {
    i = next_special(data, i, size);
    if (i == size) break;
    const auto u = static_cast<unsigned char>(data[i]);
    if (u >= 0x80) {
      const std::size_t length = utf8_sequence_length(text, i);
      if (length == 0) return false;
      i += length;
      continue;
    }
    if (!special_byte(u)) {
      ++i;
      continue;
    }
    sink.put(data + run, i - run);
    run = ++i;
    switch (u) {
      case '"':
        sink.put("\\\"", 2);
        break;
      case '\\':
        sink.put("\\\\", 2);
        break;
      case '\b':
        sink.put("\\b", 2);
        break;
      case '\f':
        sink.put("\\f", 2);
        break;
      case '\n':
        sink.put("\\n", 2);
        break;
      case '\r':
        sink.put("\\r", 2);
        break;
      case '\t':
        sink.put("\\t", 2);
        break;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 0xF]};
        sink.put(escape, sizeof escape);
      }
    }
  }
  sink.put(data + run, size - run);
  return true;
}

// Servers and files can hand us bytes that are not UTF-8 (an 8-bit folder name, a broken
// header). JSON text must be UTF-8, or the page and GLib refuse the whole reply or event, so a
// bad sequence is written as U+FFFD instead.
template <class Sink>
void escape_valid_into(Sink& sink, std::string_view text, std::size_t plain = 0) {
  Sink tried = sink;
  if (escape_into(tried, text, plain)) {
    sink = tried;
    return;
  }
  escape_into(sink, utf8_make_valid(text));
}

}  // namespace

void json_append_string(std::string& out, std::string_view text) {
  out += '"';
  json_append_escaped(out, text);
  out += '"';
}

void json_append_escaped(std::string& out, std::string_view text) {
  const std::size_t start = out.size();
  StringSink sink{out};
  if (escape_into(sink, text)) return;
  out.resize(start);
  escape_into(sink, utf8_make_valid(text));
}

char* json_write_escaped(char* to, std::string_view text) {
  const char* const data = text.data();
  const std::size_t size = text.size();
  // Most texts are short and plain: copied whole after one look.
  std::size_t plain = 0;
  if (size <= 16) {
    if (copy_short_plain(to, data, size)) return to + size;
  } else {
    plain = next_special(data, 0, size);
    if (plain == size) {
      std::memcpy(to, data, size);
      return to + size;
    }
  }
  RoomSink sink{to};
  escape_valid_into(sink, text, plain);
  return sink.to;
}

void JsonAppender::raw_large(std::string_view text) {
  flush();
  if (text.size() > kSize) {
    out_.append(text);
    return;
  }
  raw(text);
}

void JsonAppender::escaped_large(std::string_view text) {
  flush();
  if (json_escaped_bound(text.size()) > kSize) {
    json_append_escaped(out_, text);
    return;
  }
  escaped(text);
}

std::size_t json_string_size(std::string_view text) {
  CountSink sink;
  escape_valid_into(sink, text);
  return sink.bytes + 2;
}

void json_append_compact(std::string& out, const boost::json::value& v) {
  if (v.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& member : v.get_object()) {
      if (!first) out += ',';
      first = false;
      json_append_string(out, member.key());
      out += ':';
      json_append_compact(out, member.value());
    }
    out += '}';
  } else if (v.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : v.get_array()) {
      if (!first) out += ',';
      first = false;
      json_append_compact(out, element);
    }
    out += ']';
  } else {
    append_scalar(out, v);
  }
}

std::string json_write_compact(const boost::json::value& v) {
  std::string out;
  json_append_compact(out, v);
  return out;
}

std::string json_write_pretty(const boost::json::value& v) {
  std::string out;
  append_pretty(out, v, 0);
  return out;
}

}  // namespace mervok
