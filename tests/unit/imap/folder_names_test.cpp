/*
 * Checks the rules for folder names without a server: which names are accepted, which path a
 * create or rename asks for, whether that path is free, and how a server's refusal reads. A
 * readable name is trimmed, checked against the delimiter in use and encoded in modified UTF-7
 * before it becomes part of a path. The delimiter and a possible INBOX prefix are both worked out
 * from the folder listing. Errors are compared with their French text, so a change of wording has
 * to be made here as well.
 */
#include "engine/imap/folder_names.hpp"

#include <gtest/gtest.h>

namespace mervok::imap {
namespace {

// Only path, label and delimiter are set, and the label is just the raw path. Role, selectable and
// depth stay at their defaults.
ImapFolder folder(std::string path, std::optional<std::string> delimiter = "/") {
  ImapFolder f;
  f.path = std::move(path);
  f.label = f.path;
  f.delimiter = std::move(delimiter);
  return f;
}

// Takes a piece of text rather than a char because "é" is two bytes in UTF-8. Two hundred of them
// are 400 bytes, which shows that the length limit counts characters.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// A path or a refusal as one text, so that a table compares and prints both.
std::string shown(const Result<std::string>& result) {
  if (result) return *result;
  return std::string(error_code_name(result.error().code)) + ": " + result.error().message;
}

// Must keep the same "code: message" form that shown gives, as the two are compared as text.
std::string refusal(std::string_view message) { return "invalid_configuration: " + std::string(message); }

// "*" and "%" are wildcards in the IMAP LIST command, so a folder with such a name could not be
// listed by its exact name.
const std::string kWildcard = "Un nom de dossier ne peut contenir ni « * », ni « % », ni caractère de contrôle.";

// INBOX has no delimiter and "a" an empty one, so both are passed over. The "." of "b" is taken
// and the "/" of "c" no longer counts.
TEST(FolderNames, DelimiterIsTheFirstListedOneElseSlash) {
  EXPECT_EQ(hierarchy_delimiter({}), "/");
  EXPECT_EQ(hierarchy_delimiter({folder("INBOX", std::nullopt), folder("a", ""), folder("b", "."), folder("c", "/")}),
            ".");
}

TEST(FolderNames, ValidatesNamesInOrder) {
  struct Case {
    std::string name;
    std::string delimiter;
    std::optional<std::string> accepted;  // else the refusal below
    std::string message;
  };
  const Case cases[] = {
      {"  Factures  ", "/", "Factures", ""},
      {"\tÉté\n", "/", "Été", ""},
      {"   ", "/", std::nullopt, "Donnez un nom à ce dossier."},
      {"\u00a0\u3000", "/", std::nullopt, "Donnez un nom à ce dossier."},
      {repeated("é", 200), "/", repeated("é", 200), ""},
      {repeated("é", 201), "/", std::nullopt, "Ce nom est trop long (200 caractères au plus)."},
      {"a*b", "/", std::nullopt, kWildcard},
      {"100%", "/", std::nullopt, kWildcard},
      {"a\x01z", "/", std::nullopt, kWildcard},
      {"a\u0085z", "/", std::nullopt, kWildcard},
      {"a/b", "/", std::nullopt, "Un nom de dossier ne peut pas contenir « / » sur ce serveur."},
      {"a.b", ".", std::nullopt, "Un nom de dossier ne peut pas contenir « . » sur ce serveur."},
      {"a.b", "/", "a.b", ""},
      {"*/", "/", std::nullopt, kWildcard},  // the wildcard check comes before the delimiter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = validate_folder_name(c.name, c.delimiter);
    if (c.accepted) {
      ASSERT_TRUE(result.has_value()) << result.error().message;
      EXPECT_EQ(*result, *c.accepted);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), (EngineError{code::invalid_configuration, c.message}));
    }
  }
}

// is_valid_folder_segment is stricter than validate_folder_name: "\tx" is refused here, where the
// other would trim the tab.
TEST(FolderNames, SegmentsForTheRules) {
  EXPECT_TRUE(is_valid_folder_segment(" Clients "));
  EXPECT_TRUE(is_valid_folder_segment(repeated("é", 200)));
  EXPECT_FALSE(is_valid_folder_segment(" " + repeated("é", 200)));  // counted before trimming
  for (const char* bad : {"", "  ", "a*b", "a%", "\tx", "x\n"}) EXPECT_FALSE(is_valid_folder_segment(bad)) << bad;

  // INBOX is case-insensitive in IMAP, but only as the whole name; "INBOX.x" is another folder.
  EXPECT_FALSE(is_not_inbox("iNbOx"));
  EXPECT_TRUE(is_not_inbox("INBOX.x"));

  using Segments = std::vector<std::string>;
  // A leading INBOX is dropped when more segments follow, and kept when it is the whole path.
  // Empty segments vanish and the rest is decoded, so the original path cannot always be rebuilt
  // from the result.
  EXPECT_EQ(folder_path_segments("INBOX.Clients.Lyon", "."), (Segments{"Clients", "Lyon"}));
  EXPECT_EQ(folder_path_segments("INBOX", "."), (Segments{"INBOX"}));
  EXPECT_EQ(folder_path_segments("inbox/x", "/"), (Segments{"x"}));
  EXPECT_EQ(folder_path_segments("a//b/", "/"), (Segments{"a", "b"}));
  EXPECT_EQ(folder_path_segments("a/b", std::nullopt), (Segments{"a/b"}));
  EXPECT_EQ(folder_path_segments("Clients/&AMk-t&AOk-", "/"), (Segments{"Clients", "Été"}));
  EXPECT_EQ(folder_path_segments("", "/"), Segments{});
}

TEST(FolderNames, PathsForCreate) {
  // Each folder other than INBOX lies below it, as on servers that keep personal folders there.
  // New folders must then get the "INBOX." prefix.
  const std::vector<ImapFolder> under_inbox = {folder("INBOX", "."), folder("INBOX.Sent", "."),
                                               folder("INBOX.Archives", ".")};
  std::vector<ImapFolder> with_notes = under_inbox;
  // One folder outside INBOX is enough to show that the top level can be used, so the prefix goes
  // away.
  with_notes.push_back(folder("Notes", "."));
  const std::vector<ImapFolder> no_delimiter = {folder("INBOX", std::nullopt), folder("Projets", std::nullopt)};
  struct Case {
    const char* name;
    std::vector<ImapFolder> folders;
    std::vector<std::string> segments;
    std::string expected;
  };
  const std::string invalid_name = refusal("Nom de dossier invalide.");
  // INBOX alone proves nothing about where folders belong, hence no prefix in that row. Wildcards,
  // blank segments and a wrong number of segments share one general message, while a segment
  // holding the delimiter gets its own. " Clients " and "Été" become "INBOX.Clients.&AMk-t&AOk-":
  // trimmed, encoded, joined, then prefixed.
  const Case cases[] = {
      {"all folders under INBOX", under_inbox, {"Projets"}, "INBOX.Projets"},
      {"one folder outside INBOX", with_notes, {"Projets"}, "Projets"},
      {"only INBOX: no prefix", {folder("INBOX", ".")}, {"Projets"}, "Projets"},
      {"no folders at all", {}, {"A", "B"}, "A/B"},
      {"no delimiter listed", no_delimiter, {"Projets", "Suivi"}, "Projets/Suivi"},
      {"trimmed and encoded", under_inbox, {" Clients ", "Été"}, "INBOX.Clients.&AMk-t&AOk-"},
      {"no segment", under_inbox, {}, invalid_name},
      {"eleven segments", under_inbox, std::vector<std::string>(11, "a"), invalid_name},
      {"blank segment", under_inbox, {"a", "  "}, invalid_name},
      {"wildcard", under_inbox, {"a*b"}, invalid_name},
      {"the delimiter", under_inbox, {"a.b"}, refusal("Un nom de dossier ne peut pas contenir « . » sur ce serveur.")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shown(folder_path_for_create(c.folders, c.segments)), c.expected);
  }
}

TEST(FolderNames, ChildAndRenamePaths) {
  const std::vector<ImapFolder> listing = {folder("INBOX", std::nullopt), folder("Projets", std::nullopt)};
  // Neither the parent nor the listing names a delimiter, so "/" is used.
  EXPECT_EQ(shown(build_child_path(listing, &listing[1], "Suivi")), "Projets/Suivi");
  // This parent is not in the listing. Its own "." is used rather than the fallback the listing
  // would give.
  const ImapFolder dotted = folder("INBOX.Clients", ".");
  EXPECT_EQ(shown(build_child_path(listing, &dotted, "Été")), "INBOX.Clients.&AMk-t&AOk-");
  // A null parent means the top level, where the rules for a new path apply.
  EXPECT_EQ(shown(build_child_path(listing, nullptr, "Projets")), "Projets");

  // Only the last segment is replaced and the parent part stays as it is. Without a delimiter the
  // whole path is one segment, so "a/b" becomes just "Nantes".
  EXPECT_EQ(rename_target_path(folder("Clients/Lyon"), "Nantes"), "Clients/Nantes");
  EXPECT_EQ(rename_target_path(folder("INBOX.Projets", "."), "Été"), "INBOX.&AMk-t&AOk-");
  EXPECT_EQ(rename_target_path(folder("a/b", std::nullopt), "Nantes"), "Nantes");
  EXPECT_EQ(rename_target_path(folder("Top"), "Nouveau"), "Nouveau");
}

TEST(FolderNames, PathFreeAndDescendants) {
  const std::vector<ImapFolder> listing = {folder("INBOX"), folder("Archives"), folder("Clients/Lyon")};
  const EngineError exists{code::folder_exists, "Un dossier porte déjà ce nom à cet emplacement."};
  // Full paths are compared without regard to case, because some servers cannot hold two folders
  // that differ only in case.
  EXPECT_EQ(ensure_path_free(listing, "archives").error(), exists);
  EXPECT_EQ(ensure_path_free(listing, "clients/LYON").error(), exists);
  // The third argument is the current path of the folder being renamed. It does not block itself,
  // so a change of case alone is possible.
  EXPECT_TRUE(ensure_path_free(listing, "archives", std::string("Archives")).has_value());
  // "Lyon" exists only below Clients, and at the top it is free. An accent, unlike case, makes a
  // different name.
  EXPECT_TRUE(ensure_path_free(listing, "Lyon").has_value());
  EXPECT_TRUE(ensure_path_free(listing, "Archivés").has_value());

  EXPECT_TRUE(is_same_or_descendant("Clients/Lyon", "Clients/Lyon", "/"));
  EXPECT_TRUE(is_same_or_descendant("Clients/Lyon/2024", "Clients/Lyon", "/"));
  // A common beginning is not enough: the delimiter must follow it. After "Clients/Lyon" comes "n"
  // here, so this is a neighbour and not a child.
  EXPECT_FALSE(is_same_or_descendant("Clients/Lyonnais", "Clients/Lyon", "/"));
  EXPECT_FALSE(is_same_or_descendant("Projets2", "Projets", "/"));
  EXPECT_FALSE(is_same_or_descendant("Clients", "Clients/Lyon", "/"));
}

TEST(FolderNames, ClassifiesRefusals) {
  auto no = [](std::string text, std::optional<ResponseCode> code = std::nullopt) {
    ImapFailure failure = ImapFailure::of(FailureKind::no);
    failure.text = std::move(text);
    failure.code = std::move(code);
    return failure;
  };
  const std::string exists = "Un dossier porte déjà ce nom à cet emplacement.";
  const std::string missing = "Ce dossier n’existe plus sur le serveur.";
  struct Case {
    ImapFailure failure;
    const char* verb;
    std::string message;
  };
  // A response code can decide alone, as NOPERM does beside a text that says nothing about rights.
  // "does not exist" must be told apart from "exists", or a missing folder would be reported as a
  // duplicate. The verb is put into the French sentence. In the last row 159 of the 170 x's
  // remain, and neither the leading space nor the control character is shown.
  const Case cases[] = {
      {no("Mailbox already exists"), "créer", exists},
      {no("Quota exists"), "créer", exists},
      {no("Mailbox does not exist"), "renommer", missing},
      {no("Mailbox doesn't exist", CodeOther{"NONEXISTENT", ""}), "supprimer", missing},
      {no("No such folder"), "lire", missing},
      {no("Permission denied"), "supprimer",
       "Le serveur ne vous autorise pas à supprimer ce dossier : vos droits sur ce compte ne le permettent pas."},
      {no("Refusé", CodeOther{"NOPERM", ""}), "créer",
       "Le serveur ne vous autorise pas à créer ce dossier : vos droits sur ce compte ne le permettent pas."},
      {no("Internal error"), "créer", "Le serveur a refusé de créer ce dossier (Internal error)."},
      {no(""), "renommer", "Le serveur a refusé de renommer ce dossier ()."},
      {no(" \x01" + repeated("x", 170)), "lire",
       "Le serveur a refusé de lire ce dossier (" + repeated("x", 159) + ")."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure.text);
    EXPECT_EQ(classify_folder_refusal(c.failure, c.verb), (EngineError{code::server_refused, c.message}));
  }
  // BAD is treated as a refusal like NO. A closed connection or a bad argument is not an answer
  // from the server, so those kinds map to the network and protocol errors.
  ImapFailure bad = no("Permission denied");
  bad.kind = FailureKind::bad;
  EXPECT_EQ(classify_folder_refusal(bad, "créer").code, code::server_refused);
  EXPECT_EQ(classify_folder_refusal(ImapFailure::of(FailureKind::closed), "créer"), network_error());
  EXPECT_EQ(classify_folder_refusal(ImapFailure::of(FailureKind::argument), "créer"), protocol_error());
}

}  // namespace
}  // namespace mervok::imap
