// The DAV answers' XML reader and the content-line routines on arbitrary bytes. The first byte
// picks the routine; the rest is the text. Checks what must hold for every input: the reader
// answers a tree or an error, escaping is undone by unescaping (CR aside), a folded line
// unfolds to itself, and a merge that finds its block gives text whose lines fit 75 octets.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dav/content_lines.hpp"
#include "engine/dav/content_replace.hpp"
#include "engine/dav/dav_xml.hpp"

namespace {

using namespace mervok::dav;

void check(bool condition) {
  if (!condition) std::abort();
}

void lines(std::string_view text) {
  const std::string unfolded = unfold_lines(text);
  for (std::string_view line : content_lines(unfolded)) {
    const auto name = property_name(line);
    if (!name.empty()) check(property_value(line, name).has_value());
    check(line.find('\n') == std::string_view::npos);
  }
  (void)first_property_value(content_lines(unfolded), "UID");

  std::string without_cr(text);
  std::erase(without_cr, '\r');
  check(ical_unescape_text(ical_escape_text(text)) == without_cr);

  std::string single(text.substr(0, text.find_first_of("\r\n")));
  if (!single.empty() && single.front() != ' ' && single.front() != '\t') {
    check(unfold_lines(ical_fold_lines({single})) == single);
  }
}

void merge(std::string_view text) {
  const PropertyReplacements map{{"SUMMARY", {"SUMMARY:x"}}, {"DESCRIPTION", {}}, {"LOCATION", {"LOCATION:y"}}};
  auto out = content_replace_properties(text, "BEGIN:VEVENT", "END:VEVENT", std::nullopt, map);
  if (!out) return;
  std::size_t at = 0;
  while (at < out->size()) {
    const auto end = out->find("\r\n", at);
    check(end != std::string::npos);
    check(end - at <= 75);
    at = end + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      DavXmlLimits limits;
      limits.depth = 16;
      limits.elements = 2000;
      auto parsed = parse_dav_xml(text, limits);
      if (parsed) check(!parsed->children.empty());
      break;
    }
    case 1:
      lines(text);
      break;
    default:
      merge(text);
      break;
  }
  return 0;
}
