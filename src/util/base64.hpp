#pragma once
// Standard Base64 (the RFC 4648 alphabet with "+" and "/", padded with "="), the one form the
// page and the back end exchange bytes in.
//
// The decoder is strict: the length is a multiple of four, the padding is exactly what the
// last group needs, the bits the last character carries beyond the data are zero, and nothing
// else is allowed (no white space, no line breaks, no URL-safe letters). A text it accepts is
// therefore the one text the encoder writes for those bytes.

#include <optional>
#include <string>
#include <string_view>

namespace mervok {

std::string base64_encode(std::string_view bytes);

// The decoded bytes, or none when the text is not strict standard Base64.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace mervok
