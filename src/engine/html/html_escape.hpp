#pragma once
// Writing text and attribute values the way the HTML serialiser does.

#include <string>
#include <string_view>

namespace mervok::html {

// "&", "<", ">", U+00A0 and control characters as character references; U+0000 as U+FFFD.
void append_escaped_text(std::string& out, std::string_view text);

// As text, and the double quote too: values are always written in double quotes.
void append_escaped_attribute(std::string& out, std::string_view value);

// The text between the tags, as it stands (no reference decoded): what a body shows when the
// parser could not read it.
std::string markup_text(std::string_view html);

// The text of a style element, written raw. "</style" in any letter case would end the element
// early when read again, so its slash is escaped as CSS reads it ("<\/style").
void append_raw_style_text(std::string& out, std::string_view text);

}  // namespace mervok::html
