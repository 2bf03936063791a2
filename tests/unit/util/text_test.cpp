#include "util/text.hpp"

#include <gtest/gtest.h>

namespace mervok {
namespace {

TEST(Utf8, ValidityLengthAndPrefix) {
  struct Case {
    std::string text;
    bool valid;
    std::size_t length;
  };
  const Case cases[] = {
      {"", true, 0},
      {"abc", true, 3},
      {"é😀x", true, 3},
      {"\xff", false, 1},
      {"a\xc3", false, 2},             // cut short
      {"\xc0\xaf", false, 2},          // overlong
      {"\xed\xa0\x80", false, 3},      // surrogate
      {"\xf4\x90\x80\x80", false, 4},  // beyond U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_is_valid(c.text), c.valid) << c.text;
    EXPECT_EQ(utf8_length(c.text), c.length) << c.text;
    EXPECT_EQ(utf8_is_valid(utf8_make_valid(c.text)), true);
  }
  EXPECT_EQ(utf8_make_valid("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(utf8_prefix("é😀x", 0), "");
  EXPECT_EQ(utf8_prefix("é😀x", 2), "é😀");
  EXPECT_EQ(utf8_prefix("é😀x", 9), "é😀x");
}

TEST(Text, AsciiCaseIgnoresOnlyAsciiLetters) {
  EXPECT_TRUE(ascii_iequals("Multipart", "MULTIPART"));
  EXPECT_TRUE(ascii_iequals("", ""));
  EXPECT_FALSE(ascii_iequals("INBOX", "INBOX "));
  EXPECT_FALSE(ascii_iequals("[@", "{`"));  // they differ from each other by the case bit only
  EXPECT_EQ(ascii_upper("begin:vCard é"), "BEGIN:VCARD é");
}

TEST(Text, TrimsUnicodeWhiteSpace) {
  EXPECT_EQ(trim_white_space("  \t\r\n imap.example.org \n"), "imap.example.org");
  EXPECT_EQ(trim_white_space("\u00a0\u2003Zoé\u3000\u2028"), "Zoé");
  EXPECT_EQ(trim_white_space("a b"), "a b");
  EXPECT_EQ(trim_white_space(" \u00a0 "), "");
  EXPECT_EQ(trim_white_space(""), "");
  // A zero-width space is not white space.
  EXPECT_EQ(trim_white_space("\u200bx"), "\u200bx");
}

TEST(Text, PrintableExcerptDropsControlsAndCountsKeptCharacters) {
  struct Case {
    std::string source;
    std::size_t limit;
    std::string want;
  };
  const Case cases[] = {
      {"ligne 1\nligne 2\ttab\r", 800, "ligne 1ligne 2tab"},
      {"é😀\x7f\u0085\u009f\u00a0", 800, "é😀\u00a0"},
      {"abcdef", 3, "abc"},
      {"\n\n\nabc", 2, "ab"},
      {"abc", 0, ""},
      {"a\xffz", 800, "a\xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable_excerpt(c.source, c.limit), c.want) << c.source;
    EXPECT_EQ(printable_excerpt(printable_excerpt(c.source, c.limit), c.limit), c.want);
  }
  std::string out = "keep:";
  push_printable_excerpt(out, "x\ny", 10);
  EXPECT_EQ(out, "keep:xy");

  std::string long_text(1000, 'a');
  EXPECT_EQ(printable_excerpt(long_text, 800), std::string(800, 'a'));
  std::string mixed;
  for (int i = 0; i < 700; ++i) mixed += 'b';
  for (int i = 0; i < 200; ++i) mixed.insert(static_cast<std::size_t>(i) * 3, "\x01");
  EXPECT_EQ(printable_excerpt(mixed, 800), std::string(700, 'b'));
}

TEST(Text, CaseMappingIgnoresTheLocale) {
  EXPECT_EQ(to_lower("ÉCOLE Inbox"), "école inbox");
  EXPECT_EQ(to_lower("I"), "i");  // never the Turkish dotless i
  EXPECT_EQ(to_lower("Jean DUPONT-42"), "jean dupont-42");
  EXPECT_EQ(case_fold("Straße"), case_fold("STRASSE"));
  EXPECT_EQ(case_fold("ΣΊΣΥΦΟΣ"), case_fold("σίσυφος"));
  EXPECT_EQ(to_lower("a\xff"), "a\xEF\xBF\xBD");
  EXPECT_EQ(to_lower(""), "");
}

}  // namespace
}  // namespace mervok
