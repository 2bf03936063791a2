#pragma once
// Plain text of an HTML body: what a reader sees, with paragraphs, list items, table rows and
// line breaks on lines of their own, and white space collapsed as a browser does outside pre.

#include <string>
#include <string_view>

#include "engine/html/nesting_guard.hpp"

namespace mervok::html {

std::string html_to_text(std::string_view html, std::size_t nesting_limit = kHtmlNestingLimit);

}  // namespace mervok::html
