#pragma once
// The file name a message gives one of its parts.

#include <optional>
#include <string>

#include "engine/mime/gmime_ptr.hpp"

namespace mervok::mime {

// The "filename" parameter of the part's Content-Disposition, else the "name" parameter of
// its Content-Type, else none. When a header occurs twice the last one counts (GMime keeps
// the last); parameter decoding (encoded words, continuations) is GMime's.
std::optional<std::string> attachment_name_get(GMimeObject* part);

}  // namespace mervok::mime
