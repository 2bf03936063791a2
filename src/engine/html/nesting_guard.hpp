#pragma once
// Bounds the nesting gumbo is given. Gumbo's tree builder checks scopes by walking the stack of
// open elements, so its time grows with the square of the nesting depth (10,000 nested
// `ul><li` take about a second). Before parsing, a light scan follows the start and end tags
// with a model of that stack which never counts fewer open elements than gumbo will have; past
// the limit, start tags (and the end tags that close them) are left out, while the text between
// them is kept. Mail as people write it stays far below the limit and passes unchanged.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mervok::html {

// Open elements the model lets gumbo hold at once (besides the formatting elements it may
// reopen, bounded the same way). Real mail nests a few dozen levels (newsletters with tables in
// tables reach about sixty); browsers themselves stop nesting at 512.
inline constexpr std::size_t kHtmlNestingLimit = 512;

// The text with the tags past the limit removed, or nothing when it needs no change.
std::optional<std::string> html_nesting_guard(std::string_view text, std::size_t limit = kHtmlNestingLimit);

}  // namespace mervok::html
