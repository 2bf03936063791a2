#include "util/base64.hpp"

#include <array>
#include <cstdint>

namespace mervok {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_values() {
  std::array<std::uint8_t, 256> values{};
  for (auto& v : values) v = kInvalid;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i)
    values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return values;
}

constexpr std::array<std::uint8_t, 256> kValues = make_values();

}  // namespace

// Both directions write through a raw pointer into a buffer sized once: attachments of 40 MiB
// pass through here, and appending byte by byte costs several times more.
std::string base64_encode(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '\0');
  const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
  const char* alphabet = kAlphabet.data();
  char* p = out.data();
  const std::size_t whole = bytes.size() / 3 * 3;
  for (std::size_t i = 0; i < whole; i += 3) {
    const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    p[0] = alphabet[(group >> 18) & 0x3F];
    p[1] = alphabet[(group >> 12) & 0x3F];
    p[2] = alphabet[(group >> 6) & 0x3F];
    p[3] = alphabet[group & 0x3F];
    p += 4;
  }
  const std::size_t rest = bytes.size() - whole;
  if (rest > 0) {
    std::uint32_t group = std::uint32_t{in[whole]} << 16;
    if (rest == 2) group |= std::uint32_t{in[whole + 1]} << 8;
    p[0] = alphabet[(group >> 18) & 0x3F];
    p[1] = alphabet[(group >> 12) & 0x3F];
    p[2] = rest == 2 ? alphabet[(group >> 6) & 0x3F] : '=';
    p[3] = '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.empty()) return std::string();
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const std::uint8_t* values = kValues.data();
  // "=" is only allowed as the last one or two characters.
  std::size_t padding = 0;
  if (in[text.size() - 1] == '=') padding = in[text.size() - 2] == '=' ? 2 : 1;
  std::string out(text.size() / 4 * 3 - padding, '\0');
  char* p = out.data();
  const std::size_t full = padding > 0 ? text.size() - 4 : text.size();
  for (std::size_t i = 0; i < full; i += 4) {
    const std::uint8_t a = values[in[i]], b = values[in[i + 1]], c = values[in[i + 2]], d = values[in[i + 3]];
    // kInvalid is the only value with the top bit set.
    if (((a | b | c | d) & 0x80) != 0) return std::nullopt;
    const std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
    p[0] = static_cast<char>((group >> 16) & 0xFF);
    p[1] = static_cast<char>((group >> 8) & 0xFF);
    p[2] = static_cast<char>(group & 0xFF);
    p += 3;
  }
  if (padding > 0) {
    const std::size_t i = full;
    const std::uint8_t a = values[in[i]], b = values[in[i + 1]];
    const std::uint8_t c = padding == 1 ? values[in[i + 2]] : 0;
    if (a == kInvalid || b == kInvalid || c == kInvalid) return std::nullopt;
    const std::uint32_t group = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6);
    // The bits beyond the data must be zero, so each byte string has one encoding.
    if (padding == 2 && (group & 0xFFFF) != 0) return std::nullopt;
    if (padding == 1 && (group & 0xFF) != 0) return std::nullopt;
    p[0] = static_cast<char>((group >> 16) & 0xFF);
    if (padding == 1) p[1] = static_cast<char>((group >> 8) & 0xFF);
  }
  return out;
}

}  // namespace mervok
