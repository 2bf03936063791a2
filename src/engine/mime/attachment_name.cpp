#include "engine/mime/attachment_name.hpp"

#include "util/text.hpp"

namespace mervok::mime {

std::optional<std::string> attachment_name_get(GMimeObject* part) {
  if (part == nullptr) return std::nullopt;
  if (GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(part)) {
    if (const char* filename = g_mime_content_disposition_get_parameter(disposition, "filename")) {
      return utf8_make_valid(filename);
    }
  }
  if (GMimeContentType* type = g_mime_object_get_content_type(part)) {
    if (const char* name = g_mime_content_type_get_parameter(type, "name")) return utf8_make_valid(name);
  }
  return std::nullopt;
}

}  // namespace mervok::mime
