#include "engine/mime/part_tree.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "engine/mime/attachment_name.hpp"
#include "engine/mime/charset_decode.hpp"
#include "engine/mime/part_content.hpp"

namespace mervok::mime {
namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::string(MERVOK_MIME_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_FALSE(s.str().empty()) << name;
  return s.str();
}

ParsedMessage parse(const char* name) {
  auto parsed = mime_message_parse(fixture(name));
  EXPECT_TRUE(parsed.has_value()) << name;
  return *std::move(parsed);
}

std::vector<std::string> attachment_names(const ParsedMessage& m) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < m.attachments().size(); ++i) {
    out.push_back(attachment_name_get(m.attachment(i)->object).value_or("-"));
  }
  return out;
}

TEST(MimeWalk, AlternativeGivesOneBodyOfEachKind) {
  ParsedMessage m = parse("alternative.eml");
  EXPECT_EQ(first_text_body(m), "Bonjour à tous");
  ASSERT_TRUE(first_html_body(m).has_value());
  EXPECT_NE(first_html_body(m)->find("<p>Bonjour <b>"), std::string::npos);
  EXPECT_TRUE(m.attachments().empty());
}

TEST(MimeWalk, RelatedImageIsAnAttachmentWithItsContentId) {
  ParsedMessage m = parse("related.eml");
  ASSERT_TRUE(first_html_body(m).has_value());
  EXPECT_EQ(first_text_body(m), "Logo");  // the HTML rendered as text
  ASSERT_EQ(m.attachments().size(), 1u);
  EXPECT_EQ(last_header(m.attachment(0)->object, "content-id"), "<Logo@Example>");
  EXPECT_EQ(part_mime_type(*m.attachment(0)), "image/png");
  EXPECT_EQ(part_bytes(*m.attachment(0)).substr(1, 3), "PNG");
}

TEST(MimeWalk, EveryLeafBesidesTheShownBodyIsListed) {
  ParsedMessage m = parse("mixed-inline.eml");
  EXPECT_EQ(first_text_body(m), "Body text");
  EXPECT_FALSE(first_html_body(m).has_value());  // the first HTML body is the text part
  EXPECT_EQ(attachment_names(m), (std::vector<std::string>{"photo.png", "-", "-"}));
  EXPECT_EQ(m.attachment(1)->kind, PartKind::other_inline);
  EXPECT_EQ(part_text(*m.attachment(2)), "Second text part");
}

TEST(MimeWalk, EncodedNamesAreDecoded) {
  ParsedMessage m = parse("names.eml");
  EXPECT_EQ(attachment_names(m), (std::vector<std::string>{"Résumé.pdf", "日本語.txt"}));
  EXPECT_EQ(part_bytes(*m.attachment(1)), "hello");
}

TEST(MimeWalk, AttachedMessageIsOneAttachment) {
  ParsedMessage m = parse("attached-message.eml");
  ASSERT_EQ(m.attachments().size(), 1u);
  EXPECT_EQ(m.attachment(0)->kind, PartKind::message);
  std::string raw = part_bytes(*m.attachment(0));
  EXPECT_NE(raw.find("Subject: Inner"), std::string::npos);
  EXPECT_NE(raw.find("Inner body"), std::string::npos);
}

TEST(MimeWalk, CharsetsBecomeUtf8AndAttachmentsKeepTheirBytes) {
  ParsedMessage m = parse("charsets.eml");
  EXPECT_EQ(first_text_body(m), "Café “cité” €");
  ASSERT_EQ(m.attachments().size(), 3u);
  EXPECT_EQ(part_text(*m.attachment(0)), "Là ’s");
  EXPECT_EQ(part_text(*m.attachment(1)), "日本語");
  EXPECT_EQ(part_text(*m.attachment(2)), "a;é");
  // The saved file holds the bytes as sent, not a re-encoding.
  EXPECT_EQ(part_bytes(*m.attachment(2)), "a;\xe9");
}

TEST(MimeWalk, BrokenMimeStillGivesItsText) {
  ParsedMessage m = parse("broken.eml");
  std::string everything;
  if (auto t = first_text_body(m)) everything += *t;
  for (std::size_t i = 0; i < m.attachments().size(); ++i) everything += part_bytes(*m.attachment(i));
  EXPECT_NE(everything.find("lost boundary"), std::string::npos);
}

TEST(MimeWalk, EmptyInputIsRejected) { EXPECT_FALSE(mime_message_parse("").has_value()); }

TEST(MimeWalk, NestingAndPartCountAreBounded) {
  std::string raw = "From: a@example.org\r\nMIME-Version: 1.0\r\n";
  for (int i = 0; i < 200; ++i) {
    raw += "Content-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\r\n\r\n--b" + std::to_string(i) + "\r\n";
  }
  raw += "Content-Type: text/plain\r\n\r\ndeep\r\n";
  auto deep = mime_message_parse(raw, MimeLimits{8, 1000});
  ASSERT_TRUE(deep.has_value());
  for (const MimePart& p : deep->parts()) EXPECT_LE(p.depth, 8u);

  std::string wide = "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=w\r\n\r\n";
  for (int i = 0; i < 50; ++i) wide += "--w\r\nContent-Type: application/x-a\r\n\r\nx\r\n";
  wide += "--w--\r\n";
  auto many = mime_message_parse(wide, MimeLimits{8, 10});
  ASSERT_TRUE(many.has_value());
  EXPECT_EQ(many->parts().size(), 10u);
}

TEST(CharsetDecode, LabelsAndFallbacks) {
  EXPECT_EQ(text_to_utf8("caf\xc3\xa9", std::nullopt), "café");
  EXPECT_EQ(text_to_utf8("caf\xe9", std::nullopt), "café");
  EXPECT_EQ(text_to_utf8("caf\xe9", std::string_view("x-unknown-label")), "café");
  EXPECT_EQ(text_to_utf8("\x93q\x94", std::string_view("ISO-8859-1")), "“q”");
  EXPECT_EQ(text_to_utf8("caf\xc3\xa9", std::string_view("us-ascii")), "café");
  EXPECT_EQ(text_to_utf8("a\xff"
                         "b",
                         std::string_view("utf-8")),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(text_to_utf8("\x93\xfa\x96\x7b", std::string_view("shift_jis")), "日本");
}

}  // namespace
}  // namespace mervok::mime
