#include "engine/imap/wire/response_code.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

namespace mervok::imap {
namespace {

std::optional<std::uint32_t> read_u32(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    const std::size_t end = std::min(text.find(' ', i), text.size());
    out.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

bool is_uid_set(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == ':' || c == ',' || c == '*')) return false;
  }
  return true;
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace

ResponseCode decode_response_code(std::string_view raw) {
  const std::size_t space = raw.find(' ');
  const std::string name = ascii_upper(raw.substr(0, space));
  const std::string_view args = space == std::string_view::npos ? std::string_view() : raw.substr(space + 1);
  const CodeOther other{name, std::string(args)};

  if (name == "ALERT") return CodeAlert{};
  if (name == "READ-ONLY") return CodeReadOnly{};
  if (name == "READ-WRITE") return CodeReadWrite{};
  if (name == "TRYCREATE") return CodeTryCreate{};
  if (name == "CAPABILITY") return CodeCapability{split_words(args)};
  if (name == "PERMANENTFLAGS") {
    if (args.size() < 2 || args.front() != '(' || args.back() != ')') return other;
    return CodePermanentFlags{split_words(args.substr(1, args.size() - 2))};
  }
  if (name == "UIDVALIDITY" || name == "UIDNEXT" || name == "UNSEEN") {
    const auto value = read_u32(args);
    if (!value) return other;
    if (name == "UIDVALIDITY") return CodeUidValidity{*value};
    if (name == "UIDNEXT") return CodeUidNext{*value};
    return CodeUnseen{*value};
  }
  const std::vector<std::string> words = split_words(args);
  if (name == "APPENDUID") {
    if (words.size() != 2) return other;
    const auto validity = read_u32(words[0]);
    const auto uid = read_u32(words[1]);
    if (!validity || !uid) return other;
    return CodeAppendUid{*validity, *uid};
  }
  if (name == "COPYUID") {
    if (words.size() != 3) return other;
    const auto validity = read_u32(words[0]);
    if (!validity || !is_uid_set(words[1]) || !is_uid_set(words[2])) return other;
    return CodeCopyUid{*validity, words[1], words[2]};
  }
  return other;
}

}  // namespace mervok::imap
