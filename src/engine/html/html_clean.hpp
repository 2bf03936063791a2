#pragma once
// Cleaning a message's HTML body into a fragment that is safe inside the message page: only
// allow-listed HTML elements and attributes, links and images only with allowed schemes, inline
// images resolved from "cid:" references, remote images blocked or replaced by numbered
// placeholders, and no CSS that loads anything. The output re-parses to the tree it was written
// from, so cleaning it again gives it unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/html/gumbo_tree.hpp"
#include "engine/html/nesting_guard.hpp"

namespace mervok::html {

// Content-ID key (without angle brackets, lower case) to "data:image/…;base64,…" URL.
using InlineImageMap = std::unordered_map<std::string, std::string>;

// What cleaning one body gives.
struct CleanedHtml {
  std::string fragment;
  std::uint64_t blocked_images = 0;
  // Distinct remote image addresses in the order first met; number n is written in the page as
  // the placeholder "cid:mervok-remote-n". Empty unless remote images were asked for.
  std::vector<std::string> remote_addresses;
};

enum class RemoteImages { block, placeholder };

// Elements open at once in the cleaned fragment; deeper ones give way to their content.
inline constexpr std::size_t kHtmlDepthLimit = 256;

struct HtmlCleanLimits {
  std::size_t nesting = kHtmlNestingLimit;     // what the parser is given (nesting_guard.hpp)
  std::size_t depth = kHtmlDepthLimit;         // what the fragment holds; below `nesting`
  std::size_t memory = kHtmlParseMemoryLimit;  // the parse's memory; past it, the text alone
};

inline constexpr std::string_view kRemotePlaceholderPrefix = "cid:mervok-remote-";

CleanedHtml message_html_clean(std::string_view html, const InlineImageMap& images, RemoteImages remote,
                               const HtmlCleanLimits& limits = {});

// The state the attribute filter carries through one cleaning.
struct AttributeFilterState {
  const InlineImageMap* images = nullptr;
  RemoteImages remote = RemoteImages::block;
  std::uint64_t blocked = 0;
  std::vector<std::string> addresses;
  std::unordered_map<std::string, std::size_t> numbers;
};

// The filter's answer for one attribute: keep it, give it a new value, or remove it.
struct AttributeVerdict {
  enum class Kind { keep, replace, remove } kind = Kind::keep;
  std::string value;
};

// Called for each attribute that passed the allow-lists, element and attribute names in lower
// case: cleans style values, resolves "cid:" images, counts and numbers remote images.
AttributeVerdict html_attribute_filter(AttributeFilterState& state, std::string_view element,
                                       std::string_view attribute, std::string_view value);

// Walks a style value's ";"-separated declarations, yielding those that load nothing (no
// "url(", "expression(" or "@import" in any letter case). Pieces are not trimmed.
class StyleDeclarations {
 public:
  explicit StyleDeclarations(std::string_view value) : rest_(value) {}
  std::optional<std::string_view> style_declarations_next();

 private:
  std::string_view rest_;
  bool done_ = false;
};

std::string style_value_clean(std::string_view value);

// True when the value parses as an absolute URL with one of the allowed schemes (http, https,
// mailto, data, cid), read as browsers read it: C0 controls and spaces trimmed at both ends,
// tabs and line breaks removed anywhere.
bool url_scheme_allowed(std::string_view value);

}  // namespace mervok::html
