#include "engine/mime/header_summary.hpp"

#include "engine/mime/addresses.hpp"
#include "engine/mime/dates.hpp"
#include "engine/mime/gmime_ptr.hpp"
#include "engine/mime/header_split.hpp"
#include "engine/mime/message_ids.hpp"
#include "engine/mime/plain_headers.hpp"
#include "util/text.hpp"

namespace mervok::mime {
namespace {

// GMime's getters may answer null, which names no type.
bool media_is(const char* name, std::string_view wanted) { return name != nullptr && ascii_iequals(name, wanted); }

}  // namespace

bool content_type_is_multipart_mixed(std::string_view raw) {
  gmime_ready();
  const std::string text(raw);
  GObjectPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, text.c_str()));
  if (!type) return false;
  return media_is(g_mime_content_type_get_media_type(type.get()), "multipart") &&
         media_is(g_mime_content_type_get_media_subtype(type.get()), "mixed");
}

std::string header_text_decode(std::string_view raw) {
  gmime_ready();
  const std::string text(raw);
  return utf8_make_valid(take_text(g_mime_utils_header_decode_text(nullptr, text.c_str())));
}

HeaderSummary header_summary_read(std::string_view section) {
  const SummaryHeaders headers = split_summary_headers(section);
  HeaderSummary summary;
  // Each header in its plain form is read directly, and through GMime otherwise.
  if (headers.subject) {
    const auto plain = plain_text_decode(*headers.subject);
    summary.subject = std::string(trim_white_space(plain ? *plain : header_text_decode(*headers.subject)));
  }
  if (headers.from) {
    if (auto plain = plain_sender(*headers.from)) {
      summary.from_name = std::move(plain->name);
      summary.from_address = std::move(plain->address);
    } else {
      AddressListPtr from = address_list_parse(*headers.from);
      SenderTexts sender = from_address_first(from.get());
      summary.from_name = std::move(sender.name);
      summary.from_address = std::move(sender.address);
    }
  }
  const auto address_texts = [](const std::string& raw) {
    if (auto plain = plain_address_texts(raw)) return *std::move(plain);
    return address_list_texts(address_list_parse(raw).get());
  };
  if (headers.to) summary.to = address_texts(*headers.to);
  if (headers.cc) summary.cc = address_texts(*headers.cc);
  if (headers.date) {
    summary.date = plain_date_text(*headers.date);
    if (!summary.date) summary.date = header_date_text(*headers.date);
  }
  if (headers.content_type) {
    const auto plain = plain_multipart_mixed(*headers.content_type);
    summary.has_attachments = plain ? *plain : content_type_is_multipart_mixed(*headers.content_type);
  }
  if (headers.message_id) {
    summary.message_id = plain_message_id_value(*headers.message_id);
    if (!summary.message_id) summary.message_id = message_id_value(*headers.message_id);
  }
  const auto ids_of = [](const std::string& raw) {
    if (auto plain = plain_message_ids_collect(raw)) return *std::move(plain);
    return message_ids_collect(raw);
  };
  if (headers.in_reply_to) {
    std::vector<std::string> ids = ids_of(*headers.in_reply_to);
    if (!ids.empty()) summary.in_reply_to = std::move(ids.back());
  }
  if (headers.references) summary.references = ids_of(*headers.references);
  return summary;
}

}  // namespace mervok::mime
