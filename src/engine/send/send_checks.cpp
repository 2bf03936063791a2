/*
 * Checks and cleans the parts of an outgoing message, returning either a value ready for
 * composition or an error with a French sentence for the user. Addresses pass through
 * parse_address_list before build_envelope merges the three lists, which relies on them being
 * trimmed already. Attachments and the signature image are decoded from Base64 and charged to one
 * running total owned by the caller, through add_to_total. That total must therefore start at zero
 * and be handed on from one step to the next within a send.
 */
#include "engine/send/send_checks.hpp"

#include "engine/accounts/account_validation.hpp"
#include "engine/message/attachment_file.hpp"
#include "engine/send/transaction.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

namespace mervok::send {
namespace {

// Explicit ranges keep the test to ASCII whatever the locale, which isalnum would not.
bool is_id_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

EngineError signature_too_large() {
  return error_new(code::message_too_large, "La signature graphique dépasse la limite de 600 Ko.");
}

}  // namespace

Result<std::string> check_send_id(std::string_view send_id) {
  const std::string_view id = trim_white_space(send_id);
  // Length is measured after trimming, so surrounding white space does not count towards the 80
  // bytes. " ab-1 " gives "ab-1", while "a b" is refused for the space inside.
  bool ok = !id.empty() && id.size() <= kSendIdMaxBytes;
  for (const char c : id) ok = ok && is_id_char(c);
  if (!ok) return error_new(code::invalid_configuration, "Identifiant d’envoi invalide.");
  return std::string(id);
}

Result<std::vector<std::string>> parse_address_list(const std::vector<std::string>& addresses) {
  std::vector<std::string> out;
  out.reserve(addresses.size());
  for (const std::string& entry : addresses) {
    const std::string_view address = trim_white_space(entry);
    // A blank entry is skipped, not refused, so a list of blanks succeeds with an empty result.
    // Duplicates are kept; build_envelope removes them.
    if (address.empty()) continue;
    if (!email_is_valid(address)) {
      return error_new(code::invalid_address, "Adresse invalide : " + std::string(address));
    }
    out.emplace_back(address);
  }
  return out;
}

Result<std::vector<std::string>> build_envelope(const std::vector<std::string>& to, const std::vector<std::string>& cc,
                                                const std::vector<std::string>& bcc) {
  std::vector<std::string> envelope;
  for (const auto* list : {&to, &cc, &bcc}) {
    for (const std::string& address : *list) {
      bool seen = false;
      // The first spelling met wins, in the order to, cc, bcc. The scan compares with each address
      // kept so far, which stays cheap because at most 100 are kept.
      for (const std::string& kept : envelope) seen = seen || ascii_iequals(kept, address);
      if (seen) continue;
      envelope.push_back(address);
      // Tested after the insertion, so the 101st distinct address fails. Duplicates were skipped
      // above and do not count: 100 addresses repeated in cc still pass.
      if (envelope.size() > kMaxRecipients) {
        return error_new(code::invalid_address, "100 destinataires au maximum.");
      }
    }
  }
  if (envelope.empty()) return error_new(code::invalid_address, "Aucun destinataire.");
  return envelope;
}

bool needs_smtputf8(std::string_view sender, const std::vector<std::string>& envelope) {
  auto high = [](std::string_view text) {
    for (const char c : text) {
      // Plain char may be signed: without the cast a byte such as 0xC3 would read as -61 and never
      // reach 0x80.
      if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
  };
  if (high(sender)) return true;
  for (const std::string& address : envelope) {
    if (high(address)) return true;
  }
  return false;
}

std::string clean_subject(std::string_view subject) { return printable_excerpt(subject, kSubjectMaxChars); }

// A text has no more characters than bytes, so the byte count as limit never shortens the name;
// only the cleaning takes effect.
std::string clean_display_name(std::string_view name) { return printable_excerpt(name, name.size()); }

Status add_to_total(std::uint64_t& total, std::uint64_t length) {
  // Subtracting from the limit avoids an overflowing sum, and the first test keeps that
  // subtraction from wrapping. With 20000000 counted and 7000000 to add, 26214400 - 7000000 =
  // 19214400 is below the total, so it is refused and the total stays unchanged. Reaching the
  // limit exactly is allowed.
  if (length > kMaxAttachmentBytes || total > kMaxAttachmentBytes - length) return message_too_large_error();
  total += length;
  return Status();
}

Result<std::vector<AttachmentPayload>> decode_attachments(const std::vector<OutgoingAttachment>& attachments,
                                                          std::uint64_t& total) {
  std::vector<AttachmentPayload> out;
  out.reserve(attachments.size());
  for (const OutgoingAttachment& attachment : attachments) {
    if (attachment.data.size() > kMaxAttachmentBase64Chars) return message_too_large_error();
    // Cleaned before decoding because the error sentence below quotes the name.
    std::string name = message::attachment_name_clean(attachment.name);
    auto bytes = base64_decode(attachment.data);
    if (!bytes) {
      return error_new(code::attachment_invalid, "La pièce jointe « " + name + " » est illisible ou corrompue.");
    }
    auto added = add_to_total(total, bytes->size());
    if (!added) return added.error();
    out.push_back(AttachmentPayload{std::move(name), attachment.mime_type, std::move(*bytes)});
  }
  return out;
}

Result<std::optional<SignatureImage>> check_signature_image(const std::optional<OutgoingSignatureImage>& image,
                                                            std::uint64_t& total) {
  if (!image) return std::optional<SignatureImage>();
  const bool png = image->mime_type == "image/png";
  const bool jpeg = image->mime_type == "image/jpeg";
  if ((!png && !jpeg) || image->width < 1 || image->width > kSignatureMaxSide || image->height < 1 ||
      image->height > kSignatureMaxSide) {
    return error_new(code::invalid_configuration, "La signature graphique est invalide.");
  }
  // 819200 Base64 characters stand for 614400 bytes (819200 / 4 * 3), so a longer text is refused
  // without spending memory on decoding it.
  if (image->data.size() > kSignatureMaxBase64Chars) return signature_too_large();
  auto bytes = base64_decode(image->data);
  // An image that decodes to nothing is as unreadable as one that does not decode.
  if (!bytes || bytes->empty()) {
    return error_new(code::attachment_invalid, "La signature graphique est illisible ou corrompue.");
  }
  if (bytes->size() > kSignatureMaxBytes) return signature_too_large();
  static constexpr std::string_view kPng("\x89PNG\r\n\x1a\n", 8);
  static constexpr std::string_view kJpeg("\xff\xd8\xff", 3);
  // The leading bytes must agree with the declared type: JPEG bytes announced as image/png are
  // refused, and so is content shorter than the prefix.
  if (!std::string_view(*bytes).starts_with(png ? kPng : kJpeg)) {
    return error_new(code::invalid_configuration,
                     "Le fichier de signature ne correspond pas à une image PNG ou JPEG valide.");
  }
  // Charged last, so an image refused above leaves the total untouched.
  auto added = add_to_total(total, bytes->size());
  if (!added) return added.error();
  return std::optional<SignatureImage>(
      SignatureImage{image->mime_type, std::move(*bytes), image->width, image->height});
}

}  // namespace mervok::send
