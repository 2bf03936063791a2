#include "engine/mime/header_split.hpp"

#include "util/text.hpp"

namespace mervok::mime {
namespace {

std::optional<std::string>* field_of(SummaryHeaders& headers, std::string_view name) {
  // By length first: most lines of a header section (Received, DKIM-Signature, X-...) are
  // none of the nine, and are told apart without comparing names.
  const auto is = [&](std::string_view wanted) { return ascii_iequals(name, wanted); };
  switch (name.size()) {
    case 2:
      if (is("to")) return &headers.to;
      if (is("cc")) return &headers.cc;
      return nullptr;
    case 4:
      if (is("from")) return &headers.from;
      if (is("date")) return &headers.date;
      return nullptr;
    case 7:
      return is("subject") ? &headers.subject : nullptr;
    case 10:
      if (is("message-id")) return &headers.message_id;
      if (is("references")) return &headers.references;
      return nullptr;
    case 11:
      return is("in-reply-to") ? &headers.in_reply_to : nullptr;
    case 12:
      return is("content-type") ? &headers.content_type : nullptr;
    default:
      return nullptr;
  }
}

std::string_view trim_right_blanks(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

SummaryHeaders split_summary_headers(std::string_view section) {
  SummaryHeaders headers;
  std::optional<std::string>* current = nullptr;  // the header whose continuations follow
  std::size_t pos = 0;
  while (pos < section.size()) {
    std::size_t end = section.find('\n', pos);
    const std::size_t next = end == std::string_view::npos ? section.size() : end + 1;
    if (end == std::string_view::npos) end = section.size();
    std::string_view line = section.substr(pos, end - pos);
    pos = next;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    if (line.front() == ' ' || line.front() == '\t') {
      if (current != nullptr) (*current)->append(line);
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      current = nullptr;
      continue;
    }
    current = field_of(headers, trim_right_blanks(line.substr(0, colon)));
    if (current != nullptr) *current = std::string(line.substr(colon + 1));
  }
  return headers;
}

}  // namespace mervok::mime
