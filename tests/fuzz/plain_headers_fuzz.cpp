// The plain header readers against GMime's decoders on arbitrary values: whenever a plain
// reader takes a value, its result must be GMime's. The first byte picks the header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/mime/addresses.hpp"
#include "engine/mime/dates.hpp"
#include "engine/mime/header_summary.hpp"
#include "engine/mime/message_ids.hpp"
#include "engine/mime/plain_headers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace mervok::mime;
  if (size == 0) return 0;
  // The split hands over unfolded values that end before a line break and hold no NUL.
  const std::string raw(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (raw.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return 0;
  switch (data[0] % 5) {
    case 0:
      if (auto plain = plain_text_decode(raw); plain && *plain != header_text_decode(raw)) std::abort();
      break;
    case 1: {
      auto list = address_list_parse(raw);
      if (auto plain = plain_sender(raw); plain && !(*plain == from_address_first(list.get()))) std::abort();
      if (auto plain = plain_address_texts(raw); plain && *plain != address_list_texts(list.get())) std::abort();
      break;
    }
    case 2:
      if (auto plain = plain_date_text(raw); plain && plain != header_date_text(raw)) std::abort();
      break;
    case 3:
      if (auto plain = plain_message_ids_collect(raw); plain && *plain != message_ids_collect(raw)) std::abort();
      if (auto plain = plain_message_id_value(raw); plain && plain != message_id_value(raw)) std::abort();
      break;
    default:
      if (auto plain = plain_multipart_mixed(raw); plain && *plain != content_type_is_multipart_mixed(raw)) {
        std::abort();
      }
      break;
  }
  return 0;
}
