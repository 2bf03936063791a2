#pragma once
// A message's header section split into the few headers a summary reads, without building a
// GMime message: the section is cut into unfolded lines, and for each header name the last
// occurrence wins. The values are raw (encoded words and comments still in them); the
// decoders of addresses.hpp, dates.hpp and message_ids.hpp read them.

#include <optional>
#include <string>
#include <string_view>

namespace mervok::mime {

struct SummaryHeaders {
  std::optional<std::string> subject;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::optional<std::string> cc;
  std::optional<std::string> date;
  std::optional<std::string> content_type;
  std::optional<std::string> message_id;
  std::optional<std::string> in_reply_to;
  std::optional<std::string> references;
  friend bool operator==(const SummaryHeaders&, const SummaryHeaders&) = default;
};

// Lines end with CRLF or LF; a line starting with a space or a tab continues the previous
// header (the line break is dropped, the white space kept); the first empty line ends the
// section. A line without a colon is not a header and is skipped with its continuations.
SummaryHeaders split_summary_headers(std::string_view section);

}  // namespace mervok::mime
