#include "engine/mime/message_ids.hpp"

#include <algorithm>

#include "engine/mime/gmime_ptr.hpp"
#include "util/text.hpp"

namespace mervok::mime {
namespace {

ReferencesPtr references_parse(std::string_view raw) {
  gmime_ready();
  const std::string text(raw);
  return ReferencesPtr(g_mime_references_parse(nullptr, text.c_str()));
}

}  // namespace

bool message_id_keep(std::vector<std::string>& ids, std::string_view id) {
  if (ids.size() >= kMaxMessageIds) return false;
  if (id.size() > kMaxMessageIdBytes || trim_white_space(id).empty()) return true;
  if (std::find(ids.begin(), ids.end(), id) != ids.end()) return true;
  ids.push_back(utf8_make_valid(id));
  return ids.size() < kMaxMessageIds;
}

std::vector<std::string> message_ids_collect(std::string_view raw) {
  std::vector<std::string> ids;
  ReferencesPtr references = references_parse(raw);
  if (!references) return ids;
  const int count = g_mime_references_length(references.get());
  for (int i = 0; i < count; ++i) {
    const char* id = g_mime_references_get_message_id(references.get(), i);
    if (id != nullptr && !message_id_keep(ids, id)) break;
  }
  return ids;
}

std::optional<std::string> message_id_value(std::string_view raw) {
  ReferencesPtr references = references_parse(raw);
  if (references) {
    const int count = g_mime_references_length(references.get());
    for (int i = count - 1; i >= 0; --i) {
      const char* id = g_mime_references_get_message_id(references.get(), i);
      if (id != nullptr && *id != '\0') return utf8_make_valid(id);
    }
  }
  // A bare id without angle brackets, which some senders write.
  const std::string text(raw);
  std::string decoded = take_text(g_mime_utils_decode_message_id(text.c_str()));
  if (decoded.empty()) return std::nullopt;
  return utf8_make_valid(decoded);
}

}  // namespace mervok::mime
