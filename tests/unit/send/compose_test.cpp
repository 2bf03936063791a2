// Composition: the bytes written, read back by the MIME parser.
#include "engine/send/compose.hpp"

#include <gtest/gtest.h>

#include "engine/mime/part_content.hpp"
#include "engine/mime/part_tree.hpp"

namespace mervok::send {
namespace {

// One message with the awkward parts together: accents in the name, subject, text and file name, a
// line that starts with a dot, message ids in uneven form, and a bad attachment type. Tests copy
// it and change only what they are about.
CompositionInput sample() {
  CompositionInput in;
  in.display_name = "Frédérique Dupré";
  in.sender = "moi@Example.ORG";
  in.to = {"a@example.org"};
  in.cc = {"b@example.org", "A@example.org"};
  in.bcc = {"cache@example.org"};
  in.envelope = {"a@example.org", "b@example.org", "cache@example.org"};
  in.subject = "Réunion de l’équipe";
  in.text = "Bonjour,\r\n.point\r\nà bientôt";
  in.in_reply_to = "  <orig@example.org> ";
  in.references = {"<r1@example.org>", "<>", "r2@example.org"};
  std::string binary;
  // All 256 byte values, with NUL, CR, LF and the high half among them, so an attachment that is
  // not encoded properly cannot come back equal.
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  in.attachments = {{"résumé été.pdf", "application/pdf", binary}, {"x", "bad type", "abc"}};
  return in;
}

// Collects names up to the blank line that ends the headers. A line starting with a space or tab
// continues the one before and gives no name. Each header line has to end in CRLF.
std::vector<std::string> header_names(std::string_view bytes) {
  std::vector<std::string> names;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find("\r\n", at);
    if (end == at) break;
    const std::string_view line = bytes.substr(at, end - at);
    if (line[0] != ' ' && line[0] != '\t') names.emplace_back(line.substr(0, line.find(':')));
    at = end + 2;
  }
  return names;
}

TEST(Compose, HeadersInOrderLinesCrlfSevenBitAndShort) {
  auto prepared = compose_message(sample());
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  const std::string& bytes = prepared->bytes;
  EXPECT_EQ(header_names(bytes),
            (std::vector<std::string>{"From", "Subject", "Message-ID", "User-Agent", "To", "Cc", "In-Reply-To",
                                      "References", "Date", "MIME-Version", "Content-Type"}));
  // Each line feed must follow a carriage return, and the last line must be ended too. The length
  // counts both: "ab" with its CRLF is 4. So 1000 allows 998 characters of text, the limit of the
  // mail format. The check that end is past at keeps the next lookup from reading before the line.
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t end = bytes.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    ASSERT_GT(end, at);
    EXPECT_EQ(bytes[end - 1], '\r');
    EXPECT_LE(end - at + 1, 1000u);
    at = end + 1;
  }
  // The cast matters where char is signed: a byte of 0x80 or more would be negative there and pass
  // the comparison.
  for (const char c : bytes) ASSERT_LT(static_cast<unsigned char>(c), 0x80);
  EXPECT_EQ(bytes.find("Bcc"), std::string::npos);
  // The hidden recipients come back apart from the message, so the bytes that are sent do not
  // reveal them.
  EXPECT_EQ(prepared->bcc_line, "Bcc: cache@example.org\r\n");
  EXPECT_TRUE(prepared->message_id.ends_with("@example.org>"));
  EXPECT_NE(bytes.find("Message-ID: " + prepared->message_id), std::string::npos);
  EXPECT_NE(bytes.find("In-Reply-To: <orig@example.org>\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("References: <r1@example.org> <r2@example.org>\r\n"), std::string::npos);
  EXPECT_NE(bytes.find("User-Agent: Mervok\r\n"), std::string::npos);

  auto parsed = mime::mime_message_parse(bytes);
  ASSERT_TRUE(parsed.has_value());
  ASSERT_EQ(parsed->attachments().size(), 2u);
  EXPECT_EQ(mime::part_bytes(*parsed->attachment(0)), sample().attachments[0].bytes);
  // "bad type" has no slash and is no valid type, so the part falls back to the generic binary
  // one.
  EXPECT_EQ(mime::part_mime_type(*parsed->attachment(1)), "application/octet-stream");
  const char* subject = g_mime_message_get_subject(parsed->message());
  ASSERT_NE(subject, nullptr);
  EXPECT_EQ(std::string(subject), "Réunion de l’équipe");
  auto text = mime::first_text_body(*parsed);
  ASSERT_TRUE(text);
  // The line ".point" comes back with a single dot: doubling it belongs to the SMTP write, not to
  // composition.
  EXPECT_EQ(*text, "Bonjour,\r\n.point\r\nà bientôt");
}

TEST(Compose, SignatureImageIsVerified) {
  CompositionInput in = sample();
  in.attachments.clear();
  // The signature goes between the writer's own text and the quotation, whose start is found by
  // the line "Le … a écrit :". The markup in the quoted line must arrive escaped, as text.
  in.text = "Merci.\nLe 3 mars, Paul a écrit :\n> <b>x</b>";
  in.signature = SignatureImage{"image/png", std::string("\x89PNG\r\n\x1a\nabc", 11), 120, 40};
  auto prepared = compose_message(in);
  ASSERT_TRUE(prepared.has_value()) << prepared.error().message;
  auto parsed = mime::mime_message_parse(prepared->bytes);
  ASSERT_TRUE(parsed.has_value());
  // The attachments were cleared, so the one found is the signature image, which the HTML refers
  // to by its cid.
  ASSERT_EQ(parsed->attachments().size(), 1u);
  auto html = mime::first_html_body(*parsed);
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("Merci.<br><img src=\"cid:signature@fr.mervok.desktop\" alt=\"Signature\" width=\"120\" "
                       "height=\"40\" style=\"display:block;width:120px;height:40px;max-width:100%;border:0\"></div>"
                       "Le 3 mars, Paul a écrit :<br>&gt; &lt;b&gt;x&lt;/b&gt;</body></html>"),
            std::string::npos)
      << *html;
}

TEST(Compose, MessageIdsWithBreaksOrSpacesAreDropped) {
  // Blanks and brackets are stripped from both ends, doubled ones too. An id with a break or space
  // inside gives nothing at all, rather than being cut at that point, where the remains would look
  // like a valid id.
  EXPECT_EQ(normalise_message_id(" <<a@b>> "), "a@b");
  EXPECT_EQ(normalise_message_id("<>"), "");
  EXPECT_EQ(normalise_message_id("<a@b>\r\nBcc: x@y.org"), "");
  EXPECT_EQ(normalise_message_id("<a b@c>"), "");
  CompositionInput in = sample();
  in.in_reply_to = "<a@b>\r\nBcc: victim@example.org";
  in.references = {"<x@y>\nX-Injected: 1"};
  // A bad id costs only its own header: the message is still written, without In-Reply-To and
  // without the injected lines.
  auto prepared = compose_message(in);
  ASSERT_TRUE(prepared.has_value());
  EXPECT_EQ(prepared->bytes.find("victim"), std::string::npos);
  EXPECT_EQ(prepared->bytes.find("In-Reply-To"), std::string::npos);
  EXPECT_EQ(prepared->bytes.find("X-Injected"), std::string::npos);

  CompositionInput broken = sample();
  broken.subject = "a\r\nBcc: victim@example.org";  // the pipeline cleans it; the writer refuses it anyway
  auto refused = compose_message(broken);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, code::protocol);
}

TEST(Compose, AddressesKeepTheirFormOrAreRefused) {
  // The part before the @ has no ASCII form, so the address is written in raw UTF-8, an exception
  // to the seven-bit rule. The smtputf8 flag tells the sender that the server must support it.
  CompositionInput local = sample();
  local.to = {"jérôme@example.org"};
  local.envelope = {"jérôme@example.org"};
  auto kept = compose_message(local);
  ASSERT_TRUE(kept.has_value()) << kept.error().message;
  EXPECT_NE(kept->bytes.find("\r\nTo: jérôme@example.org\r\n"), std::string::npos);
  EXPECT_TRUE(kept->smtputf8);

  // A domain does have an ASCII form, so the refusal offers the address rewritten with it, ready
  // to copy, and leaves the part before the @ as it was.
  const std::string refusal =
      "Le domaine de l’adresse « jerome@exémple.org » contient des caractères accentués : écrivez-la sous la forme "
      "« jerome@xn--exmple-cva.org ». Aucun envoi n’a été effectué.";
  struct Case {
    const char* where;
    void (*place)(CompositionInput&);
  };
  const Case cases[] = {
      {"to", [](CompositionInput& in) { in.to.push_back("jerome@exémple.org"); }},
      {"cc", [](CompositionInput& in) { in.cc.push_back("jerome@exémple.org"); }},
      {"sender", [](CompositionInput& in) { in.sender = "jerome@exémple.org"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // Each case starts from a fresh sample, so the refusal can only come from the field it
    // changed.
    CompositionInput in = sample();
    c.place(in);
    auto refused = compose_message(in);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), error_new(code::invalid_address, refusal));
  }
}

TEST(Compose, HtmlEscapeAndTheQuotationHeader) {
  // CRLF, a lone CR and a lone LF each become exactly one <br>.
  EXPECT_EQ(html_escape_text("a&b<c>\"d'\r\ne\rf\n"), "a&amp;b&lt;c&gt;&quot;d&#39;<br>e<br>f<br>");
  // The quotation header is the very first line here, so the image comes before all of the text.
  const std::string body = signature_html_body("Le a écrit :\nq", 1, 1);
  EXPECT_NE(body.find("border:0\"></div>Le a écrit :<br>q"), std::string::npos) << body;
  // "Le " without "a écrit :" is not a quotation header, so the image goes after the whole text.
  const std::string none = signature_html_body("Le \nx", 1, 1);
  EXPECT_NE(none.find("Le <br>x<img"), std::string::npos) << none;
}

}  // namespace
}  // namespace mervok::send
