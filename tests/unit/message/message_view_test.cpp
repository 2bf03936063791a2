#include "engine/message/message_view.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "util/base64.hpp"
#include "util/json_write.hpp"

namespace mervok::message {
namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::string(MERVOK_MIME_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

MessageView view(std::string_view raw, html::RemoteImages remote = html::RemoteImages::block) {
  auto built = message_view_build(raw, 7, true, false, remote);
  EXPECT_TRUE(built.has_value());
  return *std::move(built);
}

std::string image_part(std::string_view cid, std::size_t bytes, std::string_view name = {}) {
  std::string body(bytes, 'x');
  std::string part = "--r\r\nContent-Type: image/GIF\r\nContent-Transfer-Encoding: base64\r\nContent-ID: <";
  part += cid;
  part += ">\r\n";
  if (!name.empty()) part += "Content-Disposition: inline; filename=\"" + std::string(name) + "\"\r\n";
  part += "\r\n" + base64_encode(body) + "\r\n";
  return part;
}

TEST(MessageView, DetailKeysInOrderAndPage) {
  MessageView v = view(fixture("alternative.eml"));
  std::string json = json_write_compact(message_detail_to_json(v.detail));
  const char* keys[] = {"\"uid\"",
                        "\"subject\"",
                        "\"fromName\"",
                        "\"fromAddress\"",
                        "\"to\"",
                        "\"cc\"",
                        "\"date\"",
                        "\"seen\"",
                        "\"flagged\"",
                        "\"html\"",
                        "\"text\"",
                        "\"attachments\"",
                        "\"blockedRemoteImages\"",
                        "\"remoteImagesLoaded\"",
                        "\"preview\"",
                        "\"messageId\"",
                        "\"references\"",
                        "\"replyTo\""};
  std::size_t at = 0;
  for (const char* key : keys) {
    std::size_t found = json.find(key, at);
    ASSERT_NE(found, std::string::npos) << key;
    at = found;
  }
  ASSERT_TRUE(v.detail.html.has_value());
  EXPECT_EQ(v.detail.html->rfind(
                "<!doctype html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" "
                "content=\"default-src 'none'; img-src data:; style-src 'unsafe-inline'; font-src data:\">"
                "<meta name=\"referrer\" content=\"no-referrer\"><style>html{background:#fff;color:#17231b}",
                0),
            0u);
  EXPECT_NE(v.detail.html->find("<body><p>Bonjour <b>"), std::string::npos);
  EXPECT_EQ(v.detail.html->substr(v.detail.html->size() - 14), "</body></html>");
  EXPECT_EQ(v.detail.text, "Bonjour à tous");
  EXPECT_EQ(v.detail.from_name, "Alice");
  EXPECT_EQ(v.detail.from_address, "alice@example.org");
  EXPECT_EQ(v.detail.to, std::vector<std::string>{"bob@example.org"});
  EXPECT_EQ(v.detail.subject, "Alternative");
  EXPECT_EQ(v.detail.uid, 7u);
  EXPECT_TRUE(v.detail.seen);
}

TEST(MessageView, TextOnlyMessageHasNoPage) {
  MessageView v = view(
      "From: a@example.org\r\nSubject:  Hi  \r\nDate: Tue, 1 Jul 2025 10:00:00 +0200\r\n"
      "Message-ID: <id1@x>\r\nReferences: <r1@x> <r2@x>\r\nReply-To: \"R\" <r@x.org>\r\n\r\nplain body\r\n",
      html::RemoteImages::placeholder);
  EXPECT_FALSE(v.detail.html.has_value());
  EXPECT_EQ(v.detail.text, "plain body\r\n");
  EXPECT_EQ(v.detail.blocked_remote_images, 0u);
  EXPECT_EQ(v.detail.subject, "Hi");
  EXPECT_EQ(v.detail.date, "2025-07-01T10:00:00+02:00");
  EXPECT_EQ(v.detail.message_id, "<id1@x>");
  EXPECT_EQ(v.detail.references, (std::vector<std::string>{"<r1@x>", "<r2@x>"}));
  EXPECT_EQ(v.detail.reply_to, std::vector<std::string>{"R <r@x.org>"});
  EXPECT_EQ(v.detail.preview, "plain body");
  EXPECT_EQ(v.detail.from_name, "a@example.org");
}

TEST(MessageView, HtmlOnlyPreviewComesFromItsText) {
  MessageView v = view("From: a@example.org\r\nContent-Type: text/html\r\n\r\n<p>Hello <b>there</b></p>");
  ASSERT_TRUE(v.detail.html.has_value());
  EXPECT_EQ(v.detail.text, "Hello there");
  EXPECT_EQ(v.detail.preview, "Hello there");
}

TEST(MessageView, CidBudgetSkipsWhatNoLongerFits) {
  const std::size_t mib = 1024 * 1024;
  std::string raw =
      "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
      "--r\r\nContent-Type: text/html\r\n\r\n<img src=\"cid:one\"><img src=\" CID:<TWO> \"><img src=\"cid:three\">\r\n";
  raw += image_part("One", 6 * mib) + image_part("two", 6 * mib) + image_part("three", 3 * mib) + "--r--\r\n";
  MessageView v = view(raw);
  ASSERT_EQ(v.detail.attachments.size(), 1u);
  EXPECT_EQ(v.detail.attachments[0].index, 1u);
  EXPECT_EQ(v.detail.attachments[0].name, "piece-jointe-2");
  EXPECT_EQ(v.detail.attachments[0].mime_type, "image/gif");
  EXPECT_EQ(v.detail.attachments[0].size, 6 * mib);
  const std::string& page = *v.detail.html;
  EXPECT_EQ(page.find("<img src=\"data:image/gif;base64,"), page.find("<img"));
  // The second image was over the remaining budget: its src went, nothing was counted.
  EXPECT_NE(page.find("<img><img src=\"data:image/gif;base64,"), std::string::npos);
  EXPECT_EQ(v.detail.blocked_remote_images, 0u);
}

TEST(MessageView, NamedInlineImageStaysListedUnnamedGoes) {
  std::string raw =
      "From: a@example.org\r\nMIME-Version: 1.0\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
      "--r\r\nContent-Type: text/html\r\n\r\n<img src=\"cid:a\"><img src=\"cid:b\">\r\n";
  raw += image_part("a", 10) + image_part("b", 10, "logo.gif") + "--r--\r\n";
  MessageView v = view(raw);
  ASSERT_EQ(v.detail.attachments.size(), 1u);
  EXPECT_EQ(v.detail.attachments[0].name, "logo.gif");
  EXPECT_EQ(v.detail.attachments[0].index, 1u);
}

TEST(MessageView, RemoteImagesGetPlaceholders) {
  MessageView v =
      view("Content-Type: text/html\r\n\r\n<img src=\"https://e.example/a.png\"><img src=\"http://x.org/b\">",
           html::RemoteImages::placeholder);
  EXPECT_EQ(v.remote_addresses, (std::vector<std::string>{"https://e.example/a.png", "http://x.org/b"}));
  EXPECT_EQ(v.detail.blocked_remote_images, 2u);
  EXPECT_NE(v.detail.html->find("\"cid:mervok-remote-1\""), std::string::npos);
}

TEST(MessageView, RejectedMessageIsAProtocolError) {
  auto built = message_view_build("", 1, false, false, html::RemoteImages::block);
  ASSERT_FALSE(built.has_value());
  EXPECT_EQ(built.error().code, code::protocol);
  EXPECT_EQ(built.error().message, "Réponse inattendue du serveur IMAP.");
}

TEST(PreviewText, CutsAndFolds) {
  EXPECT_EQ(preview_text(std::string(200, 'a')), std::string(177, 'a') + "...");
  EXPECT_EQ(preview_text(std::string(180, 'a')), std::string(180, 'a'));
  std::string words = "w";
  for (int i = 1; i < 50; ++i) words += (i % 2 ? "\n" : "\t") + std::string("w");
  std::string expected = "w";
  for (int i = 1; i < 50; ++i) expected += " w";
  EXPECT_EQ(preview_text(words), expected);
  // 59 three-byte characters are 177 bytes; the 60th would cross the cut.
  std::string cjk;
  for (int i = 0; i < 70; ++i) cjk += "日";
  std::string cut;
  for (int i = 0; i < 59; ++i) cut += "日";
  EXPECT_EQ(preview_text(cjk), cut + "...");
  EXPECT_EQ(preview_text("a\u00A0\u3000b"), "a b");
}

}  // namespace
}  // namespace mervok::message
