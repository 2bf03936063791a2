#pragma once
// The theme colours the front end sends for a window's title bar.

#include <cstdint>
#include <optional>
#include <string_view>

namespace mervok {

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;

  friend bool operator==(const Colour&, const Colour&) = default;
};

// "#" and exactly six ASCII hexadecimal digits in any case; none for anything else.
std::optional<Colour> colour_parse(std::string_view text);

}  // namespace mervok
