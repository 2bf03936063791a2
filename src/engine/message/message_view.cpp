/*
 * Turns the raw bytes of one message into a detail record, its JSON form and the HTML page shown
 * for it. message_view_build drives the work: it parses, gathers the images the message carries
 * itself, hands their map to the HTML cleaner and wraps the resulting fragment with message_page.
 * The attachment walk follows the image step because it needs the positions that step consumed,
 * and the preview follows the text body because it prefers that body. No remote image is fetched
 * here; the addresses the cleaner reports go back to the caller beside the detail.
 */
#include "engine/message/message_view.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <boost/json/array.hpp>

#include "engine/html/html_text.hpp"
#include "engine/imap/imap_errors.hpp"
#include "engine/mime/addresses.hpp"
#include "engine/mime/attachment_name.hpp"
#include "engine/mime/dates.hpp"
#include "engine/mime/header_summary.hpp"
#include "engine/mime/message_ids.hpp"
#include "engine/mime/part_content.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

namespace mervok::message {

namespace {

// The policy admits only data: images, data: fonts and inline styles, so a picture shows only once
// its bytes sit in the page as a data: URL, the form inline_images_build produces. The policy must
// stay ahead of the style and body, since a meta policy governs only what follows it.
constexpr std::string_view kPageHead =
    "<!doctype html><html><head><meta charset=\"utf-8\">"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline'; font-src data:\">"
    "<meta name=\"referrer\" content=\"no-referrer\">"
    "<style>html{background:#fff;color:#17231b}body{margin:0;padding:24px 40px 48px;"
    "font:15px/1.55 -apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;overflow-wrap:anywhere}"
    "img{max-width:100%;height:auto}pre{white-space:pre-wrap}table{max-width:100%}a{color:#2878a8}"
    "</style></head><body>";
constexpr std::string_view kPageTail = "</body></html>";

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// Drops every bracket at both ends, so "<logo1>" becomes "logo1" and a key of brackets alone
// becomes empty. The result is a view into the argument and lives no longer than its text.
std::string_view strip_angle_brackets(std::string_view key) {
  while (!key.empty() && (key.front() == '<' || key.front() == '>')) key.remove_prefix(1);
  while (!key.empty() && (key.back() == '<' || key.back() == '>')) key.remove_suffix(1);
  return key;
}

boost::json::array texts_to_json(const std::vector<std::string>& texts) {
  boost::json::array out;
  for (const auto& t : texts) out.emplace_back(t);
  return out;
}

std::vector<std::string> address_texts(GMimeObject* headers, std::string_view name) {
  std::optional<std::string> raw = mime::last_header(headers, name);
  if (!raw) return {};
  return mime::address_list_texts(mime::address_list_parse(*raw).get());
}

bool is_white_space(char32_t c) {
  return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Splits on Unicode white space and joins the pieces with single spaces.
std::string fold_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // White space only makes a space due, and the next other character writes it. Leading blanks
  // find out empty and make none due, trailing ones are never written: "  a \n b " gives "a b".
  bool pending = false;
  std::size_t i = 0;
  while (i < text.size()) {
    auto byte = static_cast<unsigned char>(text[i]);
    std::size_t length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    length = std::min(length, text.size() - i);
    char32_t c = byte;
    // C2 A0 gives (2 << 6) | 0x20 = 0xA0, the no-break space. Four-byte characters need no
    // decoding, as is_white_space knows none above 0x3000.
    if (length == 2) c = ((byte & 0x1F) << 6) | (text[i + 1] & 0x3F);
    if (length == 3) c = ((byte & 0x0F) << 12) | ((text[i + 1] & 0x3F) << 6) | (text[i + 2] & 0x3F);
    if (is_white_space(c) && (length > 1 || byte < 0x80)) {
      pending = !out.empty();
    } else {
      if (pending) out += ' ';
      pending = false;
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace

std::string message_page(std::string_view fragment) {
  std::string page;
  page.reserve(kPageHead.size() + fragment.size() + kPageTail.size());
  page += kPageHead;
  page += fragment;
  page += kPageTail;
  return page;
}

// Cutting precedes folding, so the limits count source bytes and the result can come out much
// shorter.
std::string preview_text(std::string_view source) {
  std::string cut;
  if (source.size() <= kPreviewBytes) {
    cut = source;
  } else {
    // source[end] exists because the source is longer than 180 bytes. If a three-byte character
    // fills bytes 176 to 178, position 177 is a continuation byte, end moves to 176, and 176 bytes
    // plus the dots remain.
    std::size_t end = kPreviewCut;
    // Back to the start of a character: continuation bytes are 10xxxxxx.
    while (end > 0 && (static_cast<unsigned char>(source[end]) & 0xC0) == 0x80) --end;
    cut = std::string(source.substr(0, end)) + "...";
  }
  return fold_white_space(cut);
}

std::string attachment_display_name(const mime::MimePart& part, std::size_t index) {
  if (auto name = mime::attachment_name_get(part.object)) return *std::move(name);
  return fmt::format("piece-jointe-{}", index + 1);
}

// Takes, in list order, the attachments with a Content-ID, an image type and a decoded size within
// what is left of the budget. Positions are pushed in rising order, which the binary search in
// AttachmentEntries needs.
InlineImages inline_images_build(const mime::ParsedMessage& message, std::uint64_t budget) {
  InlineImages out;
  for (std::size_t p = 0; p < message.attachments().size(); ++p) {
    const mime::MimePart& part = *message.attachment(p);
    std::optional<std::string> id = mime::last_header(part.object, "Content-ID");
    if (!id) continue;
    std::optional<std::string> type_header = mime::last_header(part.object, "Content-Type");
    if (!type_header) continue;
    mime::gmime_ready();
    mime::GObjectPtr<GMimeContentType> type(g_mime_content_type_parse(nullptr, type_header->c_str()));
    if (!type) continue;
    const char* media = g_mime_content_type_get_media_type(type.get());
    if (media == nullptr || ascii_lower(media) != "image") continue;
    std::string bytes = mime::part_bytes(part);
    if (bytes.size() > budget) continue;  // a later, smaller image may still fit
    const char* sub = g_mime_content_type_get_media_subtype(type.get());
    std::string subtype = (sub == nullptr || *sub == '\0') ? std::string("png") : ascii_lower(sub);
    std::string key = ascii_lower(strip_angle_brackets(*id));
    out.map[key] = "data:image/" + subtype + ";base64," + base64_encode(bytes);
    budget -= bytes.size();
    out.used.push_back(p);
  }
  return out;
}

// next_ moves on before any return, so each call resumes behind the part it last looked at and one
// object walks the list once. Each listed part is decoded just to learn its size.
std::optional<AttachmentEntry> AttachmentEntries::attachment_entries_next() {
  while (next_ < message_.attachments().size()) {
    std::size_t i = next_++;
    const mime::MimePart* part = message_.attachment(i);
    if (part == nullptr) return std::nullopt;
    bool inline_used = std::binary_search(used_.begin(), used_.end(), i);
    std::optional<std::string> name = mime::attachment_name_get(part->object);
    // If part 0 is an unnamed inline image and part 1 an unnamed file, the first entry has index 1
    // and the name "piece-jointe-2". The gap must stay, because the index addresses the part in
    // the message's own attachment list.
    if (inline_used && !name) continue;
    AttachmentEntry entry;
    entry.index = i;
    entry.name = name ? *std::move(name) : fmt::format("piece-jointe-{}", i + 1);
    entry.mime_type = mime::part_mime_type(*part);
    entry.size = mime::part_bytes(*part).size();
    return entry;
  }
  return std::nullopt;
}

Result<MessageView> message_view_build(std::string_view raw, std::uint32_t uid, bool seen, bool flagged,
                                       html::RemoteImages remote) {
  std::optional<mime::ParsedMessage> parsed = mime::mime_message_parse(raw);
  if (!parsed) return imap::protocol_error();
  GMimeObject* headers = parsed->headers();
  MessageView view;
  MessageDetail& d = view.detail;
  d.uid = uid;
  d.seen = seen;
  d.flagged = flagged;
  if (auto from = mime::last_header(headers, "From")) {
    mime::SenderTexts sender = mime::from_address_first(mime::address_list_parse(*from).get());
    d.from_name = std::move(sender.name);
    d.from_address = std::move(sender.address);
  }
  InlineImages images = inline_images_build(*parsed);
  if (auto body = mime::first_html_body(*parsed)) {
    html::CleanedHtml cleaned = html::message_html_clean(*body, images.map, remote);
    d.html = message_page(cleaned.fragment);
    d.blocked_remote_images = cleaned.blocked_images;
    view.remote_addresses = std::move(cleaned.remote_addresses);
  }
  d.text = mime::first_text_body(*parsed);
  // The walker holds references to the parsed message and to images.used, so both must outlive the
  // loop.
  AttachmentEntries entries(*parsed, images.used);
  while (auto entry = entries.attachment_entries_next()) d.attachments.push_back(*std::move(entry));
  if (auto subject = mime::last_header(headers, "Subject")) {
    d.subject = std::string(trim_white_space(mime::header_text_decode(*subject)));
  }
  d.to = address_texts(headers, "To");
  d.cc = address_texts(headers, "Cc");
  if (auto date = mime::last_header(headers, "Date")) d.date = mime::header_date_text(*date).value_or("");
  // The preview reads the text body, or the HTML body rendered as text.
  if (d.text) {
    d.preview = preview_text(*d.text);
  } else if (!parsed->html_bodies().empty()) {
    // The text comes from the original part, not from the cleaned fragment. The preview stays
    // empty when the first HTML body position holds a part of another kind.
    const mime::MimePart& part = parsed->parts()[parsed->html_bodies().front()];
    if (part.kind == mime::PartKind::html) d.preview = preview_text(html::html_to_text(mime::part_text(part)));
  }
  if (auto id = mime::last_header(headers, "Message-ID")) {
    if (auto value = mime::message_id_value(*id)) d.message_id = "<" + *value + ">";
  }
  if (auto references = mime::last_header(headers, "References")) {
    for (const std::string& id : mime::message_ids_collect(*references)) d.references.push_back("<" + id + ">");
  }
  d.reply_to = address_texts(headers, "Reply-To");
  return view;
}

// boost::json::object keeps insertion order, so these assignments fix the order of the keys.
// Absent html, text and message id become null, distinct from an empty string. message_view_build
// leaves remote_images_loaded at 0.
boost::json::object message_detail_to_json(const MessageDetail& d) {
  boost::json::object o;
  o["uid"] = d.uid;
  o["subject"] = d.subject;
  o["fromName"] = d.from_name;
  o["fromAddress"] = d.from_address;
  o["to"] = texts_to_json(d.to);
  o["cc"] = texts_to_json(d.cc);
  o["date"] = d.date;
  o["seen"] = d.seen;
  o["flagged"] = d.flagged;
  o["html"] = d.html ? boost::json::value(*d.html) : boost::json::value(nullptr);
  o["text"] = d.text ? boost::json::value(*d.text) : boost::json::value(nullptr);
  boost::json::array attachments;
  for (const AttachmentEntry& a : d.attachments) {
    boost::json::object entry;
    entry["index"] = a.index;
    entry["name"] = a.name;
    entry["mimeType"] = a.mime_type;
    entry["size"] = a.size;
    attachments.emplace_back(std::move(entry));
  }
  o["attachments"] = std::move(attachments);
  o["blockedRemoteImages"] = d.blocked_remote_images;
  o["remoteImagesLoaded"] = d.remote_images_loaded;
  o["preview"] = d.preview;
  o["messageId"] = d.message_id ? boost::json::value(*d.message_id) : boost::json::value(nullptr);
  o["references"] = texts_to_json(d.references);
  o["replyTo"] = texts_to_json(d.reply_to);
  return o;
}

}  // namespace mervok::message
