#pragma once
// Composition: the checked message as the bytes of one Internet message on GMime (CRLF line
// ends, 7-bit body lines, encoded words and RFC 2231 file names), parsed again to prove that
// every attachment and the graphic signature are there before anything is sent.

#include <optional>
#include <string>
#include <vector>

#include "engine/send/send_checks.hpp"

namespace mervok::send {

// "signature@fr.mervok.desktop": the Content-ID of the signature image.
std::string signature_content_id();

struct CompositionInput {
  std::string display_name;  // cleaned of control characters
  std::string sender;        // trimmed, valid
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
  std::vector<std::string> envelope;
  std::string subject;  // cleaned
  std::string text;
  std::optional<SignatureImage> signature;
  std::optional<std::string> in_reply_to;
  std::vector<std::string> references;
  std::vector<AttachmentPayload> attachments;
};

struct PreparedMessage {
  std::string bytes;
  std::string message_id;  // "<id>"
  std::vector<std::string> envelope;
  std::string sender;
  std::string bcc_line;  // "Bcc: …\r\n" or empty; only ever in the Sent copy
  bool smtputf8 = false;
};

// The bare id: trimmed, leading "<" and trailing ">" removed. An id holding white space or a
// control character gives "" (it could carry a header of its own), and "" means no id.
std::string normalise_message_id(std::string_view id);

std::string html_escape_text(std::string_view text);
std::string signature_html_body(std::string_view text, std::uint32_t width, std::uint32_t height);

// Failures: invalid_address (a From, To or Cc address whose domain holds non-ASCII letters,
// which the header would not carry as typed), protocol (the writer failed, or a header value
// holds CR or LF), attachment_encoding (the verification).
Result<PreparedMessage> compose_message(CompositionInput input);

}  // namespace mervok::send
