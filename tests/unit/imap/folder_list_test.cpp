/*
 * Checks how a raw folder listing becomes an ordered list of folders with role, label and depth,
 * and how that list is written as JSON. No server takes part: item builds the input and folder the
 * expected output. Roles come from the server's special-use attributes or else from folder names,
 * and a fill pass then hands out roles that are still free. Whole lists are compared, so an
 * expected list fixes the order as well as the fields.
 */
#include "engine/imap/folder_list.hpp"

#include <gtest/gtest.h>

namespace mervok::imap {
namespace {

// The name is the raw path as the server lists it, still encoded and with its parents.
ListData item(std::vector<std::string> attributes, std::optional<std::string> delimiter, std::string name) {
  return ListData{ListData::Kind::list, std::move(attributes), std::move(delimiter), std::move(name)};
}

// The parameters do not follow the field order of ImapFolder: the delimiter comes last here but
// third in the initializer, and depth comes before selectable. The defaults describe a selectable
// folder at the top of a "/" hierarchy.
ImapFolder folder(std::string path, std::string label, std::optional<std::string> role, std::uint32_t depth = 0,
                  bool selectable = true, std::optional<std::string> delimiter = "/") {
  return ImapFolder{std::move(path), std::move(label), std::move(delimiter), std::move(role), selectable, depth};
}

struct ListingCase {
  const char* name;
  // The order matters: it settles which of two equal candidates gets a role, and how paths that
  // differ only in case are sorted.
  std::vector<ListData> listing;
  // Sorted by the rank of the role, then by lower-cased raw path; folders without a role come
  // last.
  std::vector<ImapFolder> expected;
};

TEST(FolderList, GivesRolesLabelsDepthAndOrder) {
  // In the fill pass row, INBOX/Archive is listed before Archives, but Archives has depth 0 and
  // wins the archive role. A/Trash and B/Trash both have depth 1, so the one listed first becomes
  // trash and the other keeps its own name. Most roles replace the label, as "Envois" becomes
  // "Envoyés", while archive and flagged folders keep the server's name. Depth counts delimiters,
  // so "x/" has depth 1 although nothing follows the slash.
  const ListingCase cases[] = {
      {"inbox in any case, even with a special-use attribute; INBOX/Sent is not the inbox (it fills sent)",
       {item({"\\Sent"}, "/", "inbox"), item({}, "/", "INBOX/Sent")},
       {folder("inbox", "Réception", "inbox"), folder("INBOX/Sent", "Envoyés", "sent", 1)}},
      {"one special-use folder turns name guessing off; the fill pass then gives trash",
       {item({"\\Sent"}, "/", "Envois"), item({}, "/", "Corbeille"), item({"\\Noselect"}, "/", "Trash")},
       {folder("Envois", "Envoyés", "sent"), folder("Corbeille", "Corbeille", "trash"),
        folder("Trash", "Trash", std::nullopt, 0, false)}},
      {"no special use: names at the top, even not selectable; nested only through the fill pass",
       {item({"\\Noselect"}, "/", "Sent Items"), item({}, "/", "INBOX/Drafts"), item({}, "/", "INBOX/Spam")},
       {folder("Sent Items", "Envoyés", "sent", 0, false), folder("INBOX/Drafts", "Brouillons", "drafts", 1),
        folder("INBOX/Spam", "Indésirables", "junk", 1)}},
      {"fill pass: smallest depth wins, then the server's order",
       {item({"\\Junk"}, "/", "J"), item({}, "/", "INBOX/Archive"), item({}, "/", "Archives"), item({}, "/", "A/Trash"),
        item({}, "/", "B/Trash")},
       {folder("J", "Indésirables", "junk"), folder("A/Trash", "Corbeille", "trash", 1),
        folder("Archives", "Archives", "archive"), folder("B/Trash", "Trash", std::nullopt, 1),
        folder("INBOX/Archive", "Archive", std::nullopt, 1)}},
      {"a selectable All folder becomes the archive and keeps its name",
       {item({"\\All", "\\HasNoChildren"}, "/", "Tous"), item({"\\Flagged"}, "/", "Suivis")},
       {folder("Tous", "Tous", "archive"), folder("Suivis", "Suivis", "flagged")}},
      {"modified UTF-7 path kept raw, role and label from the decoded name",
       {item({}, ".", "&AMk-l&AOk-ments envoy&AOk-s"), item({}, ".", "Caf&AOk-")},
       {folder("&AMk-l&AOk-ments envoy&AOk-s", "Envoyés", "sent", 0, true, "."),
        folder("Caf&AOk-", "Café", std::nullopt, 0, true, ".")}},
      {"NIL delimiter: one segment; a trailing delimiter gives an empty last segment",
       {item({}, std::nullopt, "a/b"), item({}, "/", "x/")},
       {folder("a/b", "a/b", std::nullopt, 0, true, std::nullopt), folder("x/", "x/", std::nullopt, 1)}},
      {"labels that decode to nothing showable show the raw name; a name that is not UTF-8 never opens",
       {item({}, "/", "&AAA-"), item({}, "/", "&ABc-"), item({}, "/", "&,,,,-"), item({}, "/", "&AB-"),
        item({}, "/", "Caf\xe9"), item({}, "/", "a/&ACA-"), item({}, "/", std::string("n\0l", 3))},
       {folder("&,,,,-", "&,,,,-", std::nullopt), folder("&AAA-", "&AAA-", std::nullopt),
        folder("&AB-", "&AB-", std::nullopt), folder("&ABc-", "&ABc-", std::nullopt),
        folder("a/&ACA-", "&ACA-", std::nullopt, 1), folder("Caf\xe9", "Caf\uFFFD", std::nullopt, 0, false),
        folder(std::string("n\0l", 3), "n\uFFFDl", std::nullopt, 0, false)}},
      {"rank 6 by lower-cased raw path; paths equal but for case keep the server's order",
       {item({}, "/", "zeta"), item({}, "/", "Work"), item({}, "/", "archive-2023"), item({}, "/", "B"),
        item({}, "/", "b")},
       {folder("archive-2023", "archive-2023", std::nullopt), folder("B", "B", std::nullopt),
        folder("b", "b", std::nullopt), folder("Work", "Work", std::nullopt), folder("zeta", "zeta", std::nullopt)}},
  };
  for (const ListingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The path must come back byte for byte, since it is what later commands send to the server;
    // only the label is decoded or repaired.
    EXPECT_EQ(folders_from_listing(c.listing), c.expected);
  }
}

// The paths "a" to "e" run against the order of their roles, and "0" would be first by name. Any
// sorting by path ahead of role would therefore show.
TEST(FolderList, RoleOrderComesFirst) {
  const auto folders = folders_from_listing({item({"\\Archive"}, "/", "a"), item({"\\Trash"}, "/", "b"),
                                             item({"\\Junk"}, "/", "c"), item({"\\Drafts"}, "/", "d"),
                                             item({"\\Sent"}, "/", "e"), item({}, "/", "INBOX"), item({}, "/", "0")});
  std::vector<std::string> roles;
  roles.reserve(folders.size());
  // A dash marks a folder without a role, so that its place in the order is compared too.
  for (const auto& f : folders) roles.push_back(f.role.value_or("-"));
  EXPECT_EQ(roles, (std::vector<std::string>{"inbox", "sent", "drafts", "junk", "trash", "archive", "-"}));
}

TEST(FolderList, WritesCompactJson) {
  EXPECT_EQ(write_folders_json({}), "[]");
  // A missing delimiter or role is written as null, not left out. The comparison is on text, so
  // the order of the keys counts, and accented letters are expected unescaped.
  EXPECT_EQ(write_folders_json(
                {folder("INBOX", "Réception", "inbox"), folder("a", "a", std::nullopt, 0, false, std::nullopt)}),
            "[{\"path\":\"INBOX\",\"label\":\"Réception\",\"delimiter\":\"/\",\"role\":\"inbox\",\"selectable\":true,"
            "\"depth\":0},{\"path\":\"a\",\"label\":\"a\",\"delimiter\":null,\"role\":null,\"selectable\":false,"
            "\"depth\":0}]");
}

}  // namespace
}  // namespace mervok::imap
