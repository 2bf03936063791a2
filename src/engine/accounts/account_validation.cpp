/*
 * Checks account settings without changing them or contacting a server. account_validate runs the
 * checks in a fixed order and stops at the first failure, so that order decides which message is
 * shown when several settings are wrong. accounts_read also calls dav_url_check on its own for
 * stored accounts. Text is trimmed for the tests only; the caller's record keeps its spaces.
 */
#include "engine/accounts/account_validation.hpp"

#include <optional>
#include <string>

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "engine/accounts/https_address.hpp"
#include "util/base64.hpp"
#include "util/text.hpp"

namespace mervok {
namespace {

EngineError invalid(std::string message) { return error_new(code::invalid_configuration, message); }

// Calls `pred` on each code point; an ill-formed byte is handed over as U+FFFD. Answers true
// as soon as `pred` does.
template <class Pred>
bool any_code_point(std::string_view text, Pred pred) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  // ICU counts in 32-bit integers, so callers test the byte length against their limit before
  // coming here.
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    UChar32 c = 0;
    // U8_NEXT moves i past what it read, also for ill-formed input, so the loop always ends; it
    // reports such input as a negative c.
    U8_NEXT(bytes, i, length, c);
    if (c < 0) c = 0xFFFD;
    if (pred(static_cast<char32_t>(c))) return true;
  }
  return false;
}

// Uses the Unicode property, so a no-break space (U+00A0) pasted with a host or an address counts
// too.
bool is_white_space(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0; }

// substr stops at the end of the data, so data shorter than the signature simply compares unequal.
bool starts_with_bytes(std::string_view data, std::string_view signature) {
  return data.substr(0, signature.size()) == signature;
}

constexpr std::string_view kPngSignature("\x89PNG\r\n\x1a\n", 8);
constexpr std::string_view kJpegSignature("\xFF\xD8\xFF", 3);

}  // namespace

Status server_address_check(std::string_view host, std::string_view label) {
  std::string_view trimmed = trim_white_space(host);
  bool ok = !trimmed.empty() && trimmed.size() <= kHostMaxBytes &&
            !any_code_point(trimmed, [](char32_t c) { return is_white_space(c) || c == '/' || c == '\\' || c == '@'; });
  if (!ok) return invalid(fmt::format("Adresse du serveur {} invalide.", label));
  return {};
}

Status smtp_settings_check(const SmtpSettings& smtp) {
  if (auto r = server_address_check(smtp.host, "SMTP"); !r) return r;
  if (smtp.port == 0) return invalid("Port SMTP invalide.");
  // A name is needed only for a separate login. With authenticate off, or with the IMAP
  // credentials reused, an empty one passes.
  if (smtp.authenticate && !smtp.same_credentials && trim_white_space(smtp.username).empty()) {
    return invalid("Identifiant SMTP manquant.");
  }
  return {};
}

Status graphic_signature_check(const GraphicSignature& g) {
  const EngineError malformed = invalid("La signature graphique est invalide.");
  const EngineError too_heavy = invalid("La signature graphique doit peser au maximum 600 Ko.");
  if (g.mime_type != "image/png" && g.mime_type != "image/jpeg") return malformed;
  // The lower bound refuses 0, which is also the default of the four size members.
  auto within = [](std::uint32_t v, std::uint32_t max) { return v >= 1 && v <= max; };
  if (trim_white_space(g.file_name).empty() || g.file_name.size() > kSignatureFileNameMaxBytes ||
      !within(g.width, kSignatureShownMax) || !within(g.height, kSignatureShownMax) ||
      !within(g.pixel_width, kSignaturePixelWidthMax) || !within(g.pixel_height, kSignaturePixelHeightMax)) {
    return malformed;
  }
  // Base64 turns 3 bytes into 4 characters, so 614400 bytes take 614400 / 3 × 4 = 819200. Testing
  // the text first avoids decoding an oversized one.
  if (g.data.size() > kSignatureBase64MaxChars) return too_heavy;
  std::optional<std::string> image = base64_decode(g.data);
  if (!image) return invalid("Les données de la signature graphique sont illisibles.");
  if (image->empty() || image->size() > kSignatureImageMaxBytes) return too_heavy;
  // The opening bytes must fit the declared type: a PNG labelled "image/jpeg" is refused.
  std::string_view signature = g.mime_type == "image/png" ? kPngSignature : kJpegSignature;
  if (!starts_with_bytes(*image, signature)) {
    return invalid("Le fichier de signature ne correspond pas à une image PNG ou JPEG valide.");
  }
  return {};
}

Status dav_url_check(const DavSettings& dav, std::string_view label) {
  std::string_view address = trim_white_space(dav.base_url);
  if (address.empty()) {
    if (dav.enabled) return invalid(fmt::format("Adresse {} manquante.", label));
    return {};
  }
  auto parsed = https_address_parse(address);
  if (parsed) return {};
  if (parsed.error() == HttpsAddressFault::unparseable) return invalid(fmt::format("Adresse {} invalide.", label));
  return invalid(fmt::format(
      "Adresse {} invalide : HTTPS est obligatoire et aucun identifiant ne doit apparaître dans l’URL.", label));
}

bool email_is_valid(std::string_view text) {
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos || at == 0) return false;
  const std::string_view domain = text.substr(at + 1);
  // The search for a dot comes first because front() needs a non-empty domain: "a@" has no dot and
  // leaves before it is called.
  if (domain.find('.') == std::string_view::npos || domain.front() == '.') return false;
  if (text.back() == '.') return false;
  if (domain.find('@') != std::string_view::npos) return false;
  if (text.size() > kEmailMaxBytes) return false;
  constexpr std::string_view kForbidden = "\"(),;<>[]";
  return !any_code_point(text, [&](char32_t c) {
    // The test c < 128 must precede the cast. Cut down to one byte, U+0122 would become 0x22, the
    // quotation mark, and a harmless letter would be refused.
    return is_white_space(c) || is_control_char(c) ||
           (c < 128 && kForbidden.find(static_cast<char>(c)) != kForbidden.npos);
  });
}

Status account_validate(const NewAccount& account) {
  if (auto r = server_address_check(account.imap.host, "IMAP"); !r) return r;
  if (account.smtp) {
    if (auto r = smtp_settings_check(*account.smtp); !r) return r;
  }
  if (account.imap.port == 0) return invalid("Port IMAP invalide.");
  if (account.imap.username.size() > kImapUsernameMaxBytes || trim_white_space(account.imap.username).empty()) {
    return invalid("Identifiant manquant.");
  }
  if (!email_is_valid(trim_white_space(account.email))) return invalid("Adresse électronique invalide.");
  // The graphic is checked whether or not the signature is enabled, since it is stored either way.
  if (account.signature.graphic) {
    if (auto r = graphic_signature_check(*account.signature.graphic); !r) return r;
  }
  if (auto r = dav_url_check(account.caldav, "CalDAV"); !r) return r;
  return dav_url_check(account.carddav, "CardDAV");
}

}  // namespace mervok
