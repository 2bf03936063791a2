// Walks arbitrary bytes as a message: every list position must name a part, and every part's
// contents must decode without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/mime/attachment_name.hpp"
#include "engine/mime/part_content.hpp"
#include "engine/mime/part_tree.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mervok::mime;
  std::string_view raw(reinterpret_cast<const char*>(data), size);
  auto parsed = mime_message_parse(raw, MimeLimits{.nesting = 8, .parts = 64});
  if (!parsed) return 0;
  for (auto list : {&parsed->html_bodies(), &parsed->text_bodies(), &parsed->attachments()}) {
    for (std::size_t position : *list) {
      if (position >= parsed->parts().size()) std::abort();
    }
  }
  (void)first_text_body(*parsed);
  (void)first_html_body(*parsed);
  for (std::size_t i = 0; i < parsed->attachments().size(); ++i) {
    const MimePart* part = parsed->attachment(i);
    if (part == nullptr) std::abort();
    (void)part_bytes(*part);
    (void)part_mime_type(*part);
    (void)attachment_name_get(part->object);
  }
  return 0;
}
