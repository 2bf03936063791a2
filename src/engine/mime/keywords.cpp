#include "engine/mime/keywords.hpp"

#include <array>

namespace mervok::mime {
namespace {

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 17> kReserved = {
    "$Important",       "$Forwarded", "$MDNSent",  "$Junk",          "$NotJunk",   "Junk",
    "NonJunk",          "NotJunk",    "$Phishing", "$SubmitPending", "$Submitted", "$HasAttachment",
    "$HasNoAttachment", "$IsTrusted", "$Answered", "$Seen",          "$Recent",
};

}  // namespace

bool user_keyword_check(std::string_view keyword) {
  if (!keyword.empty() && keyword.front() == '\\') return false;
  for (std::string_view reserved : kReserved) {
    if (ascii_iequals(keyword, reserved)) return false;
  }
  if (keyword.empty() || keyword.size() > kMaxKeywordBytes) return false;
  for (const char c : keyword) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x21 || byte > 0x7E) return false;
    switch (c) {
      case '(':
      case ')':
      case '{':
      case '%':
      case '*':
      case '"':
      case '\\':
      case ']':
        return false;
      default:
        break;
    }
  }
  return true;
}

bool is_important_keyword(std::string_view keyword) { return ascii_iequals(keyword, "$Important"); }

}  // namespace mervok::mime
