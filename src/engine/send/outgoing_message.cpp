/*
 * Turns the JSON of a composer's message into an OutgoingMessage, and a SendResult back into JSON.
 * A reader first brings its value to object form with as_fields and then takes the fields by key,
 * so the object and array spellings share one path. outgoing_message_from_json hands nested
 * records to the smaller readers through optional_record and record_list, which add the key to an
 * error from inside. The first failing field ends the read, because MERVOK_TRY returns its error
 * from the enclosing reader. Only shape and type are settled here; addresses, Base64 and sizes are
 * left to the send checks.
 */
#include "engine/send/outgoing_message.hpp"

#include <array>
#include <span>
#include <string_view>

namespace mervok::send {
namespace {

// A record given as an array of its fields in declaration order, turned into the object form;
// an object is copied as it is. More elements than fields is refused.
JsonResult<boost::json::object> as_fields(const boost::json::value& v, std::span<const std::string_view> keys) {
  if (const auto* object = v.if_object()) return *object;
  const auto* array = v.if_array();
  if (array == nullptr) return json_invalid_type(v, "an object or an array");
  if (array->size() > keys.size()) return json_invalid_value(v, "at most " + std::to_string(keys.size()) + " elements");
  boost::json::object out;
  // A shorter array leaves its trailing keys out, just as an object may omit them: ["INBOX"] read
  // with kForwardKeys becomes {"folder":"INBOX"}, and the reader then finds no "uid". An empty
  // array gives an empty object.
  for (std::size_t i = 0; i < array->size(); ++i) out[keys[i]] = (*array)[i];
  return out;
}

// A missing key and an explicit null both mean no record, and the reader runs for neither. T has
// to be named by the caller, since it cannot be deduced from the reader.
template <class T, class Read>
JsonResult<std::optional<T>> optional_record(const boost::json::object& o, std::string_view key, Read read) {
  auto it = o.find(key);
  if (it == o.end() || it->value().is_null()) return std::optional<T>{};
  JsonResult<T> r = read(it->value());
  if (!r) return json_error_within(std::move(r).error(), key);
  return std::optional<T>(std::move(*r));
}

template <class T, class Read>
JsonResult<std::vector<T>> record_list(const boost::json::object& o, std::string_view key, Read read) {
  auto it = o.find(key);
  // Only a missing key means an empty list here. A null is not singled out as it is in
  // optional_record; it goes to json_as_list like other values.
  if (it == o.end()) return std::vector<T>{};
  JsonResult<std::vector<T>> r = json_as_list<T>(it->value(), read);
  if (!r) return json_error_within(std::move(r).error(), key);
  return r;
}

// In the array form position is meaning: element i is stored under key i. These lists must follow
// the field order of their structs, and a key inserted in the middle would shift the later
// elements of arrays already being sent. The spellings must also match those the readers below ask
// for.
constexpr std::array<std::string_view, 3> kAttachmentKeys = {"name", "mimeType", "data"};
constexpr std::array<std::string_view, 4> kImageKeys = {"mimeType", "data", "width", "height"};
constexpr std::array<std::string_view, 2> kForwardKeys = {"folder", "uid"};
constexpr std::array<std::string_view, 12> kMessageKeys = {"sendId",    "fromName",   "to",          "cc",
                                                           "bcc",       "subject",    "text",        "signatureImage",
                                                           "inReplyTo", "references", "attachments", "forward"};

// `var` names a declaration, which parentheses would break.
#define MERVOK_TRY(var, expr)                                                      \
  auto var = (expr);                      /* NOLINT(bugprone-macro-parentheses) */ \
  if (!var) return std::move(var).error() /* NOLINT(bugprone-macro-parentheses) */

}  // namespace

JsonResult<OutgoingAttachment> outgoing_attachment_from_json(const boost::json::value& v) {
  MERVOK_TRY(o, as_fields(v, kAttachmentKeys));
  MERVOK_TRY(name, json_required<std::string>(*o, "name"));
  MERVOK_TRY(mime, json_required<std::string>(*o, "mimeType"));
  // Still Base64 text at this point. decode_attachments decodes it, so a corrupt text is reported
  // there and not as a JSON error.
  MERVOK_TRY(data, json_required<std::string>(*o, "data"));
  return OutgoingAttachment{std::move(*name), std::move(*mime), std::move(*data)};
}

JsonResult<OutgoingSignatureImage> outgoing_signature_image_from_json(const boost::json::value& v) {
  MERVOK_TRY(o, as_fields(v, kImageKeys));
  MERVOK_TRY(mime, json_required<std::string>(*o, "mimeType"));
  MERVOK_TRY(data, json_required<std::string>(*o, "data"));
  // Zero and very large sides pass this reader; check_signature_image applies the bounds.
  MERVOK_TRY(width, json_required<std::uint32_t>(*o, "width"));
  MERVOK_TRY(height, json_required<std::uint32_t>(*o, "height"));
  return OutgoingSignatureImage{std::move(*mime), std::move(*data), *width, *height};
}

JsonResult<ForwardSource> forward_source_from_json(const boost::json::value& v) {
  MERVOK_TRY(o, as_fields(v, kForwardKeys));
  MERVOK_TRY(folder, json_required<std::string>(*o, "folder"));
  MERVOK_TRY(uid, json_required<std::uint32_t>(*o, "uid"));
  return ForwardSource{std::move(*folder), *uid};
}

JsonResult<OutgoingMessage> outgoing_message_from_json(const boost::json::value& v) {
  MERVOK_TRY(o, as_fields(v, kMessageKeys));
  OutgoingMessage m;
  MERVOK_TRY(send_id, json_required<std::string>(*o, "sendId"));
  m.send_id = std::move(*send_id);
  // No name stays distinct from an empty one: send_message falls back to the account's display
  // name only when the optional is empty.
  MERVOK_TRY(from_name, json_optional<std::string>(*o, "fromName"));
  m.from_name = std::move(*from_name);
  // Empty recipient lists are no error here. build_envelope refuses the message when the three
  // lists together yield no address.
  MERVOK_TRY(to, (json_or<std::vector<std::string>>(*o, "to", {})));
  m.to = std::move(*to);
  MERVOK_TRY(cc, (json_or<std::vector<std::string>>(*o, "cc", {})));
  m.cc = std::move(*cc);
  MERVOK_TRY(bcc, (json_or<std::vector<std::string>>(*o, "bcc", {})));
  m.bcc = std::move(*bcc);
  MERVOK_TRY(subject, json_or<std::string>(*o, "subject", ""));
  m.subject = std::move(*subject);
  MERVOK_TRY(text, json_or<std::string>(*o, "text", ""));
  m.text = std::move(*text);
  MERVOK_TRY(image, optional_record<OutgoingSignatureImage>(*o, "signatureImage", outgoing_signature_image_from_json));
  m.signature_image = std::move(*image);
  MERVOK_TRY(in_reply_to, json_optional<std::string>(*o, "inReplyTo"));
  m.in_reply_to = std::move(*in_reply_to);
  MERVOK_TRY(references, (json_or<std::vector<std::string>>(*o, "references", {})));
  m.references = std::move(*references);
  MERVOK_TRY(attachments, record_list<OutgoingAttachment>(*o, "attachments", outgoing_attachment_from_json));
  m.attachments = std::move(*attachments);
  MERVOK_TRY(forward, optional_record<ForwardSource>(*o, "forward", forward_source_from_json));
  m.forward = std::move(*forward);
  return m;
}

#undef MERVOK_TRY

boost::json::object send_result_to_json(const SendResult& result) {
  // boost::json::object keeps insertion order, so the order of the assignments below is the key
  // order of the output.
  boost::json::object copy;
  copy["status"] = result.copy.status;
  copy["detail"] = result.copy.detail;
  boost::json::object out;
  out["messageId"] = result.message_id;
  out["copy"] = std::move(copy);
  return out;
}

}  // namespace mervok::send
