/*
 * Turns a "#rrggbb" text into three bytes by cutting it into pairs and the pairs into digits,
 * where one bad character makes the whole result none.
 */
#include "commands/window_colour.hpp"

namespace mervok {
namespace {
std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// Both characters are indexed unchecked, so the caller must pass two. "a8" gives 10 * 16 + 8 =
// 168.
std::optional<std::uint8_t> hex_byte(std::string_view two) {
  auto high = hex_digit(two[0]);
  auto low = hex_digit(two[1]);
  if (!high || !low) return std::nullopt;
  return static_cast<std::uint8_t>(*high * 16 + *low);
}
}  // namespace

std::optional<Colour> colour_parse(std::string_view text) {
  // The length is tested first, which keeps text[0] and the three cuts below in range. "#1e90FF"
  // gives 30, 144, 255.
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  auto red = hex_byte(text.substr(1, 2));
  auto green = hex_byte(text.substr(3, 2));
  auto blue = hex_byte(text.substr(5, 2));
  if (!red || !green || !blue) return std::nullopt;
  return Colour{*red, *green, *blue};
}

}  // namespace mervok
