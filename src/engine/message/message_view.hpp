#pragma once
// One message as the reading pane shows it: its header texts, a complete HTML page that is safe
// to display, its plain text, a one-line preview, the attachment list and the remote image
// counters. Built from the raw bytes alone; fetching and remote images happen around it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/object.hpp>

#include "engine/html/html_clean.hpp"
#include "engine/mime/part_tree.hpp"
#include "util/error.hpp"

namespace mervok::message {

// Decoded image bytes a message may place inline through "cid:" references.
inline constexpr std::uint64_t kInlineImageBudget = 10'485'760;
// A preview longer than this is cut to kPreviewCut bytes of whole characters and "...".
inline constexpr std::size_t kPreviewBytes = 180;
inline constexpr std::size_t kPreviewCut = 177;

struct AttachmentEntry {
  std::uint64_t index = 0;  // position in the message's attachment list
  std::string name;
  std::string mime_type;
  std::uint64_t size = 0;  // bytes of the decoded content, as the file will hold them
  friend bool operator==(const AttachmentEntry&, const AttachmentEntry&) = default;
};

struct MessageDetail {
  std::uint32_t uid = 0;
  std::string subject;
  std::string from_name;
  std::string from_address;
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::string date;
  bool seen = false;
  bool flagged = false;
  std::optional<std::string> html;  // the message page
  std::optional<std::string> text;
  std::vector<AttachmentEntry> attachments;
  std::uint64_t blocked_remote_images = 0;
  std::uint64_t remote_images_loaded = 0;
  std::string preview;
  std::optional<std::string> message_id;  // in angle brackets
  std::vector<std::string> references;    // each in angle brackets
  std::vector<std::string> reply_to;
};

// The compact JSON form, keys in the order the front end reads them.
boost::json::object message_detail_to_json(const MessageDetail& detail);

struct MessageView {
  MessageDetail detail;
  // Remote image addresses the page holds placeholders for (only when asked for).
  std::vector<std::string> remote_addresses;
};

// Parses and renders the message. Fails only when the bytes hold no message (protocol).
Result<MessageView> message_view_build(std::string_view raw, std::uint32_t uid, bool seen, bool flagged,
                                       html::RemoteImages remote);

// The page around a cleaned fragment: doctype, security policy, referrer policy and style.
std::string message_page(std::string_view fragment);

// Cut to 180 bytes ("..." after 177 bytes of whole characters), then white space folded.
std::string preview_text(std::string_view source);

// The message's own images by Content-ID, within the budget, and the attachment positions
// they came from.
struct InlineImages {
  html::InlineImageMap map;
  std::vector<std::size_t> used;  // attachment positions, ascending
};
InlineImages inline_images_build(const mime::ParsedMessage& message, std::uint64_t budget = kInlineImageBudget);

// Walks the attachment list: every attachment, except one used inline that carries no file
// name. Positions keep counting over the parts left out.
class AttachmentEntries {
 public:
  AttachmentEntries(const mime::ParsedMessage& message, const std::vector<std::size_t>& used_inline)
      : message_(message), used_(used_inline) {}
  std::optional<AttachmentEntry> attachment_entries_next();

 private:
  const mime::ParsedMessage& message_;
  const std::vector<std::size_t>& used_;
  std::size_t next_ = 0;
};

// "piece-jointe-{index + 1}" for a part without a name.
std::string attachment_display_name(const mime::MimePart& part, std::size_t index);

}  // namespace mervok::message
