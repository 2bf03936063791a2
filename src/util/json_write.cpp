#include "util/json_write.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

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

// Whether any of the eight bytes at p is a control character, a quotation mark, a reverse
// solidus or not ASCII. A byte may be marked falsely only after a truly marked one, so a clear
// answer is exact.
bool special_in_word(const char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  const auto below = [word](unsigned char byte) { return (word - kOnes * byte) & ~word & kHighs; };
  const auto equal = [word](unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
  };
  return ((word & kHighs) | below(0x20) | equal('"') | equal('\\')) != 0;
}

// Calls special(i, byte) for each byte of the text that is written as an escape, in order;
// answers whether the text is all ASCII.
template <class Special>
bool escapes_visit(std::string_view text, Special&& special) {
  bool ascii = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Eight bytes at a time while none needs a look of its own.
    while (text.size() - i >= 8 && !special_in_word(text.data() + i)) i += 8;
    if (i == text.size()) break;
    const auto u = static_cast<unsigned char>(text[i]);
    if (u >= 0x80) {
      ascii = false;
      continue;
    }
    if (u >= 0x20 && u != '"' && u != '\\') continue;
    special(i, u);
  }
  return ascii;
}

bool short_escape(unsigned char u) {
  return u == '"' || u == '\\' || u == '\b' || u == '\f' || u == '\n' || u == '\r' || u == '\t';
}

}  // namespace

void json_append_string(std::string& out, std::string_view text) {
  out += '"';
  json_append_escaped(out, text);
  out += '"';
}

void json_append_escaped(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* const data = text.data();
  const std::size_t size = text.size();
  const std::size_t start = out.size();
  // Runs of characters written as themselves are copied whole.
  std::size_t run = 0;
  std::size_t i = 0;
  for (;;) {
    // Eight bytes at a time while none needs a look of its own; the last few bytes as one
    // word ending with the text, since what it overlaps was plain already or marks it.
    while (size - i >= 8 && !special_in_word(data + i)) i += 8;
    if (size - i < 8 && size >= 8 && !special_in_word(data + size - 8)) i = size;
    if (i == size) break;
    const auto u = static_cast<unsigned char>(data[i]);
    if (u >= 0x80) {
      // Servers and files can hand us bytes that are not UTF-8 (an 8-bit folder name, a broken
      // header). JSON text must be UTF-8, or the page and GLib refuse the whole reply or event,
      // so a bad sequence is written as U+FFFD instead.
      const std::size_t length = utf8_sequence_length(text, i);
      if (length == 0) {
        out.resize(start);
        json_append_escaped(out, utf8_make_valid(text));
        return;
      }
      i += length;
      continue;
    }
    if (u >= 0x20 && u != '"' && u != '\\') {
      ++i;
      continue;
    }
    out.append(data + run, i - run);
    run = ++i;
    switch (u) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[u >> 4];
        out += kHex[u & 0xF];
    }
  }
  out.append(data + run, size - run);
}

std::size_t json_string_size(std::string_view text) {
  std::size_t size = text.size() + 2;
  const bool ascii = escapes_visit(text, [&size](std::size_t, unsigned char u) { size += short_escape(u) ? 1 : 5; });
  if (!ascii && !utf8_is_valid(text)) return json_string_size(utf8_make_valid(text));
  return size;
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
