#include "engine/dav/content_lines.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "util/file_key.hpp"
#include "util/text.hpp"

namespace mervok::dav {

namespace {

// The first CR or LF at or after p, or stop: eight bytes at a time (find_first_of would call
// memchr once per byte).
const char* line_end(const char* p, const char* const stop) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // A mark in the high bit of every byte of the word that equals byte.
  const auto marks = [](std::uint64_t word, unsigned char byte) -> std::uint64_t {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
  };
  while (stop - p >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    const std::uint64_t found = marks(word, '\n') | marks(word, '\r');
    if (found != 0) {
      // The lowest marked byte is always a real match (a false mark only follows one), and on
      // a little-endian machine it is the first in memory.
      if constexpr (std::endian::native == std::endian::little) return p + std::countr_zero(found) / 8;
      break;
    }
    p += 8;
  }
  while (p < stop && *p != '\n' && *p != '\r') ++p;
  return p;
}

// Unfolds text into out and, when asked, notes the views of its logical lines as it goes: out
// never outgrows the capacity reserved first, so the views stay valid.
void unfold(std::string_view text, std::string& out, std::vector<std::string_view>* lines) {
  out.clear();
  out.reserve(text.size());
  // Room for the lines of a usual event or card at once; longer texts grow the list.
  if (lines != nullptr) lines->reserve(std::min<std::size_t>(text.size() / 16 + 1, 64));
  std::size_t line_start = 0;
  const char* p = text.data();
  const char* const stop = p + text.size();
  while (p < stop) {
    const char* end = line_end(p, stop);
    const char* from = p;
    if (from < end && (*from == ' ' || *from == '\t')) {
      ++from;
    } else if (!out.empty()) {
      if (lines != nullptr) lines->emplace_back(out.data() + line_start, out.size() - line_start);
      out.push_back('\n');
      line_start = out.size();
    }
    out.append(from, static_cast<std::size_t>(end - from));
    if (end == stop) break;
    p = end + 1;
    if (*end == '\r' && p < stop && *p == '\n') ++p;
  }
  if (lines != nullptr && line_start < out.size()) {
    lines->emplace_back(out.data() + line_start, out.size() - line_start);
  }
}

}  // namespace

std::string unfold_lines(std::string_view text) {
  std::string out;
  unfold(text, out, nullptr);
  return out;
}

std::vector<std::string_view> unfolded_content_lines(std::string_view text, std::string& unfolded) {
  std::vector<std::string_view> lines;
  unfold(text, unfolded, &lines);
  return lines;
}

bool content_lines_in_place(std::string_view text, std::string& unfolded, std::vector<std::string_view>& lines) {
  lines.clear();
  const char* p = text.data();
  const char* const stop = p + text.size();
  // The lines as unfold() cuts them when nothing continues a line: empty lines before the
  // first text and a last empty line give none.
  while (p < stop) {
    const char* end = line_end(p, stop);
    if (p < end && (*p == ' ' || *p == '\t')) {
      lines.clear();
      unfold(text, unfolded, &lines);
      return true;
    }
    if (end > p || !lines.empty()) lines.emplace_back(p, static_cast<std::size_t>(end - p));
    if (end == stop) break;
    p = end + 1;
    if (*end == '\r' && p < stop && *p == '\n') ++p;
  }
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return false;
}

std::vector<std::string_view> content_lines(std::string_view unfolded) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (at < unfolded.size()) {
    std::size_t end = unfolded.find('\n', at);
    if (end == std::string_view::npos) end = unfolded.size();
    out.push_back(unfolded.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

std::size_t content_line_colon(std::string_view line) {
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') {
      quoted = !quoted;
    } else if (line[i] == ':' && !quoted) {
      return i;
    }
  }
  return std::string_view::npos;
}

std::optional<std::string_view> property_head(std::string_view line) {
  const auto colon = content_line_colon(line);
  if (colon == std::string_view::npos) return std::nullopt;
  return line.substr(0, colon);
}

namespace {

// The name with its group prefix: the head cut at its first ";".
std::string_view grouped_name(std::string_view head) { return head.substr(0, head.find(';')); }

}  // namespace

std::string_view property_name(std::string_view line) { return content_line_parts(line).name; }

ContentLineParts content_line_parts(std::string_view line) {
  // Up to the name's end first: most lines have no parameters, so this is the whole scan.
  std::size_t i = 0;
  std::size_t dot = std::string_view::npos;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ':' || c == ';' || c == '"') break;
    if (c == '.') dot = i;
  }
  // The name ends at the first ";" wherever it is, quotes or not, as grouped_name cuts it; a
  // quotation mark before it only matters to where the colon is.
  const bool quote = i < line.size() && line[i] == '"';
  const std::size_t name_end = quote ? std::min(line.find(';', i), line.size()) : i;
  if (i == line.size()) return {};
  std::size_t colon = i;
  if (line[i] != ':') {
    // Nothing before i is quoted.
    const std::size_t rest = content_line_colon(line.substr(i));
    if (rest == std::string_view::npos) return {};
    colon = i + rest;
  }
  ContentLineParts out;
  out.colon = colon;
  out.grouped = line.substr(0, std::min(name_end, colon));
  if (quote) dot = out.grouped.rfind('.');
  out.name = dot == std::string_view::npos ? out.grouped : out.grouped.substr(dot + 1);
  return out;
}

std::optional<std::string> property_value(std::string_view line, std::string_view wanted) {
  const auto colon = content_line_colon(line);
  if (colon == std::string_view::npos) return std::nullopt;
  if (!ascii_iequals(property_name(line), wanted)) return std::nullopt;
  return ical_unescape_text(line.substr(colon + 1));
}

std::optional<std::string> first_property_value(const std::vector<std::string_view>& lines, std::string_view wanted) {
  for (std::string_view line : lines) {
    const auto colon = content_line_colon(line);
    if (colon == std::string_view::npos) continue;
    if (ascii_iequals(grouped_name(line.substr(0, colon)), wanted)) return ical_unescape_text(line.substr(colon + 1));
  }
  return std::nullopt;
}

std::string ical_unescape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // The runs between backslashes are copied whole: most values hold none.
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t slash = text.find('\\', i);
    if (slash == std::string_view::npos || slash + 1 == text.size()) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, slash - i));
    const char next = text[slash + 1];
    switch (next) {
      case 'n':
      case 'N':
        out.push_back('\n');
        i = slash + 2;
        break;
      case ',':
      case ';':
      case '\\':
        out.push_back(next);
        i = slash + 2;
        break;
      default:
        out.push_back('\\');
        i = slash + 1;
        break;
    }
  }
  return out;
}

std::string ical_escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        break;
      case '\n':
        out += "\\n";
        break;
      case ';':
        out += "\\;";
        break;
      case ',':
        out += "\\,";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

namespace {

// Octets of the UTF-8 sequence starting with lead; a stray continuation byte counts alone.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string ical_fold_lines(const std::vector<std::string>& lines) {
  constexpr std::size_t kMaxOctets = 75;
  std::string out;
  std::size_t total = 0;
  for (const auto& line : lines) total += line.size() + line.size() / 64 * 3 + 2;
  out.reserve(total);
  for (const auto& line : lines) {
    std::size_t count = 0;
    std::size_t i = 0;
    while (i < line.size()) {
      std::size_t k = sequence_length(static_cast<unsigned char>(line[i]));
      // A cut-short sequence at the end, or bad continuation bytes, go out as they are.
      if (i + k > line.size()) k = line.size() - i;
      for (std::size_t j = 1; j < k; ++j) {
        if ((static_cast<unsigned char>(line[i + j]) & 0xC0) != 0x80) {
          k = j;
          break;
        }
      }
      if (count + k > kMaxOctets) {
        out += "\r\n ";
        count = 1;
      }
      out.append(line, i, k);
      count += k;
      i += k;
    }
    out += "\r\n";
  }
  return out;
}

std::string stable_id(std::string_view text) { return file_key(text); }

void stable_id_write(std::initializer_list<std::string_view> pieces, char* out) { file_key_write(pieces, out); }

}  // namespace mervok::dav
