#include "engine/mime/keywords.hpp"

#include <array>

#include "util/text.hpp"

namespace mervok::mime {
namespace {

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
