/*
 * Turns a composition into the bytes to send, together with its envelope, sender, Message-ID and a
 * separate Bcc line. Header values are normalised and checked first, then the MIME tree is built
 * from the inside out: the text, the signature's HTML and image around it, the attachments
 * outermost. The tree is written with CRLF and the bytes are parsed again, so a lost attachment or
 * a damaged signature is reported before anything is returned. The signature's content id links
 * the HTML, the image part and that last check.
 */
#include "engine/send/compose.hpp"

#include <algorithm>

#include "engine/mime/gmime_ptr.hpp"
#include "engine/mime/part_content.hpp"
#include "engine/mime/part_tree.hpp"
#include "engine/send/smtp/connection.hpp"
#include "util/app_identity.hpp"
#include "util/text.hpp"
#include "util/uuid.hpp"

namespace mervok::send {
namespace {

using mime::GObjectPtr;

EngineError encoding_error(std::string_view message) { return error_new(code::attachment_encoding, message); }

bool has_line_break(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

// Removes the CR of each CRLF pair and keeps a lone CR: "a\r\nb\rc" becomes "a\nb\rc".
std::string lf_only(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

// The memory stream copies the bytes, so the caller's buffer may go once this returns. The default
// encoding marks them as not yet encoded; the part chooses its transfer encoding later.
GObjectPtr<GMimeDataWrapper> wrap_bytes(std::string_view bytes) {
  GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  return GObjectPtr<GMimeDataWrapper>(
      g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
}

GObjectPtr<GMimeTextPart> text_part(const char* subtype, std::string_view text) {
  GObjectPtr<GMimeTextPart> part(g_mime_text_part_new_with_subtype(subtype));
  // The text as it is, in UTF-8: setting it as text would let the library pick (and convert to)
  // another charset.
  auto content = wrap_bytes(text);
  g_mime_part_set_content(GMIME_PART(part.get()), content.get());
  g_mime_text_part_set_charset(part.get(), "utf-8");
  // Accented letters travel as ASCII this way, "é" as "=C3=A9", so the body does not depend on a
  // server that accepts 8-bit text.
  g_mime_part_set_content_encoding(GMIME_PART(part.get()), GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  return part;
}

// Splits the type at its first slash, "image/png" into "image" and "png". An empty type, one
// without a slash or one with a line break falls back to application/octet-stream, so a bad type
// neither fails the message nor breaks its header.
GObjectPtr<GMimePart> binary_part(std::string_view mime_type, std::string_view bytes) {
  std::string type = "application";
  std::string subtype = "octet-stream";
  const auto slash = mime_type.find('/');
  if (!mime_type.empty() && slash != std::string_view::npos && !has_line_break(mime_type)) {
    type = std::string(mime_type.substr(0, slash));
    subtype = std::string(mime_type.substr(slash + 1));
  }
  GObjectPtr<GMimePart> part(g_mime_part_new_with_type(type.c_str(), subtype.c_str()));
  auto content = wrap_bytes(bytes);
  g_mime_part_set_content(part.get(), content.get());
  g_mime_part_set_content_encoding(part.get(), GMIME_CONTENT_ENCODING_BASE64);
  return part;
}

std::string domain_of(std::string_view address) {
  const auto at = address.rfind('@');
  std::string domain(at == std::string_view::npos ? std::string_view() : address.substr(at + 1));
  for (char& c : domain) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return domain;
}

// The header writer turns a domain holding non-ASCII letters into its ASCII (IDNA) form, while
// the envelope carries it as typed, so the delivered headers would not name the address the
// message went to. Such an address is refused before anything is sent, with the form that can
// travel; a non-ASCII local part is written as it is (the server must offer SMTPUTF8).
std::optional<EngineError> refuse_non_ascii_domain(const std::string& address) {
  const auto at = address.rfind('@');
  if (at == std::string::npos) return std::nullopt;
  // The range starts at the "@", which is ASCII itself, so only the domain decides; accents in the
  // local part pass.
  const bool ascii = std::all_of(address.begin() + static_cast<std::ptrdiff_t>(at), address.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return std::nullopt;
  GObjectPtr<InternetAddress> mailbox(internet_address_mailbox_new(nullptr, address.c_str()));
  const char* idn = internet_address_mailbox_get_idn_addr(INTERNET_ADDRESS_MAILBOX(mailbox.get()));
  std::string message = "Le domaine de l’adresse « " + address + " » contient des caractères accentués";
  // The suggestion is left out when the library has no other form to offer. Its text belongs to
  // the mailbox object and is copied into the message while that object lives.
  if (idn != nullptr && address != idn) {
    message += " : écrivez-la sous la forme « " + std::string(idn) + " »";
  }
  message += ". Aucun envoi n’a été effectué.";
  return error_new(code::invalid_address, message);
}

// Searches the HTML of the message as parsed back, not the string that was composed, so it also
// covers what encoding and writing did to it.
bool html_references_signature(const mime::ParsedMessage& parsed) {
  auto html = mime::first_html_body(parsed);
  return html && html->find("cid:" + signature_content_id()) != std::string::npos;
}

}  // namespace

// The id is bare, without angle brackets, as the "cid:" address in the HTML needs it. The image
// part and the verification take it from here too, so the three stay equal.
std::string signature_content_id() { return "signature@" + std::string(kAppIdentifier); }

// Gives the id without surrounding white space and angle brackets, so "<abc@x>" becomes "abc@x",
// or an empty string when it cannot be used. Callers treat empty as absent and add the brackets
// back themselves.
std::string normalise_message_id(std::string_view id) {
  std::string_view bare = trim_white_space(id);
  while (!bare.empty() && bare.front() == '<') bare.remove_prefix(1);
  while (!bare.empty() && bare.back() == '>') bare.remove_suffix(1);
  for (const char c : bare) {
    const auto byte = static_cast<unsigned char>(c);
    // Refuses control characters, the space and DEL. White space just inside the brackets is
    // caught here too, since trimming came before the brackets were removed: "< abc@x>" gives an
    // empty result.
    if (byte <= 32 || byte == 127) return {};
  }
  // Non-ASCII white space and C1 controls as well.
  if (printable_excerpt(bare, bare.size()) != bare || trim_white_space(bare) != bare) return {};
  return std::string(bare);
}

// Works in two passes: markup characters are escaped first and line breaks become tags second,
// since the other order would escape the tags themselves. "a<b\r\nc" gives "a&lt;b<br>c".
std::string html_escape_text(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size() + text.size() / 8);
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped.push_back(c);
    }
  }
  std::string out;
  out.reserve(escaped.size());
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\r') {
      // Skips the LF of a CRLF pair so that it makes one break, not two; a lone CR or LF makes one
      // as well.
      if (i + 1 < escaped.size() && escaped[i + 1] == '\n') ++i;
      out += "<br>";
    } else if (escaped[i] == '\n') {
      out += "<br>";
    } else {
      out.push_back(escaped[i]);
    }
  }
  return out;
}

// Places the signature image between the user's own text and the quoted message. The first line
// that reads as a French reply introduction is the split point: in "Bonjour\nLe 3 mai, elle a
// écrit :\n> Oui" it is 8, just after the first line feed. Without such a line the image goes at
// the end.
std::string signature_html_body(std::string_view text, std::uint32_t width, std::uint32_t height) {
  std::size_t split = text.size();
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    // The line must begin with "Le ", so an introduction that is itself quoted behind "> " does
    // not match. Trailing CRs were removed above, or text with CRLF endings would never match.
    if (line.size() >= 11 && line.starts_with("Le ") && line.ends_with(" a écrit :")) {
      split = start;
      break;
    }
    start = next;
  }
  const std::string w = std::to_string(width);
  const std::string h = std::to_string(height);
  std::string out = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body>";
  out += "<div style=\"font-family:Arial,sans-serif;white-space:normal\">";
  out += html_escape_text(text.substr(0, split));
  out += "<img src=\"cid:" + signature_content_id() + "\" alt=\"Signature\" width=\"" + w + "\" height=\"" + h +
         "\" style=\"display:block;width:" + w + "px;height:" + h + "px;max-width:100%;border:0\">";
  // The block is closed before the quoted text, which therefore does not take the signature
  // block's font.
  out += "</div>";
  out += html_escape_text(text.substr(split));
  out += "</body></html>";
  return out;
}

// Consumes its input: attachment bytes are released as they are added, and the envelope and sender
// are moved into the result at the end. Each failure returns an error and no partial message.
Result<PreparedMessage> compose_message(CompositionInput input) {
  mime::gmime_ready();
  const EngineError write_failed = smtp::smtp_protocol_error();

  std::string display = std::string(trim_white_space(input.display_name));
  // A display name that merely repeats the address is dropped, so From holds the address alone.
  if (display == input.sender) display.clear();
  const std::string id = uuid_v4() + "@" + domain_of(input.sender);
  std::optional<std::string> in_reply_to;
  if (input.in_reply_to) {
    std::string bare = normalise_message_id(*input.in_reply_to);
    // An unusable id is left out rather than refused: the message loses a threading hint but can
    // still be sent.
    if (!bare.empty()) in_reply_to = std::move(bare);
  }
  std::vector<std::string> references;
  for (const std::string& entry : input.references) {
    std::string bare = normalise_message_id(entry);
    if (!bare.empty()) references.push_back(std::move(bare));
  }
  for (const auto* list : {&input.to, &input.cc}) {
    for (const std::string& address : *list) {
      if (auto refused = refuse_non_ascii_domain(address)) return *refused;
    }
  }
  if (auto refused = refuse_non_ascii_domain(input.sender)) return *refused;

  // The last guard against a value that would end its header and start another.
  std::vector<std::string_view> values = {display, input.sender, input.subject, id};
  for (const auto* list : {&input.to, &input.cc, &references}) {
    for (const std::string& v : *list) values.push_back(v);
  }
  if (in_reply_to) values.push_back(*in_reply_to);
  for (const AttachmentPayload& a : input.attachments) values.push_back(a.name);
  // The values are views into the strings above, which must stay unchanged until this loop ends.
  // Attachment types are not among them because binary_part replaces a type that holds a line
  // break.
  for (std::string_view v : values) {
    if (has_line_break(v)) return write_failed;
  }

  GObjectPtr<GMimeMessage> message(g_mime_message_new(FALSE));
  // A borrowed pointer to the same object as the message, without a reference of its own; it must
  // not be used after the message is released.
  GMimeObject* root = GMIME_OBJECT(message.get());
  g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_FROM, display.empty() ? nullptr : display.c_str(),
                             input.sender.c_str());
  g_mime_message_set_subject(message.get(), input.subject.c_str(), "utf-8");
  g_mime_object_append_header(root, "Message-ID", ("<" + id + ">").c_str(), nullptr);
  g_mime_object_append_header(root, "User-Agent", std::string(kProductName).c_str(), nullptr);
  for (const std::string& address : input.to) {
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_TO, nullptr, address.c_str());
  }
  for (const std::string& address : input.cc) {
    g_mime_message_add_mailbox(message.get(), GMIME_ADDRESS_TYPE_CC, nullptr, address.c_str());
  }
  if (in_reply_to) g_mime_object_append_header(root, "In-Reply-To", ("<" + *in_reply_to + ">").c_str(), nullptr);
  if (!references.empty()) {
    std::string value;
    for (const std::string& r : references) {
      // One header carries the ids in their given order, separated by spaces: "<a@x> <b@y>".
      if (!value.empty()) value += ' ';
      value += "<" + r + ">";
    }
    g_mime_object_append_header(root, "References", value.c_str(), nullptr);
  }
  mime::GDateTimePtr now(g_date_time_new_now_utc());
  // The date is given in UTC, so the header does not show the sender's time zone.
  g_mime_message_set_date(message.get(), now.get());
  g_mime_object_append_header(root, "MIME-Version", "1.0", nullptr);

  // The body.
  auto plain = text_part("plain", lf_only(input.text));
  // The extra reference gives the body its own share of the part. Without it, both smart pointers
  // would release the same single reference.
  GObjectPtr<GMimeObject> body(GMIME_OBJECT(g_object_ref(plain.get())));
  if (input.signature) {
    // The HTML is made from the text as given, since html_escape_text handles CRLF itself.
    auto html = text_part("html", signature_html_body(input.text, input.signature->width, input.signature->height));
    auto image = binary_part(input.signature->mime_type, input.signature->bytes);
    g_mime_object_set_disposition(GMIME_OBJECT(image.get()), "inline");
    g_mime_object_set_content_id(GMIME_OBJECT(image.get()), signature_content_id().c_str());
    GObjectPtr<GMimeMultipart> related(g_mime_multipart_new_with_subtype("related"));
    g_mime_multipart_add(related.get(), GMIME_OBJECT(html.get()));
    g_mime_multipart_add(related.get(), GMIME_OBJECT(image.get()));
    GObjectPtr<GMimeMultipart> alternative(g_mime_multipart_new_with_subtype("alternative"));
    // Order matters in an alternative: readers show the last form they support, so plain text
    // comes first and the HTML with its image second.
    g_mime_multipart_add(alternative.get(), GMIME_OBJECT(plain.get()));
    g_mime_multipart_add(alternative.get(), GMIME_OBJECT(related.get()));
    // Hands the container to the body and drops the body's earlier reference to the plain part,
    // which the container now holds itself.
    body.reset(GMIME_OBJECT(alternative.release()));
  }
  if (!input.attachments.empty()) {
    GObjectPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    // The body goes in first, so readers meet the text before the attachments.
    g_mime_multipart_add(mixed.get(), body.get());
    for (AttachmentPayload& a : input.attachments) {
      auto part = binary_part(a.mime_type, a.bytes);
      std::string().swap(a.bytes);  // the part holds its own copy: 25 MiB are not kept twice
      g_mime_object_set_disposition(GMIME_OBJECT(part.get()), "attachment");
      g_mime_object_set_content_disposition_parameter(GMIME_OBJECT(part.get()), "filename", a.name.c_str());
      g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
    }
    body.reset(GMIME_OBJECT(mixed.release()));
  }
  g_mime_message_set_mime_part(message.get(), body.get());

  // Writing, with CRLF everywhere.
  GMimeFormatOptions* options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  GObjectPtr<GMimeStream> out(g_mime_stream_mem_new());
  const gssize written = g_mime_object_write_to_stream(root, options, out.get());
  g_mime_format_options_free(options);
  // The tree and its copies of the attachments go before the written bytes are copied out.
  body.reset();
  message.reset();
  // The array belongs to the stream, so its bytes are copied into the result before the stream is
  // released.
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
  if (written < 0 || array == nullptr) return write_failed;
  PreparedMessage prepared;
  prepared.bytes.assign(reinterpret_cast<const char*>(array->data), array->len);
  out.reset();

  // Verification, by parsing the bytes again.
  auto parsed = mime::mime_message_parse(prepared.bytes);
  if (!parsed) return encoding_error("Le message MIME n’a pas pu être vérifié; aucun envoi n’a été effectué.");
  // The parser counts the inline signature image as an attachment: two files and a signature make
  // 3.
  const std::size_t expected = input.attachments.size() + (input.signature ? 1 : 0);
  if (parsed->attachments().size() != expected) {
    return encoding_error("Une pièce jointe manque dans le message MIME; aucun envoi n’a été effectué.");
  }
  if (input.signature) {
    std::vector<const mime::MimePart*> found;
    for (std::size_t i = 0; i < parsed->attachments().size(); ++i) {
      const mime::MimePart* part = parsed->attachment(i);
      if (part == nullptr) continue;
      const char* cid = g_mime_object_get_content_id(part->object);
      if (cid != nullptr && signature_content_id() == cid) found.push_back(part);
    }
    if (found.empty()) {
      return encoding_error("La signature graphique manque dans le message MIME; aucun envoi n’a été effectué.");
    }
    // The count alone would not notice an altered image, so the single part with the signature's
    // id must decode to the same bytes and the HTML must refer to it.
    if (found.size() > 1 || mime::part_bytes(*found[0]) != input.signature->bytes ||
        !html_references_signature(*parsed)) {
      return encoding_error(
          "La signature graphique n’a pas pu être vérifiée dans le message MIME; aucun envoi n’a été effectué.");
    }
  }

  if (!input.bcc.empty()) {
    // The blind recipients stay out of the message bytes, which would show them to every reader.
    // Two of them give "Bcc: a@x, b@y" followed by CRLF.
    prepared.bcc_line = "Bcc: ";
    for (std::size_t i = 0; i < input.bcc.size(); ++i) {
      if (i > 0) prepared.bcc_line += ", ";
      prepared.bcc_line += input.bcc[i];
    }
    prepared.bcc_line += "\r\n";
  }
  prepared.message_id = "<" + id + ">";
  // Computed before the two moves below, which would leave the sender and envelope without their
  // contents.
  prepared.smtputf8 = needs_smtputf8(input.sender, input.envelope);
  prepared.envelope = std::move(input.envelope);
  prepared.sender = std::move(input.sender);
  return prepared;
}

}  // namespace mervok::send
