// The header rules: keywords, dates, addresses, message ids, the header split and the
// attachment name, each as a table of cases.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/mime/addresses.hpp"
#include "engine/mime/attachment_name.hpp"
#include "engine/mime/dates.hpp"
#include "engine/mime/header_split.hpp"
#include "engine/mime/header_summary.hpp"
#include "engine/mime/keywords.hpp"
#include "engine/mime/message_ids.hpp"

namespace mervok::mime {
namespace {

TEST(UserKeywordCheck, AcceptsOnlyShowableKeywords) {
  struct Case {
    std::string keyword;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"Work", true},
      {"$label1", true},
      {"$junk", false},
      {"NONJUNK", false},
      {"$Important", false},
      {"$recent", false},
      {"\\Seen", false},
      {"\\SEEN", false},
      {"with space", false},
      {"pa(ren", false},
      {"brack]et", false},
      {"per%cent", false},
      {"", false},
      {std::string(64, 'k'), true},
      {std::string(65, 'k'), false},
      {"caf\xc3\xa9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(user_keyword_check(c.keyword), c.expected) << c.keyword;
  EXPECT_TRUE(is_important_keyword("$important"));
  EXPECT_FALSE(is_important_keyword("$Importants"));
}

TEST(InternalDate, KeepsItsOffsetAndReadsEnglishMonths) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"17-Jul-1996 02:44:25 -0700", "1996-07-17T02:44:25-07:00"},
      {" 5-Apr-2024 10:00:00 +0000", "2024-04-05T10:00:00+00:00"},
      {"5-Apr-2024 10:00:00 +0530", "2024-04-05T10:00:00+05:30"},
      {"29-Feb-2024 23:59:59 +2359", "2024-02-29T23:59:59+23:59"},
      {"29-Feb-2023 10:00:00 +0000", std::nullopt},
      {"05-avr.-2024 10:00:00 +0000", std::nullopt},
      {"05-apr-2024 10:00:00 +0000", std::nullopt},
      {"05-Apr-2024 10:00:00 +2400", std::nullopt},
      {"05-Apr-2024 10:00:00 +0060", std::nullopt},
      {"05-Apr-2024 24:00:00 +0000", std::nullopt},
      {"05-Apr-2024 10:00:00 +0000 trailing", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(internal_date_text(c.text), c.expected) << c.text;
}

TEST(HeaderDate, KeepsTheSendersOffsetAndWritesZeroAsZ) {
  EXPECT_EQ(header_date_text(" Wed, 01 May 2024 10:00:00 +0200"), "2024-05-01T10:00:00+02:00");
  EXPECT_EQ(header_date_text(" Wed, 01 May 2024 09:30:00 +0000"), "2024-05-01T09:30:00Z");
  EXPECT_EQ(header_date_text(" Tue, 30 Apr 2024 22:15:07 -0430"), "2024-04-30T22:15:07-04:30");
  EXPECT_EQ(header_date_text(" not a date at all"), std::nullopt);
}

TEST(Addresses, SenderAndRecipientTexts) {
  auto from = address_list_parse(" \"   \" <solo@example.org>");
  EXPECT_EQ(from_address_first(from.get()), (SenderTexts{"solo@example.org", "solo@example.org"}));
  auto named = address_list_parse(" =?UTF-8?Q?Ren=C3=A9e?= <renee@example.org>, other@example.org");
  EXPECT_EQ(from_address_first(named.get()), (SenderTexts{"Renée", "renee@example.org"}));
  auto group = address_list_parse(" Team: a@example.org, \"Bé\" <b@example.org>;, c@example.org");
  EXPECT_EQ(address_list_texts(group.get()),
            (std::vector<std::string>{"a@example.org", "Bé <b@example.org>", "c@example.org"}));
  auto empty_group = address_list_parse(" undisclosed-recipients:;");
  EXPECT_TRUE(address_list_texts(empty_group.get()).empty());
  EXPECT_EQ(from_address_first(empty_group.get()), SenderTexts{});
  auto first_in_group = address_list_parse(" Nobody:;, Staff: boss@example.org;");
  EXPECT_EQ(from_address_first(first_in_group.get()).address, "boss@example.org");
  EXPECT_EQ(from_address_first(nullptr), SenderTexts{});
}

TEST(MessageIds, CollectFiltersAndBounds) {
  const std::string long_id(300, 'x');
  EXPECT_EQ(message_ids_collect(" <one@a> <two@b> <" + long_id + "@c>"), (std::vector<std::string>{"one@a", "two@b"}));
  EXPECT_EQ(message_ids_collect(" <one@a> <one@a> <two@b>"), (std::vector<std::string>{"one@a", "two@b"}));
  std::string many;
  for (int i = 0; i < 60; ++i) many += " <id" + std::to_string(i) + "@x>";
  const auto kept = message_ids_collect(many);
  ASSERT_EQ(kept.size(), 50U);
  EXPECT_EQ(kept.front(), "id0@x");
  EXPECT_EQ(kept.back(), "id49@x");
  EXPECT_EQ(message_id_value(" <first@a> <last@b>"), "last@b");
  EXPECT_EQ(message_id_value(" <only@a>"), "only@a");
  EXPECT_EQ(message_id_value(" "), std::nullopt);
}

TEST(HeaderSplit, LastOccurrenceWinsAndFoldsJoin) {
  const std::string section =
      "Subject: first\r\n"
      "X-Other: ignored\r\n"
      "subject: second\r\n"
      "  continued\r\n"
      "not a header line\r\n"
      "  its continuation\r\n"
      "To: a@example.org\r\n"
      "\r\n"
      "From: after-the-blank@example.org\r\n";
  const SummaryHeaders headers = split_summary_headers(section);
  EXPECT_EQ(headers.subject, " second  continued");
  EXPECT_EQ(headers.to, " a@example.org");
  EXPECT_EQ(headers.from, std::nullopt);
  EXPECT_EQ(split_summary_headers("Cc: x@y\nDate: d\n").cc, " x@y");
}

TEST(HeaderSummary, ReadsTheNineHeaders) {
  const std::string section =
      "From: =?ISO-8859-1?Q?Andr=E9?= <andre@example.org>\r\n"
      "To: Team: a@example.org, b@example.org;\r\n"
      "Cc: c@example.org\r\n"
      "Subject:  =?UTF-8?B?w6l0w6k=?= report  \r\n"
      "Date: Wed, 01 May 2024 09:30:00 +0000\r\n"
      "Content-Type: text/plain\r\n"
      "Content-Type: Multipart/MIXED; boundary=x\r\n"
      "Message-ID: <m1@example.org>\r\n"
      "In-Reply-To: <p1@example.org> <p2@example.org>\r\n"
      "References: <r1@example.org>\r\n <r2@example.org>\r\n"
      "\r\n";
  const HeaderSummary summary = header_summary_read(section);
  EXPECT_EQ(summary.subject, "été report");
  EXPECT_EQ(summary.from_name, "André");
  EXPECT_EQ(summary.from_address, "andre@example.org");
  EXPECT_EQ(summary.to, (std::vector<std::string>{"a@example.org", "b@example.org"}));
  EXPECT_EQ(summary.cc, (std::vector<std::string>{"c@example.org"}));
  EXPECT_EQ(summary.date, "2024-05-01T09:30:00Z");
  EXPECT_TRUE(summary.has_attachments);
  EXPECT_EQ(summary.message_id, "m1@example.org");
  EXPECT_EQ(summary.in_reply_to, "p2@example.org");
  EXPECT_EQ(summary.references, (std::vector<std::string>{"r1@example.org", "r2@example.org"}));

  EXPECT_EQ(header_summary_read(""), HeaderSummary{});
  EXPECT_EQ(header_summary_read("Subject: caf\xe9\r\n").subject, "café");
}

TEST(AttachmentName, FilenameBeforeName) {
  gmime_ready();
  GObjectPtr<GMimePart> both(g_mime_part_new_with_type("application", "pdf"));
  g_mime_object_set_header(GMIME_OBJECT(both.get()), "Content-Type", "application/pdf; name=\"type.pdf\"", nullptr);
  g_mime_object_set_header(GMIME_OBJECT(both.get()), "Content-Disposition", "attachment; filename=\"disp.pdf\"",
                           nullptr);
  EXPECT_EQ(attachment_name_get(GMIME_OBJECT(both.get())), "disp.pdf");

  GObjectPtr<GMimePart> type_only(g_mime_part_new_with_type("application", "pdf"));
  g_mime_object_set_header(GMIME_OBJECT(type_only.get()), "Content-Type", "application/pdf; name=\"type.pdf\"",
                           nullptr);
  EXPECT_EQ(attachment_name_get(GMIME_OBJECT(type_only.get())), "type.pdf");

  GObjectPtr<GMimePart> neither(g_mime_part_new_with_type("text", "plain"));
  EXPECT_EQ(attachment_name_get(GMIME_OBJECT(neither.get())), std::nullopt);
  EXPECT_EQ(attachment_name_get(nullptr), std::nullopt);
}

}  // namespace
}  // namespace mervok::mime
