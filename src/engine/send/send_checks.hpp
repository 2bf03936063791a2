#pragma once
// The checks a send makes before any connection: the send id, the addresses and the envelope,
// the subject, the attachments and the signature image with the running size total.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/send/outgoing_message.hpp"
#include "util/error.hpp"

namespace mervok::send {

inline constexpr std::size_t kSendIdMaxBytes = 80;
inline constexpr std::size_t kMaxRecipients = 100;
inline constexpr std::size_t kSubjectMaxChars = 900;
// Decoded attachments, forwarded attachments and the signature image together: 25 MiB.
inline constexpr std::uint64_t kMaxAttachmentBytes = 26214400;
// The Base64 length of 25 MiB: a longer text is refused before it is decoded.
inline constexpr std::size_t kMaxAttachmentBase64Chars = 34952536;
inline constexpr std::uint32_t kSignatureMaxSide = 2400;
inline constexpr std::size_t kSignatureMaxBase64Chars = 819200;
inline constexpr std::size_t kSignatureMaxBytes = 614400;

struct AttachmentPayload {
  std::string name;  // cleaned
  std::string mime_type;
  std::string bytes;
  friend bool operator==(const AttachmentPayload&, const AttachmentPayload&) = default;
};

struct SignatureImage {
  std::string mime_type;
  std::string bytes;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The trimmed id: 1 to 80 bytes of ASCII letters, digits and "-"; else invalid_configuration.
Result<std::string> check_send_id(std::string_view send_id);

// Trimmed addresses in order, empty entries left out; invalid_address "Adresse invalide : {}"
// for the first that is no address.
Result<std::vector<std::string>> parse_address_list(const std::vector<std::string>& addresses);

// to, cc then bcc, an address dropped when one of the same length equal to it ignoring ASCII
// case is already there; invalid_address when empty or above 100 addresses.
Result<std::vector<std::string>> build_envelope(const std::vector<std::string>& to, const std::vector<std::string>& cc,
                                                const std::vector<std::string>& bcc);

// True when the sender or an envelope address holds a byte of 0x80 or above.
bool needs_smtputf8(std::string_view sender, const std::vector<std::string>& envelope);

// The first 900 characters that are not control characters; not trimmed.
std::string clean_subject(std::string_view subject);

// A display name for a header: control characters (line breaks included) dropped, so that a
// name from the page or the account file can never start a header of its own.
std::string clean_display_name(std::string_view name);

// Decodes the attachments in order, adding each length to `total`; message_too_large or
// attachment_invalid (naming the cleaned name).
Result<std::vector<AttachmentPayload>> decode_attachments(const std::vector<OutgoingAttachment>& attachments,
                                                          std::uint64_t& total);

// Adds one more length to the total: message_too_large above 25 MiB.
Status add_to_total(std::uint64_t& total, std::uint64_t length);

// The decoded image, its length added to `total`; none without an image.
Result<std::optional<SignatureImage>> check_signature_image(const std::optional<OutgoingSignatureImage>& image,
                                                            std::uint64_t& total);

}  // namespace mervok::send
