/*
 * Checks account_validate, email_is_valid and https_address_parse against tables of inputs and
 * expected answers. In the main table a case starts from valid_account, applies its change, and
 * outcome turns the result into a text to compare, empty for an account that passes. A validation
 * reports one message, so cases with two faults at once pin down which check runs first. Graphic
 * cases edit valid_graphic, and base64_of_size supplies images of an exact byte count for the size
 * limit. Messages are compared word for word, so rewording one in the engine breaks cases here.
 */
#include "engine/accounts/account_validation.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "engine/accounts/https_address.hpp"

namespace mervok {
namespace {

// 1x1 transparent PNG and a JPEG start, in strict Base64.
constexpr std::string_view kPngBase64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";
constexpr std::string_view kJpegBase64 = "/9j/4AAQSkZJRg==";

// Has to pass validation as it stands, or a case could fail for a reason other than its own
// change; the "valid" case checks that. SMTP, signature, CalDAV and CardDAV keep their defaults,
// so cases about them must fill them in.
NewAccount valid_account() {
  NewAccount a;
  a.display_name = "Alice";
  a.email = "alice@example.org";
  a.imap = {"imap.example.org", 993, ConnectionSecurity::tls, "alice"};
  return a;
}

// Declared type and data agree here, so a case can move one field past its bound and know the
// cause: pixel_height 12000 still passes, 12001 does not.
GraphicSignature valid_graphic() { return {"logo.png", "image/png", std::string(kPngBase64), 100, 50, 200, 100}; }

// The message of the first failure, or "" when the account passes.
std::string outcome(const NewAccount& a) {
  // A failure must also carry invalid_configuration. That check is non-fatal, so the message still
  // reaches the caller and is compared under the case's name.
  Status s = account_validate(a);
  if (s) return "";
  EXPECT_EQ(s.error().code, code::invalid_configuration);
  return s.error().message;
}

// Builds strict Base64 that decodes to exactly `bytes` bytes and still starts like a PNG, so that
// only the size can be refused. Needs at least 10 bytes: below that there are fewer than four
// groups, and the unsigned subtraction of 4 wraps round.
std::string base64_of_size(std::size_t bytes) {
  // "iVBORw0KGgoA" encodes the PNG signature and one zero byte; zero bytes follow.
  std::string b = "iVBORw0KGgoA";
  // Rounds up to whole groups of three bytes: 614400 gives 204800 groups, 614401 gives 204801.
  std::size_t groups = (bytes + 2) / 3;
  // Four groups are not made here: three are the 12-character prefix (9 bytes) and one is the last
  // group added below. For 614401 that leaves 204797 groups, or 614391 bytes.
  b += std::string((groups - 4) * 4, 'A');
  // The last group carries the remainder as padding. For 614401 the remainder is 1, so "AA==" adds
  // one byte: 9 + 614391 + 1 = 614401. For 614400 it is 0 and a full group closes the text.
  switch (bytes % 3) {
    case 0:
      b += "AAAA";
      break;
    case 1:
      b += "AA==";
      break;
    case 2:
      b += "AAA=";
      break;
  }
  return b;
}

TEST(AccountValidation, CasesInOrder) {
  using Change = std::function<void(NewAccount&)>;
  // `name` only labels a failure; an empty `expected` means that the account must pass.
  struct Case {
    const char* name;
    Change change;
    std::string expected;
  };
  const std::string imap_host = "Adresse du serveur IMAP invalide.";
  const std::string graphic_invalid = "La signature graphique est invalide.";
  // Expected for an empty image too. The 819204 letters A of "base64 too long" are no PNG either,
  // yet this message wins, so the size is judged before the image format.
  const std::string too_heavy = "La signature graphique doit peser au maximum 600 Ko.";
  const std::string https_only =
      "Adresse CalDAV invalide : HTTPS est obligatoire et aucun identifiant ne doit apparaître dans l’URL.";
  // The returned lambda runs later, from the table loop, so it keeps its own copy of `f`; a
  // reference to the parameter would dangle by then.
  auto with_graphic = [](std::function<void(GraphicSignature&)> f) {
    return [f](NewAccount& a) {
      GraphicSignature g = valid_graphic();
      f(g);
      a.signature.graphic = g;
    };
  };
  auto with_caldav = [](bool enabled, std::string url) { return [=](NewAccount& a) { a.caldav = {enabled, url}; }; };
  // Limits come in pairs on either side of the bound, such as hosts of 253 and 254 bytes or
  // usernames of 320 and 321. White space around a host, the no-break space included, is accepted,
  // while the same inside it is refused.
  const Case cases[] = {
      {"valid", [](NewAccount&) {}, ""},
      {"host with spaces around", [](NewAccount& a) { a.imap.host = " \u00a0imap.example.org\t"; }, ""},
      {"host with a space inside", [](NewAccount& a) { a.imap.host = "imap example.org"; }, imap_host},
      {"host with a no-break space", [](NewAccount& a) { a.imap.host = "imap\u3000example.org"; }, imap_host},
      {"host with an at sign", [](NewAccount& a) { a.imap.host = "alice@imap"; }, imap_host},
      {"host with a slash", [](NewAccount& a) { a.imap.host = "imap/x"; }, imap_host},
      {"host with a backslash", [](NewAccount& a) { a.imap.host = "imap\\x"; }, imap_host},
      {"host of 253 bytes", [](NewAccount& a) { a.imap.host = std::string(253, 'a'); }, ""},
      {"host of 254 bytes", [](NewAccount& a) { a.imap.host = std::string(254, 'a'); }, imap_host},
      {"empty host", [](NewAccount& a) { a.imap.host = "  "; }, imap_host},
      {"host with a colon", [](NewAccount& a) { a.imap.host = "[::1]:993"; }, ""},
      {"IMAP and SMTP hosts bad",
       [](NewAccount& a) {
         // Both hosts hold an inner space; getting the IMAP message proves that the IMAP host is
         // checked before the SMTP one.
         a.imap.host = "a b";
         a.smtp = SmtpSettings{"c d", 587, ConnectionSecurity::starttls, true, true, ""};
       },
       imap_host},
      {"both ports 0",
       [](NewAccount& a) {
         // With both ports at 0 the SMTP message comes out, so the SMTP port is checked before the
         // IMAP port, the reverse of the hosts.
         a.imap.port = 0;
         a.smtp = SmtpSettings{"smtp.example.org", 0, ConnectionSecurity::starttls, true, true, ""};
       },
       "Port SMTP invalide."},
      {"SMTP host bad",
       [](NewAccount& a) { a.smtp = SmtpSettings{"smtp@x", 587, ConnectionSecurity::tls, true, true, ""}; },
       "Adresse du serveur SMTP invalide."},
      {"IMAP port 0", [](NewAccount& a) { a.imap.port = 0; }, "Port IMAP invalide."},
      {"username blank", [](NewAccount& a) { a.imap.username = " \n"; }, "Identifiant manquant."},
      {"username of 321 bytes", [](NewAccount& a) { a.imap.username = std::string(321, 'u'); },
       "Identifiant manquant."},
      {"username of 320 bytes", [](NewAccount& a) { a.imap.username = std::string(320, 'u'); }, ""},
      {"SMTP separate login without username",
       [](NewAccount& a) {
         // The two flags are authentication, then reuse of the IMAP credentials. With true and
         // false the SMTP username is required, and a blank one counts as missing.
         a.smtp = SmtpSettings{"smtp.example.org", 587, ConnectionSecurity::starttls, true, false, " "};
       },
       "Identifiant SMTP manquant."},
      {"SMTP without authentication",
       [](NewAccount& a) {
         // Without authentication an empty SMTP username is accepted, even though the credentials
         // are not shared.
         a.smtp = SmtpSettings{"smtp.example.org", 587, ConnectionSecurity::starttls, false, false, ""};
       },
       ""},
      {"SMTP same credentials",
       [](NewAccount& a) {
         a.smtp = SmtpSettings{"smtp.example.org", 587, ConnectionSecurity::starttls, true, true, ""};
       },
       ""},
      {"email with spaces around", [](NewAccount& a) { a.email = "  alice@example.org "; }, ""},
      {"email invalid", [](NewAccount& a) { a.email = "alice"; }, "Adresse électronique invalide."},
      {"graphic valid", with_graphic([](GraphicSignature&) {}), ""},
      {"graphic jpeg", with_graphic([](GraphicSignature& g) {
         // Type and data must change together: with the type alone changed, as in "png declared
         // jpeg", the content check refuses the image.
         g.mime_type = "image/jpeg";
         g.data = std::string(kJpegBase64);
       }),
       ""},
      {"mime image/jpg", with_graphic([](GraphicSignature& g) { g.mime_type = "image/jpg"; }), graphic_invalid},
      {"mime in capitals", with_graphic([](GraphicSignature& g) { g.mime_type = "IMAGE/PNG"; }), graphic_invalid},
      {"png declared jpeg", with_graphic([](GraphicSignature& g) { g.mime_type = "image/jpeg"; }),
       "Le fichier de signature ne correspond pas à une image PNG ou JPEG valide."},
      {"pixelHeight 12000", with_graphic([](GraphicSignature& g) { g.pixel_height = 12000; }), ""},
      {"pixelHeight 12001", with_graphic([](GraphicSignature& g) { g.pixel_height = 12001; }), graphic_invalid},
      {"pixelWidth 2401", with_graphic([](GraphicSignature& g) { g.pixel_width = 2401; }), graphic_invalid},
      {"width 0", with_graphic([](GraphicSignature& g) { g.width = 0; }), graphic_invalid},
      {"height 2401", with_graphic([](GraphicSignature& g) { g.height = 2401; }), graphic_invalid},
      {"blank file name", with_graphic([](GraphicSignature& g) { g.file_name = " "; }), graphic_invalid},
      {"file name of 256 bytes", with_graphic([](GraphicSignature& g) { g.file_name = std::string(256, 'f'); }),
       graphic_invalid},
      {"base64 with a line break", with_graphic([](GraphicSignature& g) { g.data.insert(8, "\n"); }),
       "Les données de la signature graphique sont illisibles."},
      {"base64 without padding", with_graphic([](GraphicSignature& g) { g.data = "iVBORw0KGgo"; }),
       "Les données de la signature graphique sont illisibles."},
      {"base64 with stray bits", with_graphic([](GraphicSignature& g) { g.data = "iVBORw0KGgp="; }),
       "Les données de la signature graphique sont illisibles."},
      {"empty image", with_graphic([](GraphicSignature& g) { g.data = ""; }), too_heavy},
      {"image of 614400 bytes", with_graphic([](GraphicSignature& g) { g.data = base64_of_size(614400); }), ""},
      {"image of 614401 bytes", with_graphic([](GraphicSignature& g) { g.data = base64_of_size(614401); }), too_heavy},
      {"base64 too long", with_graphic([](GraphicSignature& g) { g.data = std::string(819204, 'A'); }), too_heavy},
      {"caldav disabled and empty", with_caldav(false, ""), ""},
      {"caldav enabled and blank", with_caldav(true, "  "), "Adresse CalDAV manquante."},
      {"caldav scheme in capitals", with_caldav(true, "HTTPS://dav.example.org/cal/"), ""},
      {"caldav default port", with_caldav(true, "https://dav.example.org:443/"), ""},
      {"caldav empty port", with_caldav(true, "https://dav.example.org:/"), ""},
      {"caldav user name", with_caldav(true, "https://alice@dav.example.org/"), https_only},
      {"caldav password", with_caldav(true, "https://:secret@dav.example.org/"), https_only},
      {"caldav query", with_caldav(true, "https://dav.example.org/?"), https_only},
      {"caldav fragment", with_caldav(true, "https://dav.example.org/#"), https_only},
      {"caldav port 0", with_caldav(true, "https://dav.example.org:0/"), https_only},
      {"caldav plain web", with_caldav(true, "http://dav.example.org/"), https_only},
      {"caldav disabled plain web", with_caldav(false, "http://dav.example.org/"), https_only},
      {"caldav no host", with_caldav(true, "https:///cal"), https_only},
      {"caldav no address", with_caldav(true, "pas une adresse"), "Adresse CalDAV invalide."},
      {"caldav port too large", with_caldav(true, "https://dav.example.org:70000/"), "Adresse CalDAV invalide."},
      {"carddav enabled and blank",
       [](NewAccount& a) {
         // CardDAV reports under its own name, so the same fault in the two address books of
         // settings stays distinguishable.
         a.carddav = {true, ""};
       },
       "Adresse CardDAV manquante."},
  };
  for (const Case& c : cases) {
    // A fresh account for each case keeps one case's change from leaking into the next.
    NewAccount a = valid_account();
    c.change(a);
    EXPECT_EQ(outcome(a), c.expected) << c.name;
  }
}

// The rules seen here are looser than the mail standards: accented letters and doubled dots inside
// the domain pass, but the domain needs a dot that is neither its first nor its last character.
TEST(AccountValidation, EmailAddresses) {
  struct Case {
    std::string text;
    bool valid;
  };
  // The last two rows sit on the length limit: "@example.org" is 12 bytes, so 308 letters make 320
  // bytes, which passes, and 309 make 321, which does not.
  const Case cases[] = {
      {"prenom.nom+tag@exemple.fr", true},
      {"élodie@exemple.fr", true},
      {"a@b..c", true},
      {"alice", false},
      {"@example.org", false},
      {"alice@example", false},
      {"alice@.example.org", false},
      {"alice@example.org.", false},
      {"alice@bob@example.org", false},
      {"alice smith@example.org", false},
      {"alice\u00a0@example.org", false},
      {"alice\x7f@example.org", false},
      {"<alice>@example.org", false},
      {"alice;x@example.org", false},
      {std::string(308, 'a') + "@example.org", true},
      {std::string(309, 'a') + "@example.org", false},
  };
  for (const Case& c : cases) EXPECT_EQ(email_is_valid(c.text), c.valid) << c.text;
}

// Addresses that differ only in the case of the scheme or in a spelled-out port 443 end up as the
// same text. Another port, such as 8443, and the path must survive unchanged.
TEST(HttpsAddress, NormalisesSchemeAndDefaultPort) {
  auto u = https_address_parse("HTTPS://dav.example.org:443/remote.php/dav/");
  // Fatal on purpose: the next line dereferences the result.
  ASSERT_TRUE(u);
  EXPECT_EQ(u->buffer(), "https://dav.example.org/remote.php/dav/");
  auto other = https_address_parse("https://dav.example.org:8443/x");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->buffer(), "https://dav.example.org:8443/x");
}

}  // namespace
}  // namespace mervok
