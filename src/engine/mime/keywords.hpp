#pragma once
// IMAP keywords the user sees and may set, as opposed to system flags and the keywords that
// clients and servers reserve for their own bookkeeping.

#include <cstddef>
#include <string_view>

namespace mervok::mime {

inline constexpr std::size_t kMaxKeywordBytes = 64;

// False for a system flag, one of the reserved keywords (ASCII case-insensitively), an empty
// or over-long keyword, or one holding a byte outside 0x21..0x7E or one of ( ) { % * " \ ].
bool user_keyword_check(std::string_view keyword);

// "$Important", ASCII case-insensitively: the "important" mark, never a user keyword.
bool is_important_keyword(std::string_view keyword);

}  // namespace mervok::mime
