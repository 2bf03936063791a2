#include "engine/mime/header_split.hpp"

#include <array>

#include "util/text.hpp"

namespace mervok::mime {
namespace {

std::optional<std::string>* field_of(SummaryHeaders& headers, std::string_view name) {
  const std::array<std::pair<std::string_view, std::optional<std::string>*>, 9> fields = {{
      {"subject", &headers.subject},
      {"from", &headers.from},
      {"to", &headers.to},
      {"cc", &headers.cc},
      {"date", &headers.date},
      {"content-type", &headers.content_type},
      {"message-id", &headers.message_id},
      {"in-reply-to", &headers.in_reply_to},
      {"references", &headers.references},
  }};
  for (const auto& [field_name, field] : fields) {
    if (ascii_iequals(name, field_name)) return field;
  }
  return nullptr;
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
