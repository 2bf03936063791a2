// Cleans arbitrary HTML and checks that the result is stable: cleaning the output again must
// give it unchanged, which holds only when the output re-parses to the tree it was written
// from. A small nesting limit makes the guard's path reachable from short inputs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/html/html_clean.hpp"
#include "engine/html/html_text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mervok::html;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const HtmlCleanLimits limits{.nesting = 24, .depth = 12};
  InlineImageMap images{{"a@b", "data:image/png;base64,AA=="}};
  CleanedHtml once = message_html_clean(input, images, RemoteImages::block, limits);
  CleanedHtml twice = message_html_clean(once.fragment, images, RemoteImages::block, limits);
  if (twice.fragment != once.fragment) {
    std::fprintf(stderr, "not stable:\n%s\n----\n%s\n", once.fragment.c_str(), twice.fragment.c_str());
    std::abort();
  }
  (void)message_html_clean(input, images, RemoteImages::placeholder, limits);
  (void)html_to_text(input, 24);
  return 0;
}
