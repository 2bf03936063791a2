#pragma once
// A parsed message as the message view, attachments, forwarding and the rules read it: our own
// list of its parts, each with its kind, and the three lists the program works from (HTML
// bodies, text bodies, attachments). The classification is ours and total: every leaf part is
// either the first body of its kind, which the view shows, or an attachment, so no part of a
// message is out of the user's reach. Inline images are attachments too; the view shows those
// it can place through their Content-ID.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/mime/gmime_ptr.hpp"

namespace mervok::mime {

// Multipart levels followed below the message; deeper parts are not read. Real mail nests a
// handful of levels; GMime itself stops at 1,024.
inline constexpr std::size_t kMimeNestingLimit = 64;
// Parts read from one message; the rest are not listed.
inline constexpr std::size_t kMimePartLimit = 1000;

struct MimeLimits {
  std::size_t nesting = kMimeNestingLimit;
  std::size_t parts = kMimePartLimit;
};

enum class PartKind {
  plain_text,    // text/plain
  html,          // text/html
  other,         // any other leaf
  other_inline,  // an image, audio or video part meant to be shown in place
  message,       // an attached message (message/rfc822 and the like)
  multipart,     // a container
};

struct MimePart {
  GMimeObject* object = nullptr;  // owned by the parsed message
  PartKind kind = PartKind::other;
  std::size_t depth = 0;
};

class ParsedMessage {
 public:
  GMimeMessage* message() const { return message_.get(); }
  // The message's own headers (the root part's).
  GMimeObject* headers() const { return GMIME_OBJECT(message_.get()); }
  const std::vector<MimePart>& parts() const { return parts_; }
  // Positions in parts(), in the order of the message.
  const std::vector<std::size_t>& html_bodies() const { return html_bodies_; }
  const std::vector<std::size_t>& text_bodies() const { return text_bodies_; }
  const std::vector<std::size_t>& attachments() const { return attachments_; }

  // The part at position `index` of the attachment list, or none past its end.
  const MimePart* attachment(std::size_t index) const;

 private:
  friend std::optional<ParsedMessage> mime_message_parse(std::string_view, const MimeLimits&);
  GObjectPtr<GMimeMessage> message_;
  std::vector<MimePart> parts_;
  std::vector<std::size_t> html_bodies_;
  std::vector<std::size_t> text_bodies_;
  std::vector<std::size_t> attachments_;
};

// None for empty input or bytes GMime reads no message from.
std::optional<ParsedMessage> mime_message_parse(std::string_view raw, const MimeLimits& limits = {});

// The value of the last header of that name on the part (names compared without regard to
// case), raw (encoded words still in it), unfolded and trimmed; none when absent.
std::optional<std::string> last_header(GMimeObject* object, std::string_view name);

}  // namespace mervok::mime
