#pragma once
// What the message list shows of a message's header section: subject, sender, recipients,
// date, whether it is a multipart/mixed message, and its threading ids.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervok::mime {

struct HeaderSummary {
  std::string subject;  // decoded, trimmed
  std::string from_name;
  std::string from_address;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::optional<std::string> date;  // the Date header when GMime recognises it
  bool has_attachments = false;     // Content-Type multipart/mixed
  std::optional<std::string> message_id;
  std::optional<std::string> in_reply_to;  // the last id of In-Reply-To
  std::vector<std::string> references;
  friend bool operator==(const HeaderSummary&, const HeaderSummary&) = default;
};

// Splits the section (header_split.hpp) and decodes the nine headers, in their plain forms
// directly (plain_headers.hpp) and otherwise with GMime's decoders, to the same values;
// a header missing or unreadable leaves its field empty. Every text is valid UTF-8.
HeaderSummary header_summary_read(std::string_view section);

// Whether a Content-Type value names multipart/mixed, as GMime reads it.
bool content_type_is_multipart_mixed(std::string_view raw);

// The decoded text of an unstructured header (encoded words decoded, 8-bit text taken as
// UTF-8 or Latin-1 as GMime judges), untrimmed.
std::string header_text_decode(std::string_view raw);

}  // namespace mervok::mime
