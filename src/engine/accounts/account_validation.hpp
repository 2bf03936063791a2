#pragma once
// The local checks an account passes before it is stored or any of its servers is contacted.
// They read only their argument; every failure has the code invalid_configuration and a
// French message naming the setting that is wrong.

#include <string_view>

#include "engine/accounts/account_records.hpp"
#include "util/error.hpp"

namespace mervok {

// Limits a person can reach by mistyping; beyond them the form is wrong, not the server.
inline constexpr std::size_t kHostMaxBytes = 253;          // longest DNS name
inline constexpr std::size_t kImapUsernameMaxBytes = 320;  // the longest e-mail address
inline constexpr std::size_t kEmailMaxBytes = 320;
inline constexpr std::size_t kSignatureFileNameMaxBytes = 255;
inline constexpr std::uint32_t kSignatureShownMax = 2400;
inline constexpr std::uint32_t kSignaturePixelWidthMax = 2400;
inline constexpr std::uint32_t kSignaturePixelHeightMax = 12000;  // tall banners are common
inline constexpr std::size_t kSignatureBase64MaxChars = 819200;   // 600 KiB once decoded
inline constexpr std::size_t kSignatureImageMaxBytes = 614400;    // 600 × 1024

// Every check below, in order; the first failure is returned.
Status account_validate(const NewAccount& account);

// label: "IMAP" or "SMTP".
Status server_address_check(std::string_view host, std::string_view label);
Status smtp_settings_check(const SmtpSettings& smtp);
Status graphic_signature_check(const GraphicSignature& graphic);
// label: "CalDAV" or "CardDAV". A filled-in address is checked even when the service is off.
Status dav_url_check(const DavSettings& dav, std::string_view label);

// Callers trim the text first.
bool email_is_valid(std::string_view text);

}  // namespace mervok
