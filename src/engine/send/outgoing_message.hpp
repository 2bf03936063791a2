#pragma once
// What a composer window sends (`OutgoingMessage`, the "message" argument of mail_send) and the
// answer of a successful send (`SendResult`), with their JSON readers and writer.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include "util/json.hpp"

namespace mervok::send {

struct OutgoingAttachment {
  std::string name;  // as the user chose it
  std::string mime_type;
  std::string data;  // strict standard Base64 of the file's bytes
  friend bool operator==(const OutgoingAttachment&, const OutgoingAttachment&) = default;
};

struct OutgoingSignatureImage {
  std::string mime_type;
  std::string data;  // strict standard Base64
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const OutgoingSignatureImage&, const OutgoingSignatureImage&) = default;
};

// The received message whose attachments travel with a forward.
struct ForwardSource {
  std::string folder;
  std::uint32_t uid = 0;
  friend bool operator==(const ForwardSource&, const ForwardSource&) = default;
};

struct OutgoingMessage {
  std::string send_id;
  std::optional<std::string> from_name;  // none: the account's display name
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
  std::string subject;
  std::string text;
  std::optional<OutgoingSignatureImage> signature_image;
  std::optional<std::string> in_reply_to;
  std::vector<std::string> references;
  std::vector<OutgoingAttachment> attachments;
  std::optional<ForwardSource> forward;
  friend bool operator==(const OutgoingMessage&, const OutgoingMessage&) = default;
};

// Each record is an object (unknown keys ignored) or an array of its fields in declaration
// order; only "sendId" is required in a message, every field of the three sub-records is.
// Unsigned 32-bit fields take JSON integers only.
JsonResult<OutgoingAttachment> outgoing_attachment_from_json(const boost::json::value& v);
JsonResult<OutgoingSignatureImage> outgoing_signature_image_from_json(const boost::json::value& v);
JsonResult<ForwardSource> forward_source_from_json(const boost::json::value& v);
JsonResult<OutgoingMessage> outgoing_message_from_json(const boost::json::value& v);

// What became of the copy in the Sent folder: "saved", "skipped" or "failed", with a French
// sentence (empty only in the provisional result kept while the copy runs).
struct SentCopyOutcome {
  std::string status;
  std::string detail;
  friend bool operator==(const SentCopyOutcome&, const SentCopyOutcome&) = default;
};

struct SendResult {
  std::string message_id;  // "<id>"
  SentCopyOutcome copy;
  friend bool operator==(const SendResult&, const SendResult&) = default;
};

// {"messageId":…,"copy":{"status":…,"detail":…}}, keys in that order.
boost::json::object send_result_to_json(const SendResult& result);

}  // namespace mervok::send
