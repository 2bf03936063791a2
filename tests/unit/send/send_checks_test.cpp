// The checks made before any connection.
#include "engine/send/send_checks.hpp"

#include <gtest/gtest.h>

#include "util/base64.hpp"

namespace mervok::send {
namespace {

// Checks the validation that turns user input into what a send works with: ids, address lists, the
// envelope, header text, attachments and the signature image. The checks return either the cleaned
// value or an exact error code and French message, and the tests compare both where the wording
// matters. Attachments and the signature image take a running total by reference and add their
// decoded bytes to it, so one size limit can cover the whole message.
TEST(SendChecks, SendIdIsTrimmedAndOfLettersDigitsAndHyphens) {
  EXPECT_EQ(check_send_id("  ab-12-CD \n").value(), "ab-12-CD");
  // 80 characters is the longest id accepted.
  EXPECT_TRUE(check_send_id(std::string(80, 'a')).has_value());
  // Beyond the length, these show that only ASCII letters count, that trimming does not reach
  // inner spaces, and that an id of blanks alone is refused.
  for (const std::string& id : {std::string(81, 'a'), std::string("a_b"), std::string("a.b"), std::string("é"),
                                std::string("   "), std::string("a b")}) {
    auto checked = check_send_id(id);
    ASSERT_FALSE(checked.has_value()) << id;
    EXPECT_EQ(checked.error(), error_new(code::invalid_configuration, "Identifiant d’envoi invalide."));
  }
}

TEST(SendChecks, AddressesAreTrimmedAndEmptyEntriesSkipped) {
  EXPECT_EQ(parse_address_list({" a@b.org ", "   ", "", "c@d.org"}).value(),
            (std::vector<std::string>{"a@b.org", "c@d.org"}));
  auto bad = parse_address_list({"a@b.org", "  pas une adresse "});
  ASSERT_FALSE(bad.has_value());
  // The message quotes the address after trimming.
  EXPECT_EQ(bad.error(), error_new(code::invalid_address, "Adresse invalide : pas une adresse"));
}

TEST(SendChecks, EnvelopeDropsCaseDuplicatesAndCountsTheRest) {
  EXPECT_EQ(build_envelope({"Marie@Example.org"}, {"marie@example.org", "x@y.org"}, {"X@Y.ORG", "z@y.org"}).value(),
            (std::vector<std::string>{"Marie@Example.org", "x@y.org", "z@y.org"}));
  EXPECT_EQ(build_envelope({}, {}, {}).error(), error_new(code::invalid_address, "Aucun destinataire."));
  std::vector<std::string> hundred;
  hundred.reserve(100);
  for (int i = 0; i < 100; ++i) hundred.push_back("u" + std::to_string(i) + "@x.org");
  std::vector<std::string> with_duplicates = hundred;
  with_duplicates.push_back("U0@X.ORG");
  // The limit applies after duplicates are dropped: 100 plus 101 entries leave 100 recipients.
  EXPECT_EQ(build_envelope(hundred, with_duplicates, {}).value().size(), 100u);
  hundred.push_back("one-more@x.org");
  EXPECT_EQ(build_envelope(hundred, {}, {}).error(), error_new(code::invalid_address, "100 destinataires au maximum."));
}

TEST(SendChecks, SubjectAndDisplayNameLoseControlCharacters) {
  // Control characters, DEL included, are removed without a space in their place, while ordinary
  // spaces stay, even the last one.
  EXPECT_EQ(clean_subject("a\tb\r\nc\x7f d "), "abc d ");
  EXPECT_EQ(clean_subject(std::string(1000, 'x')), std::string(900, 'x'));
  // With the line break gone, the "Bcc:" text stays inside the name and cannot begin a header line
  // of its own.
  EXPECT_EQ(clean_display_name("Marie\r\nBcc: victim@x.org"), "MarieBcc: victim@x.org");
  EXPECT_TRUE(needs_smtputf8("moi@x.org", {"andré@x.org"}));
  EXPECT_FALSE(needs_smtputf8("moi@x.org", {"andre@x.org"}));
}

TEST(SendChecks, AttachmentsCountTowardsOneTotal) {
  std::uint64_t total = 0;
  auto decoded = decode_attachments({{"a/b:c.txt", "text/plain", base64_encode("abc")}}, total);
  ASSERT_TRUE(decoded.has_value());
  // Slash and colon become underscores in the file name.
  EXPECT_EQ(decoded->at(0), (AttachmentPayload{"a_b_c.txt", "text/plain", "abc"}));
  // The total grows by the 3 decoded bytes, not by the 4 base64 characters.
  EXPECT_EQ(total, 3u);

  // "YQ" lacks the padding of "YQ==" and is refused rather than repaired.
  auto broken = decode_attachments({{"x.bin", "application/octet-stream", "YQ"}}, total);
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(),
            error_new(code::attachment_invalid, "La pièce jointe « x.bin » est illisible ou corrompue."));

  // Starting 3 bytes below the limit, adding 3 lands exactly on it and is accepted; one more byte
  // is refused.
  std::uint64_t near = kMaxAttachmentBytes - 3;
  EXPECT_TRUE(add_to_total(near, 3).has_value());
  EXPECT_EQ(near, kMaxAttachmentBytes);
  EXPECT_EQ(add_to_total(near, 1).error().code, code::message_too_large);

  std::uint64_t none = 0;
  // Text over the base64 length limit is reported as too large, not as a broken attachment.
  auto long_text = decode_attachments({{"x", "y", std::string(kMaxAttachmentBase64Chars + 4, 'A')}}, none);
  ASSERT_FALSE(long_text.has_value());
  EXPECT_EQ(long_text.error().code, code::message_too_large);
}

TEST(SendChecks, SignatureImageRules) {
  // The eight-byte PNG signature followed by filler. That this passes as valid shows that the
  // check does not need a complete image.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  struct Case {
    const char* name;
    OutgoingSignatureImage image;
    // No code means that the image must be accepted; `message` is then not looked at.
    std::optional<ErrorCode> code;
    std::string message;
  };
  // Each refusal differs from the valid row in what its name says. An empty image gives the same
  // error as bad base64, and bytes that contradict the declared type have a message of their own.
  // 614,401 is 600 * 1024 + 1.
  const Case cases[] = {
      {"valid", {"image/png", base64_encode(png), 10, 10}, std::nullopt, ""},
      {"width 0",
       {"image/png", base64_encode(png), 0, 10},
       code::invalid_configuration,
       "La signature graphique est invalide."},
      {"height 2401",
       {"image/png", base64_encode(png), 1, 2401},
       code::invalid_configuration,
       "La signature graphique est invalide."},
      {"gif",
       {"image/gif", base64_encode(png), 1, 1},
       code::invalid_configuration,
       "La signature graphique est invalide."},
      {"bad base64",
       {"image/png", "abc", 1, 1},
       code::attachment_invalid,
       "La signature graphique est illisible ou corrompue."},
      {"decodes to nothing",
       {"image/png", "", 1, 1},
       code::attachment_invalid,
       "La signature graphique est illisible ou corrompue."},
      {"jpeg bytes claimed png",
       {"image/png", base64_encode("\xff\xd8\xff\xe0"), 1, 1},
       code::invalid_configuration,
       "Le fichier de signature ne correspond pas à une image PNG ou JPEG valide."},
      {"614,401 bytes",
       {"image/png", base64_encode(png + std::string(614401 - png.size(), 'x')), 1, 1},
       code::message_too_large,
       "La signature graphique dépasse la limite de 600 Ko."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t total = 0;
    auto checked = check_signature_image(c.image, total);
    if (!c.code) {
      ASSERT_TRUE(checked.has_value()) << checked.error().message;
      // Decoded bytes are counted: 12 here.
      EXPECT_EQ(total, png.size());
      continue;
    }
    ASSERT_FALSE(checked.has_value());
    EXPECT_EQ(checked.error(), error_new(*c.code, c.message));
  }
  std::uint64_t total = 0;
  const std::string at_limit = png + std::string(614400 - png.size(), 'x');
  EXPECT_TRUE(
      check_signature_image(OutgoingSignatureImage{"image/png", base64_encode(at_limit), 1, 1}, total).has_value());
  // No image is a success that holds an empty optional, hence the two levels of has_value.
  EXPECT_TRUE(check_signature_image(std::nullopt, total)->has_value() == false);
}

}  // namespace
}  // namespace mervok::send
