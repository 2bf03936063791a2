#pragma once
// Text of a body part in UTF-8, whatever its declared character set.

#include <optional>
#include <string>
#include <string_view>

namespace mervok::mime {

// Converts the bytes from the labelled character set to UTF-8, each ill-formed or unmappable
// sequence becoming U+FFFD. Without a label, or with one no converter knows, valid UTF-8 is
// taken as it is and anything else is read as windows-1252. Labels that mail often gets wrong
// are read as browsers read them: ISO-8859-1 and ASCII as windows-1252 (smart quotes sent as
// "iso-8859-1" are common), ASCII as UTF-8 when the bytes are valid UTF-8.
std::string text_to_utf8(std::string_view bytes, std::optional<std::string_view> charset);

}  // namespace mervok::mime
