#include "engine/dav/content_lines.hpp"

#include <gtest/gtest.h>

#include "engine/dav/dav_write.hpp"
#include "util/text.hpp"

namespace mervok::dav {
namespace {

using Lines = std::vector<std::string_view>;

TEST(ContentLines, Unfolds) {
  struct Case {
    std::string_view text;
    std::string_view unfolded;
    bool folded;  // some line continues the one before
  };
  const Case cases[] = {
      {"SUMMARY:Réunion\r\n d’équipe\r\n", "SUMMARY:Réuniond’équipe", true},
      {"SUMMARY:Réunion\r\n\td’équipe\r\n", "SUMMARY:Réuniond’équipe", true},
      {"DESCRIPTION:mot\r\n  suivant", "DESCRIPTION:mot suivant", true},
      {" A:1\r\nB:2", "A:1\nB:2", true},
      {"A:1\r\n\r\n B:2\r\n", "A:1\nB:2", true},
      {"A:1\rB:2", "A:1\nB:2", false},
      {"A:1\nB:2\n", "A:1\nB:2", false},
      {"\r\n\r\nA:1\r\n\r\nB:2\r\n", "A:1\n\nB:2", false},
      {"A:1\r\n\r\n\r\n", "A:1\n\n", false},
      {"A:1 \r\n", "A:1 ", false},
      {"", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(unfold_lines(c.text), c.unfolded);
    std::string unfolded;
    EXPECT_EQ(unfolded_content_lines(c.text, unfolded), content_lines(c.unfolded));
    EXPECT_EQ(unfolded, c.unfolded);

    // The same lines in place: views into the text itself unless a line is folded.
    std::string scratch = "left over";
    Lines lines{"left over"};
    EXPECT_EQ(content_lines_in_place(c.text, scratch, lines), c.folded);
    EXPECT_EQ(lines, content_lines(c.unfolded));
    const std::string_view owner = c.folded ? std::string_view(scratch) : c.text;
    for (std::string_view line : lines) {
      if (line.empty()) continue;
      EXPECT_TRUE(line.data() >= owner.data() && line.data() + line.size() <= owner.data() + owner.size()) << line;
    }
  }
  EXPECT_EQ(content_lines("A:1\n\nB:2"), (Lines{"A:1", "", "B:2"}));
  EXPECT_EQ(content_lines("A:1\n"), (Lines{"A:1"}));
}

TEST(ContentLines, NamesAndValuesSplitAtTheFirstColonOutsideQuotes) {
  struct Case {
    std::string_view line;
    std::string_view name;
    std::optional<std::string> value;  // property_value for that name
  };
  const Case cases[] = {
      {"item1.EMAIL;TYPE=WORK:x", "EMAIL", "x"},
      {"DTSTART;TZID=Europe/Paris:20250301T090000", "DTSTART", "20250301T090000"},
      {"no colon here", "", std::nullopt},
      {"SUMMARY: Réunion ", "SUMMARY", " Réunion "},
      // A colon inside a quoted parameter is not the separator.
      {"DESCRIPTION;ALTREP=\"http://example.org/a\":Le texte", "DESCRIPTION", "Le texte"},
      {"ATTENDEE;CN=\"A: B\":mailto:a@example.org", "ATTENDEE", "mailto:a@example.org"},
      {"X;P=\"never closed:value", "", std::nullopt},
      {"SUMMARY:a\\, b\\; c\\nd", "SUMMARY", "a, b; c\nd"},
      // The name ends at the first ";", quoted or not, after its last "." (group prefixes).
      {"a.b.C:v", "C", "v"},
      {"N;X=a.b:v", "N", "v"},
      {"A.b\"c\":x.y", "b\"c\"", "x.y"},
      {"A\"b\":x.y", "A\"b\"", "x.y"},
      {"item1.X\"a;b.c\":v", "X\"a", "v"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(property_name(c.line), c.name);
    if (!c.name.empty()) {
      EXPECT_EQ(property_value(c.line, ascii_upper(c.name)), c.value);
      EXPECT_EQ(property_value(c.line, "OTHER"), std::nullopt);
    }
  }
  // The group prefix keeps a line out of first_property_value, not out of property_value.
  const Lines lines{"item1.EMAIL:x", "broken", "EMAIL:y"};
  EXPECT_EQ(first_property_value(lines, "email"), "y");
  EXPECT_EQ(first_property_value(Lines{"CN;X=\"a:b\":z"}, "CN"), "z");
  EXPECT_EQ(first_property_value(lines, "TEL"), std::nullopt);
}

TEST(ContentLines, EscapesAndUnescapes) {
  EXPECT_EQ(ical_unescape_text("\\\\nouveau"), "\\nouveau");
  EXPECT_EQ(ical_unescape_text("a\\,b\\;c\\N\\t\\"), "a,b;c\n\\t\\");
  EXPECT_EQ(ical_escape_text("a\\b;c,d\r\ne"), "a\\\\b\\;c\\,d\\ne");
  for (std::string_view text : {"", "plain", "a\\nb", "x;y,z\\", "\n\n", "é\\,"}) {
    EXPECT_EQ(ical_unescape_text(ical_escape_text(text)), text);
  }
  EXPECT_EQ(ical_unescape_text(ical_escape_text("a\r\nb\rc")), "a\nbc");
}

TEST(ContentLines, FoldsAt75Octets) {
  const std::string exact(75, 'a');
  EXPECT_EQ(ical_fold_lines({exact}), exact + "\r\n");
  const std::string eighty(80, 'b');
  EXPECT_EQ(ical_fold_lines({eighty}), std::string(75, 'b') + "\r\n " + std::string(5, 'b') + "\r\n");
  // A two-octet character that would end at octet 76 moves whole.
  const std::string accented = std::string(74, 'c') + "é";
  EXPECT_EQ(ical_fold_lines({accented}), std::string(74, 'c') + "\r\n é\r\n");
  EXPECT_EQ(ical_fold_lines({"", "A:1"}), "\r\nA:1\r\n");
  // Continuations hold at most 74 octets after their space; unfolding gives the line back.
  const std::string long_line(300, 'd');
  const std::string folded = ical_fold_lines({long_line});
  std::size_t at = 0;
  while (at < folded.size()) {
    const auto end = folded.find("\r\n", at);
    EXPECT_LE(end - at, 75u);
    at = end + 2;
  }
  EXPECT_EQ(unfold_lines(folded), long_line);
}

TEST(ContentLines, StableIdIsTheFileKey) {
  EXPECT_EQ(stable_id("abc"), "ef09e0f4895a251d");
  char digits[16];
  stable_id_write({"a", "", "bc"}, digits);
  EXPECT_EQ(std::string_view(digits, sizeof digits), "ef09e0f4895a251d");
}

TEST(ContentLines, LinearOnAHugeLine) {
  // One line of 8 MiB without any colon, and one full of quotes: each pass is one scan.
  const std::string no_colon(8 << 20, 'x');
  EXPECT_EQ(property_name(no_colon), "");
  std::string quotes(8 << 20, '"');
  quotes += ":v";
  EXPECT_EQ(property_value("N;" + quotes, "N"), "v");
}

TEST(ContentReplace, ReplacesTheBlocksOwnLinesAndKeepsItsAlarm) {
  const std::string event =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:1\r\nSUMMARY:Old\r\nBEGIN:VALARM\r\nACTION:DISPLAY\r\n"
      "DESCRIPTION:Rappel\r\nEND:VALARM\r\nDESCRIPTION:Old text\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  PropertyReplacements map{
      {"SUMMARY", {"SUMMARY:New"}}, {"DESCRIPTION", {"DESCRIPTION:New text"}}, {"LOCATION", {"LOCATION:Ici"}}};
  auto out = content_replace_properties(event, "BEGIN:VEVENT", "END:VEVENT", std::nullopt, map);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out,
            "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:1\r\nSUMMARY:New\r\nLOCATION:Ici\r\nBEGIN:VALARM\r\n"
            "ACTION:DISPLAY\r\nDESCRIPTION:Rappel\r\nEND:VALARM\r\nDESCRIPTION:New text\r\nEND:VEVENT\r\n"
            "END:VCALENDAR\r\n");
}

TEST(ContentReplace, GroupPrefixesRemovalsAndUids) {
  const std::string card =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nitem1.EMAIL;TYPE=INTERNET:a@x\r\nFN:Ann\r\nEMAIL:b@x\r\nEMAIL:c@x\r\n"
      "NOTE:n\r\nEND:VCARD\r\n";
  PropertyReplacements map{{"EMAIL", {"EMAIL:new1@x", "EMAIL:new2@x"}}, {"NOTE", {}}, {"TEL", {"TEL:1"}}};
  auto out = content_replace_properties(card, "begin:vcard", "END:VCARD", std::nullopt, map);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "BEGIN:VCARD\r\nVERSION:3.0\r\nEMAIL:new1@x\r\nEMAIL:new2@x\r\nFN:Ann\r\nTEL:1\r\nEND:VCARD\r\n");

  const std::string two =
      "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:other\r\nSUMMARY:A\r\nEND:VEVENT\r\nBEGIN:VEVENT\r\nUID:me\r\n"
      "SUMMARY:B\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
  PropertyReplacements summary{{"SUMMARY", {"SUMMARY:C"}}};
  auto second = content_replace_properties(two, "BEGIN:VEVENT", "END:VEVENT", "me", summary);
  ASSERT_TRUE(second);
  EXPECT_NE(second->find("UID:other\r\nSUMMARY:A"), std::string::npos);
  EXPECT_NE(second->find("UID:me\r\nSUMMARY:C"), std::string::npos);
  EXPECT_EQ(content_replace_properties(two, "BEGIN:VEVENT", "END:VEVENT", "nobody", summary), std::nullopt);
  EXPECT_EQ(
      content_replace_properties("BEGIN:VEVENT\r\nUID:1\r\n", "BEGIN:VEVENT", "END:VEVENT", std::nullopt, summary),
      std::nullopt);
}

TEST(ContentReplace, AQuotedColonDoesNotGarbleTheKeptLines) {
  const std::string event =
      "BEGIN:VEVENT\r\nUID:1\r\nATTENDEE;CN=\"A: B\":mailto:a@example.org\r\nSUMMARY:x\r\nEND:VEVENT\r\n";
  PropertyReplacements map{{"SUMMARY", {"SUMMARY:y"}}};
  auto out = content_replace_properties(event, "BEGIN:VEVENT", "END:VEVENT", "1", map);
  ASSERT_TRUE(out);
  EXPECT_EQ(*out, "BEGIN:VEVENT\r\nUID:1\r\nATTENDEE;CN=\"A: B\":mailto:a@example.org\r\nSUMMARY:y\r\nEND:VEVENT\r\n");
}

}  // namespace
}  // namespace mervok::dav
