#include "engine/mime/part_content.hpp"

#include "engine/html/html_text.hpp"
#include "engine/mime/charset_decode.hpp"

namespace mervok::mime {

namespace {

std::string stream_bytes(GMimeStream* stream) {
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
  if (array == nullptr || array->len == 0) return {};
  return std::string(reinterpret_cast<const char*>(array->data), array->len);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

}  // namespace

std::string part_bytes(const MimePart& part) {
  GMimeObject* object = part.object;
  if (object == nullptr) return {};
  GObjectPtr<GMimeStream> out(g_mime_stream_mem_new());
  if (!out) return {};
  if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (inner == nullptr) return {};
    if (g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, out.get()) < 0) return {};
    return stream_bytes(out.get());
  }
  if (GMIME_IS_MULTIPART(object)) {
    // Only a multipart without parts is a leaf: its text is all in its prologue and epilogue.
    GMimeMultipart* multipart = GMIME_MULTIPART(object);
    if (g_mime_multipart_get_count(multipart) > 0) return {};
    std::string text;
    if (const char* prologue = g_mime_multipart_get_prologue(multipart)) text += prologue;
    if (const char* epilogue = g_mime_multipart_get_epilogue(multipart)) text += epilogue;
    return text;
  }
  if (!GMIME_IS_PART(object)) return {};
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
  if (content == nullptr) return {};
  if (g_mime_data_wrapper_write_to_stream(content, out.get()) < 0) return {};
  return stream_bytes(out.get());
}

std::string part_text(const MimePart& part) {
  std::string bytes = part_bytes(part);
  std::optional<std::string_view> charset;
  const char* label =
      part.object != nullptr ? g_mime_object_get_content_type_parameter(part.object, "charset") : nullptr;
  if (label != nullptr) charset = label;
  return text_to_utf8(bytes, charset);
}

std::optional<std::string> first_text_body(const ParsedMessage& message) {
  if (message.text_bodies().empty()) return std::nullopt;
  const MimePart& part = message.parts()[message.text_bodies().front()];
  if (part.kind == PartKind::plain_text) return part_text(part);
  if (part.kind == PartKind::html) return html::html_to_text(part_text(part));
  return std::nullopt;
}

std::optional<std::string> first_html_body(const ParsedMessage& message) {
  if (message.html_bodies().empty()) return std::nullopt;
  const MimePart& part = message.parts()[message.html_bodies().front()];
  if (part.kind != PartKind::html) return std::nullopt;
  return part_text(part);
}

std::string part_mime_type(const MimePart& part) {
  std::optional<std::string> header = last_header(part.object, "Content-Type");
  if (!header) return "application/octet-stream";
  gmime_ready();
  GObjectPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, header->c_str()));
  if (!type) return "application/octet-stream";
  const char* media = g_mime_content_type_get_media_type(type.get());
  const char* sub = g_mime_content_type_get_media_subtype(type.get());
  if (media == nullptr || *media == '\0') return "application/octet-stream";
  std::string out = ascii_lower(media);
  out += '/';
  out += (sub == nullptr || *sub == '\0') ? std::string("octet-stream") : ascii_lower(sub);
  return out;
}

}  // namespace mervok::mime
