#pragma once
// The contents of one part: the bytes it carries once its transfer encoding is undone, and the
// text of a text part in UTF-8.

#include <optional>
#include <string>

#include "engine/mime/part_tree.hpp"

namespace mervok::mime {

// The transfer-decoded bytes of a leaf, exactly as the sender's file held them (no character
// set is converted); the raw text of an attached message; nothing for a container.
std::string part_bytes(const MimePart& part);

// The part's decoded text in UTF-8 (its charset parameter, with the fallbacks of
// charset_decode.hpp).
std::string part_text(const MimePart& part);

// The first text body: its text, or the plain-text rendering of an HTML part; none when the
// list is empty or its first part is of another kind.
std::optional<std::string> first_text_body(const ParsedMessage& message);

// The text of the first HTML body when that part is HTML; none otherwise.
std::optional<std::string> first_html_body(const ParsedMessage& message);

// Lower-case "type/subtype" of the part's last Content-Type header, "octet-stream" for a
// missing subtype, "application/octet-stream" without a header or with one that names no type.
std::string part_mime_type(const MimePart& part);

}  // namespace mervok::mime
