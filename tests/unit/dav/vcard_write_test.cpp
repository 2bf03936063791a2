/*
 * Checks how contacts and contact groups become vCard text, and how an edited contact is merged
 * back into a stored card. The tests feed hand-built contacts, JSON text or literal cards to one
 * stage at a time: argument reading, limit checks, line writing, merging, and the read-back
 * comparison of a group. Where exact bytes matter the raw text is compared; elsewhere
 * logical_lines undoes the folding first, so an expectation does not depend on where a long line
 * was broken.
 */
#include "engine/dav/vcard_write.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "engine/dav/contact_groups.hpp"
#include "engine/dav/content_lines.hpp"
#include "util/json.hpp"

namespace mervok::dav {
namespace {

using Lines = std::vector<std::string>;

// Unfolding has to come first: splitting folded text would turn each continuation into a line of
// its own.
Lines logical_lines(std::string_view text) {
  const std::string unfolded = unfold_lines(text);
  Lines out;
  for (auto line : content_lines(unfolded)) out.emplace_back(line);
  return out;
}

// Leaves everything but the names and the address book at its default, so a test adds just the
// fields it is about.
DavContactWrite named(std::string first, std::string last, std::string display) {
  DavContactWrite c;
  c.address_book_id = "b";
  c.first_name = std::move(first);
  c.last_name = std::move(last);
  c.display_name = std::move(display);
  return c;
}

DavContactValue value(std::string v, std::string label = "other", bool primary = false) {
  return DavContactValue{"id", std::move(v), std::move(label), primary};
}

TEST(VcardWrite, NewCards) {
  // The 4 and the [89ab] are the version and variant digits of a random UUID; regex_match demands
  // that the whole string fits, suffix included.
  EXPECT_TRUE(
      std::regex_match(dav_new_uid(), std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"
                                                 "@mervok-desktop")));
  EXPECT_EQ(vcard_contact_new("u@mervok-desktop", named("Léa", "Martin", "Léa Martin")),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u@mervok-desktop\r\nN:Martin;Léa;;;\r\nFN:Léa Martin\r\nEND:VCARD\r\n");
  // Index 3 is N, after BEGIN, VERSION and UID. The line is written even when both names are
  // empty.
  EXPECT_EQ(logical_lines(vcard_contact_new("u", named("", "", "X")))[3], "N:;;;;");

  // The values need escaping: comma, semicolon, backslash, and a CRLF pair that must come out as
  // one \n, not two. The blank title and the blank e-mail below must leave no line behind.
  DavContactWrite full = named("a,b", "c;d", "e\\f\r\ng");
  full.organization = "Société;Service";
  full.title = "  ";
  full.emails = {value("w@example.org", "WORK", true), value("   "), value("x,y@example.org")};
  full.phones = {value("+33 1", "cell")};
  full.note = std::string(100, 'n');
  const std::string text = vcard_contact_new("u", full);
  EXPECT_EQ(logical_lines(text),
            (Lines{"BEGIN:VCARD", "VERSION:3.0", "UID:u", "N:c\\;d;a\\,b;;;", "FN:e\\\\f\\ng", "ORG:Société\\;Service",
                   "EMAIL;TYPE=WORK,PREF:w@example.org", "EMAIL:x\\,y@example.org", "TEL;TYPE=CELL:+33 1",
                   "NOTE:" + std::string(100, 'n'), "END:VCARD"}));
  // NOTE: plus 100 letters is 105 octets, beyond the 75 at which vCard lines are folded, so a CRLF
  // and a space must fall among the letters.
  EXPECT_NE(text.find("\r\n n"), std::string::npos);  // the note is folded
}

TEST(VcardWrite, TypedLines) {
  struct Case {
    DavContactValue v;
    std::string line;  // empty: no line
  };
  // The label is split at commas, each part is trimmed and upper-cased, and a part with a blank or
  // tab inside it is dropped: in the x-school case the tab before work is trimmed away, while a\tb
  // is lost. PREF comes from the primary flag or from the label itself, and is written once when
  // both ask for it.
  const Case cases[] = {
      {value("a@example.org", "home, work", true), "EMAIL;TYPE=HOME,WORK,PREF:a@example.org"},
      {value("a@example.org", "two words"), "EMAIL:a@example.org"},
      {value("a@example.org", "", true), "EMAIL;TYPE=PREF:a@example.org"},
      {value("a@example.org", "pref"), "EMAIL;TYPE=PREF:a@example.org"},
      {value("a@example.org", "INTERNET,pref", true), "EMAIL;TYPE=INTERNET,PREF:a@example.org"},
      {value("a@example.org", "x-school,\twork ,a\tb"), "EMAIL;TYPE=X-SCHOOL,WORK:a@example.org"},
      // The reader's word for a value without a type writes no TYPE back.
      {value("a@example.org", "other"), "EMAIL:a@example.org"},
      {value("a@example.org", "OTHER", true), "EMAIL;TYPE=PREF:a@example.org"},
      {value("a,b;c\\d"), "EMAIL:a\\,b\\;c\\\\d"},
      {value(" \t "), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto lines = vcard_typed_lines("EMAIL", {c.v});
    // Lines{c.line} with an empty string would be a list holding one empty line, not an empty
    // list, hence the two branches.
    EXPECT_EQ(lines, c.line.empty() ? Lines{} : Lines{c.line});
  }
  EXPECT_EQ(vcard_text_line("NOTE", " \n "), std::nullopt);
  EXPECT_EQ(vcard_text_line("NOTE", "a\r\nb"), "NOTE:a\\nb");
}

TEST(VcardWrite, Checks) {
  struct Case {
    const char* name;
    void (*change)(DavContactWrite&);
    bool valid;
  };
  // Limits are probed on both sides for the display name, the note and the e-mail count: 512
  // passes, 513 does not. Control characters are refused in values, including U+0085, which is the
  // bytes C2 85 in UTF-8. A blank value or a tab inside a label passes, since the line writer
  // leaves such values and label parts out.
  const Case cases[] = {
      {"plain", [](DavContactWrite&) {}, true},
      {"blank display name", [](DavContactWrite& c) { c.display_name = " \t"; }, false},
      {"display 512", [](DavContactWrite& c) { c.display_name = std::string(512, 'd'); }, true},
      {"display 513", [](DavContactWrite& c) { c.display_name = std::string(513, 'd'); }, false},
      {"first name 257", [](DavContactWrite& c) { c.first_name = std::string(257, 'f'); }, false},
      {"note 20000", [](DavContactWrite& c) { c.note = std::string(20'000, 'n'); }, true},
      {"note 20001", [](DavContactWrite& c) { c.note = std::string(20'001, 'n'); }, false},
      {"organization 513", [](DavContactWrite& c) { c.organization = std::string(513, 'o'); }, false},
      {"50 e-mails", [](DavContactWrite& c) { c.emails.assign(50, value("a@b")); }, true},
      {"51 e-mails", [](DavContactWrite& c) { c.emails.assign(51, value("a@b")); }, false},
      {"51 phones", [](DavContactWrite& c) { c.phones.assign(51, value("1")); }, false},
      {"tab in a value", [](DavContactWrite& c) { c.phones = {value("01\t02")}; }, false},
      {"line feed in a value", [](DavContactWrite& c) { c.emails = {value("a@b\n")}; }, false},
      {"U+0085 in a value", [](DavContactWrite& c) { c.emails = {value("a\xC2\x85@b")}; }, false},
      {"blank value", [](DavContactWrite& c) { c.emails = {value("   ")}; }, true},
      {"tab in a label", [](DavContactWrite& c) { c.emails = {value("a@b", "wo\trk")}; }, true},
      {"label 65", [](DavContactWrite& c) { c.emails = {value("a@b", std::string(65, 'l'))}; }, false},
      {"value 513", [](DavContactWrite& c) { c.emails = {value(std::string(513, 'v'))}; }, false},
  };
  for (const Case& c : cases) {
    DavContactWrite contact = named("Léa", "Martin", "Léa Martin");
    c.change(contact);
    EXPECT_EQ(contact_write_check(contact), c.valid) << c.name;
  }
}

// A card as Radicale and Apple's clients leave it.
constexpr std::string_view kStored =
    "BEGIN:VCARD\r\n"
    "VERSION:3.0\r\n"
    "PRODID:-//Inf-IT//CardDavMATE//EN\r\n"
    "UID:jean-1\r\n"
    "N;LANGUAGE=fr:Dupont;Jean;Pierre;Dr.;Jr.\r\n"
    "FN:Jean Dupont\r\n"
    "ORG:Société;Service\r\n"
    "item1.EMAIL;TYPE=INTERNET,pref:jean@example.org\r\n"
    "item1.X-ABLABEL:_$!<Work>!$_\r\n"
    "EMAIL;type=INTERNET;type=HOME:jean.perso@example.org\r\n"
    "EMAIL:ancien@example.org\r\n"
    "ADR;TYPE=HOME:;;1 rue de la Paix;Paris;;75002;France\r\n"
    "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/"
    "2wBDAAMCAgICAgMCAgIDAwMDBAYEBAQEBAgGBgUGCQgKCgkICQkKDA8MCgsOC\r\n"
    " wkJDRENDg8QEBEQCgwSExIQEw8QEBD/yQALCAABAAEBAREA\r\n"
    "NOTE:ancienne note\r\n"
    "END:VCARD\r\n";

// What the contacts view sends back for the stored card, unchanged.
DavContactWrite as_shown() {
  // Must mirror kStored, or the first merge below would see an edit. There pref becomes the
  // primary flag and leaves the label, repeated type parameters join as INTERNET,HOME, and an
  // address without a type gets "other".
  DavContactWrite c = named("Jean", "Dupont", "Jean Dupont");
  c.resource_id = "r";
  c.etag = "\"1\"";
  c.organization = "Société;Service";
  c.emails = {value("jean@example.org", "INTERNET", true), value("jean.perso@example.org", "INTERNET,HOME"),
              value("ancien@example.org")};
  c.note = "ancienne note";
  return c;
}

TEST(VcardMerge, OnlyWhatChangedIsRewritten) {
  // Compared with the raw text, so even the folded PHOTO line must come back with its original
  // breaks.
  EXPECT_EQ(vcard_contact_merge(kStored, as_shown()), std::string(kStored));

  DavContactWrite note = as_shown();
  note.note = "nouvelle note";
  auto merged = vcard_contact_merge(kStored, note);
  ASSERT_TRUE(merged);
  Lines expected = logical_lines(kStored);
  for (auto& line : expected) {
    if (line.starts_with("NOTE:")) line = "NOTE:nouvelle note";
  }
  EXPECT_EQ(logical_lines(*merged), expected);

  // A new first name keeps N's parameters and its other components.
  DavContactWrite renamed = as_shown();
  renamed.first_name = "Jeanne";
  merged = vcard_contact_merge(kStored, renamed);
  ASSERT_TRUE(merged);
  // Index 4 is N, after BEGIN, VERSION, PRODID and UID. FN follows the display name, which was not
  // edited, so the next check expects it unchanged.
  EXPECT_EQ(logical_lines(*merged)[4], "N;LANGUAGE=fr:Dupont;Jeanne;Pierre;Dr.;Jr.");
  EXPECT_NE(merged->find("FN:Jean Dupont\r\n"), std::string::npos);

  // New addresses stand where the first one stood; the others go, other lines stay.
  DavContactWrite emails = as_shown();
  emails.emails = {value("neuf@example.org", "WORK", true)};
  // An emptied field takes its line out of the card. The phone has no line to replace, so it is
  // added just before END:VCARD.
  emails.organization = "";
  emails.phones = {value("0102", "cell")};
  merged = vcard_contact_merge(kStored, emails);
  ASSERT_TRUE(merged);
  // Index 12 of the stored lines is PHOTO, which must survive the edit.
  EXPECT_EQ(
      logical_lines(*merged),
      (Lines{"BEGIN:VCARD", "VERSION:3.0", "PRODID:-//Inf-IT//CardDavMATE//EN", "UID:jean-1",
             "N;LANGUAGE=fr:Dupont;Jean;Pierre;Dr.;Jr.", "FN:Jean Dupont", "EMAIL;TYPE=WORK,PREF:neuf@example.org",
             "item1.X-ABLABEL:_$!<Work>!$_", "ADR;TYPE=HOME:;;1 rue de la Paix;Paris;;75002;France",
             logical_lines(kStored)[12], "NOTE:ancienne note", "TEL;TYPE=CELL:0102", "END:VCARD"}));

  // Text that is no vCard, or one that lacks its END line, is refused as a whole instead of being
  // patched.
  EXPECT_EQ(vcard_contact_merge("BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", note), std::nullopt);
  EXPECT_EQ(vcard_contact_merge("BEGIN:VCARD\r\nFN:x\r\n", note), std::nullopt);
}

TEST(VcardWrite, ContactArgument) {
  auto read = [](std::string_view text) {
    auto parsed = json_parse(text);
    return contact_write_read(parsed->as_object());
  };
  // Unknown keys such as extra are ignored and optional ones may be missing. displayName may not,
  // and an e-mail holding just an id makes the whole argument fail rather than being skipped.
  auto minimal = read(R"({"addressBookId":"b","firstName":"","lastName":"","displayName":"X","extra":1})");
  ASSERT_TRUE(minimal);
  EXPECT_EQ(minimal->resource_id, std::nullopt);
  EXPECT_TRUE(minimal->emails.empty());
  EXPECT_EQ(minimal->note, "");
  auto full = read(
      R"({"addressBookId":"b","resourceId":"r","etag":"e","uid":"u","firstName":"f","lastName":"l","displayName":"d",)"
      R"("emails":[{"id":"i","value":"v","label":"WORK","primary":true}],"phones":[],"organization":"o","title":"t","note":"n"})");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->emails, (std::vector<DavContactValue>{{"i", "v", "WORK", true}}));
  EXPECT_EQ(full->etag, "e");
  EXPECT_FALSE(read(R"({"addressBookId":"b","firstName":"","lastName":""})"));
  EXPECT_FALSE(read(R"({"addressBookId":"b","firstName":"","lastName":"","displayName":"d","emails":[{"id":"i"}]})"));
}

TEST(ContactGroups, CardAndReadBackCheck) {
  const std::vector<std::string> members{"a@mervok-desktop", "b"};
  const std::string card = vcard_group_write("g@mervok-desktop", "Amis, proches", members);
  // The caller passes bare member ids and the card gains the urn:uuid: prefix. KIND belongs to
  // vCard 4.0, hence a version other than that of contacts.
  EXPECT_EQ(card,
            "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:g@mervok-desktop\r\nKIND:group\r\nFN:Amis\\, proches\r\n"
            "MEMBER:urn:uuid:a@mervok-desktop\r\nMEMBER:urn:uuid:b\r\nEND:VCARD\r\n");
  struct Case {
    std::string text;
    std::optional<std::string_view> reason;
  };
  // The order of the checks shows in the reasons: the first failing card lacks both KIND and a
  // member, yet reports the kind, and a wrong UID or name is reported ahead of missing members.
  // Member order and repeats, the case of GROUP, a trailing blank and one extra level of escaping
  // in the name are tolerated.
  const Case cases[] = {
      {card, std::nullopt},
      // Radicale's rewriting: another order, members repeated, the name escaped once more.
      {"BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Amis\\\\, proches "
       "\r\nMEMBER:urn:uuid:b\r\nKIND:GROUP\r\nUID:g@mervok-desktop\r\n"
       "MEMBER:urn:uuid:a@mervok-desktop\r\nMEMBER:urn:uuid:b\r\nEND:VCARD\r\n",
       std::nullopt},
      {"BEGIN:VCARD\r\nUID:g@mervok-desktop\r\nFN:Amis\\, proches\r\nMEMBER:urn:uuid:b\r\nEND:VCARD\r\n",
       "nature de groupe perdue"},
      {"BEGIN:VCARD\r\nKIND:group\r\nUID:other\r\nFN:Amis\\, proches\r\nEND:VCARD\r\n", "identifiant différent"},
      {"BEGIN:VCARD\r\nKIND:group\r\nUID:g@mervok-desktop\r\nFN:Amis\r\nEND:VCARD\r\n", "nom différent"},
      {"BEGIN:VCARD\r\nKIND:group\r\nUID:g@mervok-desktop\r\nFN:Amis\\, proches\r\nMEMBER:urn:uuid:b\r\nEND:VCARD\r\n",
       "membres différents"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(group_readback_check(c.text, "g@mervok-desktop", "Amis, proches", members), c.reason) << c.text;
  }
}

}  // namespace
}  // namespace mervok::dav
