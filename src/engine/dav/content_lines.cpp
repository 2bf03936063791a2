#include "engine/dav/content_lines.hpp"

#include "util/file_key.hpp"
#include "util/text.hpp"

namespace mervok::dav {

std::string unfold_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // A plain scan: find_first_of with a two-character set calls memchr for every character.
    std::size_t end = at;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      out.append(line.substr(1));
    } else {
      if (!out.empty()) out.push_back('\n');
      out.append(line);
    }
    if (end == text.size()) break;
    at = end + 1;
    if (text[end] == '\r' && at < text.size() && text[at] == '\n') ++at;
  }
  return out;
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

std::string_view property_name(std::string_view line) {
  auto head = property_head(line);
  if (!head) return {};
  std::string_view name = grouped_name(*head);
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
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
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    const char next = text[i + 1];
    switch (next) {
      case 'n':
      case 'N':
        out.push_back('\n');
        ++i;
        break;
      case ',':
      case ';':
      case '\\':
        out.push_back(next);
        ++i;
        break;
      default:
        out.push_back(c);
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

}  // namespace mervok::dav
