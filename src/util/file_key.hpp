#pragma once
// File keys: cache files and folders are named by a hash of the account id or folder path,
// never by the text itself, which may hold separators, be long or carry characters the file
// system treats specially. The key is stable across runs and machines, so a cache written
// by one run is found by the next: SipHash-1-3 with a zero key over the UTF-8 bytes followed
// by one 0xFF byte, as 16 lower-case hexadecimal digits.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mervok {

std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view message);

// The 16 digits: file_key("abc") == "ef09e0f4895a251d".
std::string file_key(std::string_view text);

// The 16 digits of the pieces joined, written at out: a caller keying many texts copies none.
void file_key_write(std::initializer_list<std::string_view> pieces, char* out);

// The digits, ".", then the extension unchanged: account_file_key("abc", "d") == "ef09e0f4895a251d.d".
std::string account_file_key(std::string_view text, std::string_view extension);
inline std::string file_key_name(std::string_view text, std::string_view extension) {
  return account_file_key(text, extension);
}

}  // namespace mervok
