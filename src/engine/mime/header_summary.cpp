#include "engine/mime/header_summary.hpp"

#include "engine/mime/addresses.hpp"
#include "engine/mime/dates.hpp"
#include "engine/mime/gmime_ptr.hpp"
#include "engine/mime/header_split.hpp"
#include "engine/mime/message_ids.hpp"
#include "util/text.hpp"

namespace mervok::mime {
namespace {

// GMime's getters may answer null, which names no type.
bool media_is(const char* name, std::string_view wanted) { return name != nullptr && ascii_iequals(name, wanted); }

bool is_multipart_mixed(std::string_view raw) {
  gmime_ready();
  const std::string text(raw);
  GObjectPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, text.c_str()));
  if (!type) return false;
  return media_is(g_mime_content_type_get_media_type(type.get()), "multipart") &&
         media_is(g_mime_content_type_get_media_subtype(type.get()), "mixed");
}

}  // namespace

std::string header_text_decode(std::string_view raw) {
  gmime_ready();
  const std::string text(raw);
  return utf8_make_valid(take_text(g_mime_utils_header_decode_text(nullptr, text.c_str())));
}

HeaderSummary header_summary_read(std::string_view section) {
  const SummaryHeaders headers = split_summary_headers(section);
  HeaderSummary summary;
  if (headers.subject) summary.subject = std::string(trim_white_space(header_text_decode(*headers.subject)));
  if (headers.from) {
    AddressListPtr from = address_list_parse(*headers.from);
    SenderTexts sender = from_address_first(from.get());
    summary.from_name = std::move(sender.name);
    summary.from_address = std::move(sender.address);
  }
  if (headers.to) summary.to = address_list_texts(address_list_parse(*headers.to).get());
  if (headers.cc) summary.cc = address_list_texts(address_list_parse(*headers.cc).get());
  if (headers.date) summary.date = header_date_text(*headers.date);
  if (headers.content_type) summary.has_attachments = is_multipart_mixed(*headers.content_type);
  if (headers.message_id) summary.message_id = message_id_value(*headers.message_id);
  if (headers.in_reply_to) {
    std::vector<std::string> ids = message_ids_collect(*headers.in_reply_to);
    if (!ids.empty()) summary.in_reply_to = std::move(ids.back());
  }
  if (headers.references) summary.references = message_ids_collect(*headers.references);
  return summary;
}

}  // namespace mervok::mime
