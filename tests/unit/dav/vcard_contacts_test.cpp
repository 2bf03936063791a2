/*
 * Checks the path from vCard text in a DavCache to contacts, groups and the JSON answer. The first
 * tests read single lines and single cards; the middle ones fill a cache through add and check
 * sorting, member resolution and the dropping of cards whose book is unknown. The last ones
 * require contacts_snapshot_text, which writes the answer directly, to equal the text written from
 * the records, on small and large caches. Ids are compared with stable_id over the account and
 * resource URL, or over the property name and value, so a change to either recipe shows up here.
 */
#include "engine/dav/vcard_contacts.hpp"

#include <gtest/gtest.h>

#include "engine/dav/contacts_snapshot.hpp"
#include "engine/dav/content_lines.hpp"
#include "util/text.hpp"

namespace mervok::dav {
namespace {

// Ends in a slash because file names are appended to it directly.
const std::string kBookUrl = "https://dav.example.org/u/contacts/";

DavAddressBook book_of(std::string url = kBookUrl, std::string name = "Contacts") {
  DavAddressBook book;
  // The id has to be built before name is moved from below.
  book.id = "book-" + name;
  book.account_id = "acc-1";
  book.name = std::move(name);
  book.url = std::move(url);
  return book;
}

// The lines passed in must each end with CRLF, or END:VCARD would be glued to the last property.
std::string card(std::string_view lines) {
  return "BEGIN:VCARD\r\nVERSION:3.0\r\n" + std::string(lines) + "END:VCARD\r\n";
}

// Stores one card under the key made from its collection and resource URLs, with its name in
// double quotes as the etag. The same name in the same collection replaces the earlier card; in
// another collection it makes a separate one, which lets a test put a card in a book the cache
// does not know.
void add(DavCache& cache, std::string_view name, std::string body, std::string collection = kBookUrl) {
  CachedResource r;
  r.collection_url = std::move(collection);
  // Taken from r, since the collection parameter has just been moved from.
  r.resource_url = r.collection_url + std::string(name) + ".vcf";
  r.etag = "\"" + std::string(name) + "\"";
  r.body = std::move(body);
  // std::move is only a cast here: the key is computed from the URLs of r before the assignment
  // moves them out.
  cache.contact_resources[dav_resource_key(r.collection_url, r.resource_url)] = std::move(r);
}

// Unfolds the text first, then reads the values of one property, so a case may hold several lines.
std::vector<DavContactValue> values_of(std::string_view line, std::string_view name) {
  const std::string unfolded = unfold_lines(line);
  return read_typed_values(content_lines(unfolded), name);
}

TEST(VcardTypedValues, LabelsAndPrimaryFromEveryTypeParameter) {
  struct Case {
    std::string_view line;
    std::string_view label;  // empty: no value read
    bool primary;
  };
  // An item PREF in a TYPE list, in either case, or a PREF parameter sets primary and does not
  // appear in the label. What remains is joined with commas in its written case, and "other"
  // stands in when nothing remains. For example, TYPE= home , ,PREF gives the label home and
  // primary true. A blank value, a line without a colon and a longer name such as EMAILS give no
  // value.
  const Case cases[] = {
      {"EMAIL;TYPE=INTERNET,WORK:x@example.org", "INTERNET,WORK", false},
      {"EMAIL;TYPE=INTERNET,HOME:x@example.org", "INTERNET,HOME", false},
      {"EMAIL;TYPE=PREF,WORK:x@example.org", "WORK", true},
      {"EMAIL;PREF=1:x@example.org", "other", true},
      {"EMAIL;type=work:x@example.org", "work", false},
      {"EMAIL;TYPE=\"home,work\";TYPE=pref:x@example.org", "home,work", true},
      {"EMAIL;TYPE=INTERNET;TYPE=WORK;PREF:x@example.org", "INTERNET,WORK", true},
      {"EMAIL:x@example.org", "other", false},
      {"email;TYPE= home , ,PREF :x@example.org", "home", true},
      // Written with a group prefix, as Apple's and Radicale's cards do.
      {"item1.EMAIL;TYPE=INTERNET,pref:x@example.org", "INTERNET", true},
      {"EMAIL;TYPE=WORK:   ", "", false},
      {"EMAILS;TYPE=WORK:x@example.org", "", false},
      {"EMAIL;TYPE=WORK", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto values = values_of(c.line, "EMAIL");
    // A value that is read has at least the label "other", so an empty label is free to mean that
    // none is expected.
    if (c.label.empty()) {
      EXPECT_TRUE(values.empty());
      continue;
    }
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].value, "x@example.org");
    EXPECT_EQ(values[0].label, c.label);
    EXPECT_EQ(values[0].primary, c.primary);
    // The id is made from the upper-case property name without its group prefix, so "email" and
    // "item1.EMAIL" give the same id for the same address.
    EXPECT_EQ(values[0].id, stable_id("EMAIL\nx@example.org"));
  }
  // The name asked for matches in either case, while the id still uses TEL. The value in the id is
  // the unescaped one, with a plain comma.
  auto phones = values_of("TEL;TYPE=CELL:+33 6 12\\, 34\r\nitem2.TEL:0102\r\n", "tel");
  ASSERT_EQ(phones.size(), 2u);
  EXPECT_EQ(phones[0].value, "+33 6 12, 34");
  EXPECT_EQ(phones[0].id, stable_id("TEL\n+33 6 12, 34"));
  EXPECT_EQ(phones[1].value, "0102");
}

TEST(VcardMembers, References) {
  struct Case {
    std::string_view value;
    std::string_view text;
    MemberKind kind;
  };
  // The text is trimmed, then mailto: is removed in either case, then urn:uuid: in lower case
  // only. So MAILTO:urn:uuid:x is the uid x, while URN:UUID:x stays whole. An @ alone does not
  // make an address: the second case is a uid, and only a mailto: value without urn:uuid: counts
  // as an address.
  const Case cases[] = {
      {"urn:uuid:abc", "abc", MemberKind::uid},
      {"urn:uuid:1b2c-d@mervok-desktop", "1b2c-d@mervok-desktop", MemberKind::uid},
      {"mailto:ann@example.org", "ann@example.org", MemberKind::address},
      {" MAILTO:urn:uuid:x ", "x", MemberKind::uid},
      {"URN:UUID:x", "URN:UUID:x", MemberKind::uid},
      {"plain-uid", "plain-uid", MemberKind::uid},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(member_reference(c.value), (MemberReference{std::string(c.text), c.kind})) << c.value;
  }
  // Accepts a group prefix and both member property names, then unescapes and trims. A blank value
  // or another property gives nothing.
  EXPECT_EQ(group_member_value("item1.member: urn:uuid:a\\,b "), "urn:uuid:a,b");
  EXPECT_EQ(group_member_value("X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:a"), "urn:uuid:a");
  EXPECT_EQ(group_member_value("MEMBER:  "), std::nullopt);
  EXPECT_EQ(group_member_value("NOTE:urn:uuid:a"), std::nullopt);
}

TEST(VcardContacts, ReadsNamesAndFields) {
  struct Case {
    std::string_view lines;
    std::string_view display;  // empty with no_contact: the card gives nothing
    std::string_view first;
    std::string_view last;
    bool no_contact = false;
  };
  // A blank FN gives way to a name built from N as first name, space, last name, without the space
  // when only one part is there. A usable FN is taken as written, outer blanks included. An
  // escaped semicolon stays inside its part of N. A card with neither a name nor an address or
  // telephone is no contact, but an address alone is enough, with an empty display name.
  const Case cases[] = {
      {"FN:   \r\n", "", "", "", true},
      {"N:Nom;Prénom;;;\r\n", "Prénom Nom", "Prénom", "Nom"},
      {"N:Nom\r\n", "Nom", "", "Nom"},
      {"FN: Jean \r\nN:Dupont;Jean;Pierre;Dr.;\r\n", " Jean ", "Jean", "Dupont"},
      {"N:Dupont\\;Martin;Léa\r\n", "Léa Dupont;Martin", "Léa", "Dupont;Martin"},
      {"EMAIL:seul@example.org\r\n", "", "", ""},
      {"KIND:individual\r\nFN:Ann\r\n", "Ann", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // The card text is the first argument; the resource only supplies the URL and etag here, and
    // its own body stays empty.
    auto contact =
        vcard_read_contact(card(c.lines), "acc-1", book_of(), CachedResource{kBookUrl, kBookUrl + "a.vcf", "e", ""});
    if (c.no_contact) {
      EXPECT_FALSE(contact);
      continue;
    }
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->display_name, c.display);
    EXPECT_EQ(contact->first_name, c.first);
    EXPECT_EQ(contact->last_name, c.last);
    // Without a UID line the resource URL serves as the uid, so the uid of a contact in a cache is
    // not empty.
    EXPECT_EQ(contact->uid, kBookUrl + "a.vcf");  // no UID line
  }

  auto full = vcard_read_contact(card("UID:u-1\r\nFN:Léa\r\nORG:Société;Service\r\nTITLE:Cheffe\r\nNOTE:l1\\nl2\r\n"),
                                 "acc-1", book_of(), CachedResource{kBookUrl, kBookUrl + "a.vcf", "\"7\"", ""});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->uid, "u-1");
  // ORG keeps its semicolon: the parts are not split as those of N are.
  EXPECT_EQ(full->organization, "Société;Service");
  EXPECT_EQ(full->title, "Cheffe");
  EXPECT_EQ(full->note, "l1\nl2");
  // Built from the account and the resource URL, not from the UID, so editing the UID line in a
  // card leaves its id alone.
  EXPECT_EQ(full->id, stable_id("acc-1\n" + kBookUrl + "a.vcf"));
  EXPECT_EQ(full->etag, "\"7\"");
  EXPECT_EQ(full->address_book_id, "book-Contacts");
  EXPECT_EQ(full->address_book_name, "Contacts");
  EXPECT_EQ(full->resource_id, kBookUrl + "a.vcf");
  auto bare = vcard_read_contact(card("FN:Ann\r\n"), "acc-1", book_of(), CachedResource{});
  ASSERT_TRUE(bare);
  // A property the card lacks is nullopt, unlike one written with an empty value, which is read as
  // an empty string.
  EXPECT_EQ(bare->organization, std::nullopt);
  EXPECT_EQ(bare->note, std::nullopt);
  EXPECT_FALSE(vcard_read_contact("not a card at all", "acc-1", book_of(), CachedResource{}));
}

TEST(VcardContacts, GroupsAreRecognisedAndNamed) {
  const DavAddressBook book = book_of();
  struct Case {
    std::string_view lines;
    bool group;
  };
  // The value is compared without regard to case but is not trimmed, so " group" with a leading
  // blank does not make a group.
  const Case cases[] = {
      {"KIND:group\r\n", true},       {"X-ADDRESSBOOKSERVER-KIND:GROUP\r\n", true},
      {"KIND:individual\r\n", false}, {"KIND: group\r\n", false},
      {"FN:group\r\n", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vcard_read_group(card(c.lines), "acc-1", book, "r").has_value(), c.group) << c.lines;
  }
  // Without an FN line the group takes the name of its book. It has no fallback for the uid, which
  // stays empty, unlike that of a contact. The etag is empty too, because this call is not given
  // one; vcard_read_contacts supplies it from the cached resource.
  auto unnamed = vcard_read_group(card("KIND:group\r\n"), "acc-1", book, kBookUrl + "g.vcf");
  ASSERT_TRUE(unnamed);
  EXPECT_EQ(unnamed->name, "Contacts");
  EXPECT_EQ(unnamed->uid, "");
  EXPECT_EQ(unnamed->id, stable_id("acc-1\n" + kBookUrl + "g.vcf"));
  EXPECT_EQ(unnamed->etag, "");
  // An FN line that is present but empty still counts, so the book's name is not used.
  auto named = vcard_read_group(card("KIND:group\r\nFN:\r\nUID:g\r\n"), "acc-1", book, "r");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name, "");
  EXPECT_EQ(named->uid, "g");
}

TEST(VcardContacts, SortsResolvesMembersAndSkipsOrphans) {
  DavCache cache;
  cache.address_books = {book_of(), book_of("https://dav.example.org/u/other/", "Autre")};
  add(cache, "b", card("UID:b\r\nFN:bernard\r\nEMAIL:b1@example.org\r\nEMAIL:b2@example.org\r\n"));
  add(cache, "a", card("UID:a@mervok-desktop\r\nFN:alice\r\nEMAIL:a@example.org\r\n"));
  // Differs from the first card only by case in uid and name. It has no address, so mixing up the
  // two uids would lose the addresses the group g expects.
  add(cache, "B", card("UID:B\r\nFN:Bernard\r\n"), "https://dav.example.org/u/other/");
  // Gives the contact with the empty display name that sorts first.
  add(cache, "e", card("UID:e\r\nTEL:0102\r\n"));
  add(cache, "orphan", card("UID:o\r\nFN:Orpheline\r\n"), "https://dav.example.org/u/gone/");
  add(cache, "orphan-group", card("KIND:group\r\nFN:Perdu\r\n"), "https://dav.example.org/u/gone/");
  // Covers each kind of member line: a uid with two addresses, a uid that contains an @, an
  // address already added through b, an address no contact has, a uid nobody has, and a uid named
  // twice.
  add(cache, "g",
      card("KIND:group\r\nFN:Amis\r\nUID:g1\r\n"
           "MEMBER:urn:uuid:b\r\n"
           "MEMBER:urn:uuid:a@mervok-desktop\r\n"
           "MEMBER:mailto:b1@example.org\r\n"
           "MEMBER:mailto:x@example.org\r\n"
           "MEMBER:urn:uuid:nobody\r\n"
           "MEMBER:urn:uuid:b\r\n"));
  // One member with more addresses than the group has members, one of them twice and one
  // named again by the group.
  std::string many = "UID:m\r\nFN:Marc\r\n";
  // Twelve lines but eleven different addresses: for i = 11 the remainder is 0, so m0 comes twice.
  for (int i = 0; i < 12; ++i) many += "EMAIL:m" + std::to_string(i % 11) + "@example.org\r\n";
  add(cache, "m", card(many));
  add(cache, "all", card("KIND:group\r\nFN:Tous\r\nMEMBER:urn:uuid:m\r\nMEMBER:mailto:m3@example.org\r\n"));

  // The cache yields five contacts and two groups. The two cards in the unknown collection are
  // gone, and the group cards do not show up among the contacts.
  const ContactsRead read = vcard_read_contacts("acc-1", cache);
  std::vector<std::string> names;
  for (const auto& c : read.contacts) names.push_back(c.display_name);
  // The empty display name first; names equal once lower-cased keep no particular order.
  ASSERT_EQ(names.size(), 5u);
  EXPECT_EQ(names[0], "");
  EXPECT_EQ(names[1], "alice");  // before "Bernard" once lower-cased
  EXPECT_EQ(to_lower(names[2]), "bernard");
  EXPECT_EQ(to_lower(names[3]), "bernard");
  EXPECT_EQ(names[4], "Marc");

  ASSERT_EQ(read.groups.size(), 2u);
  // The order of the groups is left open, so the test finds out which one came first.
  const bool amis_first = read.groups[0].name == "Amis";
  const DavContactGroup& all = read.groups[amis_first ? 1 : 0];
  std::vector<std::string> addresses;
  addresses.reserve(11);
  for (int i = 0; i < 11; ++i) addresses.push_back("m" + std::to_string(i) + "@example.org");
  // Two member lines grow into eleven addresses, in the order of the contact's card. The second m0
  // and the m3 named by the group add nothing.
  EXPECT_EQ(all.members, addresses);
  EXPECT_EQ(all.unresolved_members, 0u);
  const DavContactGroup& g = read.groups[amis_first ? 0 : 1];
  EXPECT_EQ(g.name, "Amis");
  EXPECT_EQ(g.etag, "\"g\"");
  EXPECT_EQ(g.members,
            (std::vector<std::string>{"b1@example.org", "b2@example.org", "a@example.org", "x@example.org"}));
  EXPECT_EQ(g.unresolved_members, 1u);
  // Holds the uids in order without repeats, including the one that could not be resolved; mailto:
  // members are not listed here.
  EXPECT_EQ(g.member_uids, (std::vector<std::string>{"b", "a@mervok-desktop", "nobody"}));
}

TEST(VcardContacts, JsonKeysInOrder) {
  DavContact c;
  c.id = "i";
  c.uid = "u";
  c.display_name = "D \"q\"";
  c.emails = {DavContactValue{"v", "a@b", "WORK", true}};
  c.title = "T";
  c.read_only = true;
  // The writers append only a key and its array, so the caller supplies the braces and the comma
  // between the two.
  std::string out = "{";
  contacts_write_json(out, {c});
  out += '}';
  // Optional fields that are not set become null, while plain strings that are empty stay "". The
  // quotes in the display name are escaped.
  EXPECT_EQ(out, R"({"contacts":[{"id":"i","uid":"u","firstName":"","lastName":"","displayName":"D \"q\"",)"
                 R"("emails":[{"id":"v","value":"a@b","label":"WORK","primary":true}],"phones":[],"organization":null,)"
                 R"("title":"T","note":null,"accountId":"","addressBookId":"","addressBookName":"","resourceId":"",)"
                 R"("etag":"","readOnly":true}]})");

  DavContactGroup g;
  g.id = "g";
  g.name = "N";
  g.members = {"a@b"};
  g.unresolved_members = 2;
  g.member_uids = {"x", "y"};
  std::string groups = "{";
  groups_write_json(groups, {g});
  groups += '}';
  EXPECT_EQ(groups,
            R"({"groups":[{"id":"g","name":"N","accountId":"","addressBookId":"","members":["a@b"],)"
            R"("unresolvedMembers":2,"resourceId":"","etag":"","uid":"","memberUids":["x","y"],"readOnly":false}]})");
  // Empty lists still write their keys with an empty array, so a reader of the answer finds both.
  std::string empty = "{";
  contacts_write_json(empty, {});
  empty += ',';
  groups_write_json(empty, {});
  EXPECT_EQ(empty, R"({"contacts":[],"groups":[])");
}

// The contacts and groups of a cache as the answers write them.
std::string answer_of(const DavCache& cache) {
  const ContactsRead read = vcard_read_contacts("acc-1", cache);
  std::string out;
  contacts_write_json(out, read.contacts);
  out += ',';
  groups_write_json(out, read.groups);
  return out;
}

// Cards whose reading is easy to get wrong, each with the contact it has always given: the
// text from "uid" through "note" (the fields of the book and the resource follow, the same in
// every case), or nothing.
struct TrickyCard {
  // The whole card, BEGIN and END included, since it is not passed through card().
  std::string_view body;
  // A raw piece of JSON that starts in the middle of the contact object, after its id. It must
  // match byte for byte, key order included.
  std::string_view fields;  // empty: no contact
};
// The ids of values depend on property name and value only: the telephone 0102 has the same id in
// the first card and in the card that holds nothing else. In the escapes card, \n and \N both
// become line breaks and a doubled backslash becomes one, but the unknown \x keeps its backslash.
// An empty TITLE gives "" there, not null.
const TrickyCard kTrickyCards[] = {
    // Folded lines: inside a value, inside a parameter, a TAB continuation, a fold after an
    // empty line (which starts a line of its own), lone CR and lone LF line ends.
    {"BEGIN:VCARD\r\nFN:Jean-Bapt\r\n iste Ren\r\n\tard\r\nEMAIL;TY\r\n PE=WORK:jb@exa\r\n mple.org\r\n"
     "\r\n NOTE:seule\rTEL:01\n 02\nEND:VCARD\r\n",
     R"("uid":"https://dav.example.org/u/contacts/c.vcf","firstName":"","lastName":"")"
     R"(,"displayName":"Jean-Baptiste Renard","emails":[{"id":"243b51b073bf8640")"
     R"(,"value":"jb@example.org","label":"WORK","primary":false}],"phones":[)"
     R"({"id":"6a83840eb88c993d","value":"0102","label":"other","primary":false}])"
     R"(,"organization":null,"title":null,"note":"seule")"},
    // Group prefixes: item1.EMAIL and item2.TEL are read, item1.FN and item1.N are not the card's.
    {"BEGIN:VCARD\r\nitem1.FN:Faux\r\nitem1.N:Faux;Nom\r\nN:Vrai;Nom\r\nitem1.EMAIL;TYPE=INTERNET,pref:a@example."
     "org\r\n"
     "item1.X-ABLABEL:_$!<Work>!$_\r\nitem2.TEL;type=CELL:06 00\r\nitem3.ORG:Pas celle-ci\r\nEND:VCARD\r\n",
     R"("uid":"https://dav.example.org/u/contacts/c.vcf","firstName":"Nom","lastName":"Vrai")"
     R"(,"displayName":"Nom Vrai","emails":[{"id":"2512545c493df717","value":"a@example.org")"
     R"(,"label":"INTERNET","primary":true}],"phones":[{"id":"9990ba7ae2936163","value":"06 00")"
     R"(,"label":"CELL","primary":false}],"organization":null,"title":null,"note":null)"},
    // TYPE lists in every form, PREF as a parameter and as an item, empty and blank items.
    {"BEGIN:VCARD\r\nFN:Types\r\nEMAIL;TYPE=\"home,work\";TYPE=pref:q@example.org\r\n"
     "EMAIL;type=work;Type=Voice:w@example.org\r\nEMAIL;TYPE= home , ,PREF :h@example.org\r\n"
     "EMAIL;PREF=1:p@example.org\r\nEMAIL;TYPE=PREF:o@example.org\r\nEMAIL;pref;TYPE=:e@example.org\r\n"
     "EMAIL;X-LABEL=\"a:b;c\";TYPE=x:colon@example.org\r\nEMAIL;TYPE=WORK:   \r\nTEL;TYPE=a,,b:1\r\nEND:VCARD\r\n",
     R"("uid":"https://dav.example.org/u/contacts/c.vcf","firstName":"","lastName":"")"
     R"(,"displayName":"Types","emails":[{"id":"db73c979900b3248","value":"q@example.org")"
     R"(,"label":"home,work","primary":true},{"id":"e5521640a8bab4bf","value":"w@example.org")"
     R"(,"label":"work,Voice","primary":false},{"id":"2a97bef2a7555818","value":"h@example.org")"
     R"(,"label":"home","primary":true},{"id":"083b5b2f48beb1ae","value":"p@example.org")"
     R"(,"label":"other","primary":true},{"id":"32c8596adc3e3f42","value":"o@example.org")"
     R"(,"label":"other","primary":true},{"id":"5fd6ef3595b62f1f","value":"e@example.org")"
     R"(,"label":"other","primary":true},{"id":"7616d134ff6bacba","value":"colon@example.org")"
     R"(,"label":"x","primary":false}],"phones":[{"id":"ec83c42b132a9de4","value":"1","label":"a,b")"
     R"(,"primary":false}],"organization":null,"title":null,"note":null)"},
    // Non-ASCII names, a name from N alone, white space that only Unicode calls so.
    {"BEGIN:VCARD\r\nN:Ünal;Élodie;;;\r\nFN:\u00a0\u3000\r\nEMAIL:\u00a0élodie@exemple.fr\u00a0\r\nEND:VCARD\r\n",
     R"("uid":"https://dav.example.org/u/contacts/c.vcf","firstName":"Élodie","lastName":"Ünal")"
     R"(,"displayName":"Élodie Ünal","emails":[{"id":"1e100cd2b7f236f7","value":"élodie@exemple.fr")"
     R"(,"label":"other","primary":false}],"phones":[],"organization":null,"title":null,"note":null)"},
    // Escapes: commas, semicolons, backslashes and line breaks in names, values and notes.
    {"BEGIN:VCARD\r\nUID:u\\,1\r\nFN:Dupont\\, Jean\r\nN:Dupont\\;Martin;Jean\\,Pierre;;;\r\n"
     "ORG:Société\\, SA;Service\r\nTITLE:\r\nNOTE:l1\\nl2\\\\l3\\x\\N\r\nEMAIL:a\\,b@example.org\r\n"
     "TEL:+33 6 12\\, 34\r\nEND:VCARD\r\n",
     R"("uid":"u,1","firstName":"Jean,Pierre","lastName":"Dupont;Martin")"
     R"(,"displayName":"Dupont, Jean","emails":[{"id":"93802dbfe38b351c","value":"a,b@example.org")"
     R"(,"label":"other","primary":false}],"phones":[{"id":"c9d817eb861257b3","value":"+33 6 12, 34")"
     R"(,"label":"other","primary":false}],"organization":"Société, SA;Service","title":"")"
     R"(,"note":"l1\nl2\\l3\\x\n")"},
    // Names in lower case, parameters on FN and N, the first of two FN lines, JSON escapes.
    {"BEGIN:VCARD\r\nuid:low\r\nfn;CHARSET=UTF-8:Le \"Chef\"\t\\\\\r\nFN:Second\r\nn:Nom\r\nnote:\x01\r\n"
     "email:chef@example.org\r\nEND:VCARD\r\n",
     R"("uid":"low","firstName":"","lastName":"Nom","displayName":"Le \"Chef\"\t\\","emails":[)"
     R"({"id":"9a84fc35f6ccdfab","value":"chef@example.org","label":"other","primary":false}])"
     R"(,"phones":[],"organization":null,"title":null,"note":"\u0001")"},
    // Only a telephone: kept with an empty name. A blank FN with no N, no address: nothing.
    {"BEGIN:VCARD\r\nTEL:0102\r\nEND:VCARD\r\n",
     R"("uid":"https://dav.example.org/u/contacts/c.vcf","firstName":"","lastName":"")"
     R"(,"displayName":"","emails":[],"phones":[{"id":"6a83840eb88c993d","value":"0102")"
     R"(,"label":"other","primary":false}],"organization":null,"title":null,"note":null)"},
    {"BEGIN:VCARD\r\nFN:   \r\nEND:VCARD\r\n", ""},
    {"not a card at all", ""},
    // Bytes that are not UTF-8 are written as U+FFFD.
    {"BEGIN:VCARD\r\nFN:Caf\xe9\r\nEND:VCARD\r\n",
     R"("uid":"https://dav.example.org/u/contacts/c.vcf","firstName":"","lastName":"")"
     R"(,"displayName":"Caf�","emails":[],"phones":[],"organization":null,"title":null,"note":null)"},
};

TEST(VcardContacts, TrickyCardsGiveTheContactsTheyAlwaysGave) {
  for (const TrickyCard& c : kTrickyCards) {
    SCOPED_TRACE(c.body);
    DavCache cache;
    cache.address_books = {book_of()};
    add(cache, "c", std::string(c.body));
    // A card that gives no contact still leaves both arrays in the answer, empty.
    std::string expected = "\"contacts\":[],\"groups\":[]";
    if (!c.fields.empty()) {
      expected = "\"contacts\":[{\"id\":\"";
      // Computed rather than written out, as it depends on the account and the URL and not on the
      // card.
      expected += stable_id("acc-1\n" + kBookUrl + "c.vcf");
      expected += "\",";
      expected += c.fields;
      expected +=
          ",\"accountId\":\"acc-1\",\"addressBookId\":\"book-Contacts\",\"addressBookName\":\"Contacts\","
          "\"resourceId\":\"";
      expected += kBookUrl;
      // The etag is the card's name in double quotes, so in JSON those quotes appear escaped.
      expected += "c.vcf\",\"etag\":\"\\\"c\\\"\",\"readOnly\":false}],\"groups\":[]";
    }
    EXPECT_EQ(answer_of(cache), expected);
  }
}

// Lower-cased names in UTF-8 byte order, ICU's full mapping for the others; a group card
// whose lines are folded and whose name carries a group prefix.
TEST(VcardContacts, NonAsciiNamesSortAndFoldedGroupsReadAsBefore) {
  DavCache cache;
  cache.address_books = {book_of()};
  // The last three share their first sixteen bytes.
  const std::string_view names[] = {"Zoé",
                                    "émile",
                                    "ΣΟΦΙΑΣ",
                                    "Édith",
                                    "alice",
                                    "İnci",
                                    "ZOE",
                                    "Ålesund",
                                    "Straße",
                                    "Jean-Christophe Martin",
                                    "Jean-Christophe Dupont",
                                    "Jean-Christophe Bernard"};
  int n = 0;
  for (std::string_view name : names) {
    add(cache, "c" + std::to_string(n),
        card("UID:c" + std::to_string(n) + "\r\nFN:" + std::string(name) + "\r\nEMAIL:c" + std::to_string(n) +
             "@example.org\r\n"));
    ++n;
  }
  // Has no name, so it sorts first and explains the leading bar in the expected order.
  add(cache, "t", card("TEL:0102\r\n"));
  // The group takes its name from item1.FN, a prefixed line that would not name a contact. The
  // folds cut through urn:uuid: and through an address, so both members are lost unless lines are
  // joined first. c1 comes twice and is listed once, c4 is a bare uid, and personne matches no
  // card.
  add(cache, "g",
      card("X-ADDRESSBOOKSERVER-KIND:GROUP\r\nitem1.FN:Les amis\r\nUID:g\r\nX-ADDRESSBOOKSERVER-MEMBER:urn:uu\r\n "
           "id:c1\r\n"
           "MEMBER:mailto:c3@exa\r\n\tmple.org\r\nMEMBER:urn:uuid:c1\r\nMEMBER:c4\r\nMEMBER:urn:uuid:personne\r\n"));
  const ContactsRead read = vcard_read_contacts("acc-1", cache);
  std::string order;
  for (const auto& c : read.contacts) order += c.display_name + "|";
  std::string groups;
  groups_write_json(groups, read.groups);
  // İ becomes a plain i followed by a combining dot, so İnci falls between alice and Jean. Zoe
  // comes before Zoé because e is a smaller byte than the first byte of é, and names that start
  // with an accented letter come after every name starting with a plain one.
  EXPECT_EQ(order,
            "|alice|İnci|Jean-Christophe Bernard|Jean-Christophe Dupont|Jean-Christophe "
            "Martin|Straße|ZOE|Zoé|Ålesund|Édith|émile|ΣΟΦΙΑΣ|");
  EXPECT_EQ(groups, R"("groups":[{"id":"a3755ba2dd57f47b","name":"Les amis","accountId":"acc-1")"
                    R"(,"addressBookId":"book-Contacts","members":["c1@example.org","c3@example.org")"
                    R"(,"c4@example.org"],"unresolvedMembers":1)"
                    R"(,"resourceId":"https://dav.example.org/u/contacts/g.vcf","etag":"\"g\"","uid":"g")"
                    R"(,"memberUids":["c1","c4","personne"],"readOnly":false}])");
}

// The answer written straight from the cards is the one the records give, byte for byte: two
// books (one read-only), a card whose book left the cache, groups in both books, and every
// tricky card.
TEST(VcardContacts, TheAnswerTextIsTheTextOfTheRecords) {
  DavCache cache;
  // The empty cache fixes the outer form of the answer: the keys and their order, and null for a
  // sync time that was not set.
  EXPECT_EQ(contacts_snapshot_text("acc-1", cache),
            R"({"contacts":[],"groups":[],"addressBooks":[],"errors":[],"syncedAt":null,"refreshed":false})");

  const std::string other_url = "https://dav.example.org/u/autre/";
  // The quotes and the letters outside ASCII make the book's name go through escaping wherever it
  // is written.
  DavAddressBook other = book_of(other_url, "Carnet « \"partagé\" »");
  other.read_only = true;
  cache.address_books = {book_of(), other};
  cache.synced_at = "2026-12-29T10:00:00+00:00";
  int n = 0;
  // n keeps counting through both loops, so the ten cards are t0 to t9 in one book and o10 to o19
  // in the other. The same uids thus occur in both books.
  for (const TrickyCard& c : kTrickyCards) add(cache, "t" + std::to_string(n++), std::string(c.body));
  for (const TrickyCard& c : kTrickyCards) add(cache, "o" + std::to_string(n++), std::string(c.body), other_url);
  add(cache, "a", card("UID:a\r\nFN:Anne\r\nEMAIL:a@example.org\r\nEMAIL:a2@example.org\r\n"), other_url);
  add(cache, "gone", card("UID:g\r\nFN:Partie\r\n"), "https://dav.example.org/u/gone/");
  add(cache, "g1", card("KIND:group\r\nFN:Amis\r\nMEMBER:urn:uuid:a\r\nMEMBER:urn:uuid:low\r\nMEMBER:urn:uuid:x\r\n"));
  add(cache, "g2", card("KIND:group\r\nMEMBER:mailto:a@example.org\r\nMEMBER:urn:uuid:a\r\n"), other_url);

  // The direct writer must agree with the route through the records, which is the reference here.
  const std::string text = contacts_snapshot_text("acc-1", cache);
  EXPECT_EQ(text, contacts_snapshot_write_json(contacts_snapshot_of("acc-1", cache)));
  // Two texts could be equal and both lack the groups, so these searches also pin some content.
  EXPECT_NE(text.find(R"("name":"Amis")"), std::string::npos);
  EXPECT_NE(text.find(R"("members":["a@example.org","a2@example.org"],"unresolvedMembers":0)"), std::string::npos);
}

// A cache large enough to be read in parts gives the same text: equal names spread over every
// part keep the cache's order, and a uid that several cards share names the first of them in
// that order.
TEST(VcardContacts, ALargeCacheReadInPartsGivesTheSameText) {
  DavCache cache;
  const std::string other_url = "https://dav.example.org/u/autre/";
  cache.address_books = {book_of(), book_of(other_url, "Autre")};
  const std::string_view names[] = {"Zoé", "alice", "Émile", "BOB", "bob", "Ålesund"};
  // Every third card goes to the other book, which puts the cards named BOB there and those named
  // bob in the first one. Equal names once lower-cased therefore meet across the two books.
  for (int i = 0; i < 5000; ++i) {
    const std::string n = std::to_string(i);
    // 5000 cards share 1200 uids, so each uid belongs to at least four cards, and u0 to u199 to
    // five. Each card has its own address, so picking a different card for a uid changes the
    // members of a group.
    const std::string uid = "u" + std::to_string(i % 1200);
    std::string body = "UID:" + uid + "\r\nFN:";
    body += names[i % 6];
    // Every fifth card keeps the bare name, so a thousand cards share six names and only the
    // cache's order can decide between them.
    if (i % 5 != 0) body += " " + n;
    body += "\r\nEMAIL:c" + n + "@example.org\r\n";
    add(cache, "c" + n, card(body), i % 3 == 0 ? other_url : kBookUrl);
  }
  for (int g = 0; g < 40; ++g) {
    std::string lines = "KIND:group\r\nFN:Groupe " + std::to_string(g) + "\r\n";
    // Uids from u1200 to u1299 belong to no card, so some members stay unresolved: group 39 starts
    // at 39 * 31 = 1209. Its member 28 gives 1405, which wraps round to u105, a uid that five
    // cards share.
    for (int m = 0; m < 30; ++m) lines += "MEMBER:urn:uuid:u" + std::to_string((g * 31 + m * 7) % 1300) + "\r\n";
    add(cache, "g" + std::to_string(g), card(lines), g % 2 == 0 ? other_url : kBookUrl);
  }
  const ContactsSnapshot records = contacts_snapshot_of("acc-1", cache);
  // Makes sure that all the cards were read as contacts and none of the 40 groups was, before the
  // two texts are compared.
  ASSERT_EQ(records.contacts.size(), 5000u);
  EXPECT_EQ(contacts_snapshot_text("acc-1", cache), contacts_snapshot_write_json(records));
}

}  // namespace
}  // namespace mervok::dav
