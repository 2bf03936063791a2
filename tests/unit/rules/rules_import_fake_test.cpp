// The import preview: duplicates and folder matches over what was read, and the command
// against a scripted server for the listing (made only when needed, its failure shown).

#include <gtest/gtest.h>

#include <fstream>

#include <boost/json/serialize.hpp>

#include "../mail/fake_account.hpp"
#include "engine/rules/rules_import.hpp"
#include "engine/rules/rules_store.hpp"
#include "util/json.hpp"

namespace mervok {
namespace {

using namespace mail::test_support;
using imap::run_task;

// The label repeats the path, and every field not set here keeps its default, which is why the
// expected JSON further down shows a null role and a depth of 0.
imap::ImapFolder folder(std::string path, std::optional<std::string> delimiter, bool selectable = true) {
  imap::ImapFolder f;
  f.path = std::move(path);
  f.label = f.path;
  f.delimiter = std::move(delimiter);
  f.selectable = selectable;
  return f;
}

// Each path is split at its own folder's delimiter and compared segment by segment, ignoring case.
// A leading INBOX may be left out of the wanted segments: "travail", "FACTURES" finds
// INBOX.Travail.Factures. The rest must match in full, so "Factures" alone finds nothing although
// a path ends with it, and a third segment "2026" finds nothing either.
TEST(FolderMatchSegments, CaseInsensitiveSelectableAndWhole) {
  const std::vector<imap::ImapFolder> folders = {folder("INBOX.Travail", "."), folder("INBOX.Travail.Factures", "."),
                                                 folder("Archives", "/", false), folder("archives", "/"),
                                                 folder("Été/Lyon", "/")};
  struct Case {
    std::vector<std::string> wanted;
    const char* path;  // nullptr: none
  };
  const Case cases[] = {
      {{"travail", "FACTURES"}, "INBOX.Travail.Factures"},
      {{"Travail"}, "INBOX.Travail"},
      {{"Archives"}, "archives"},  // the \Noselect one is passed over
      {{"Factures"}, nullptr},
      {{"Travail", "Factures", "2026"}, nullptr},
      {{" Travail"}, nullptr},  // no trimming
  };
  for (const auto& c : cases) {
    const auto* found = folder_match_segments(folders, c.wanted);
    if (c.path == nullptr) {
      EXPECT_EQ(found, nullptr) << c.wanted.at(0);
    } else {
      // Fatal, unlike the other checks of the loop, because the next line reads through the
      // pointer.
      ASSERT_NE(found, nullptr) << c.wanted.at(0);
      EXPECT_EQ(found->path, c.path);
    }
  }
}

// Builds a rule as the store would hold it. An empty accounts list means the rule is not tied to
// one account, as with r2 below; a move holds the server's path, not the segments a portable file
// carries.
Rule stored(std::string id, std::string name, std::vector<std::string> accounts, std::vector<Condition> conditions,
            std::vector<RuleAction> actions, MatchMode mode = MatchMode::all) {
  Rule r;
  r.id = std::move(id);
  r.name = std::move(name);
  r.accounts = std::move(accounts);
  r.match_mode = mode;
  r.conditions = std::move(conditions);
  r.actions = std::move(actions);
  return r;
}

// Serialized items, so that two previews can be compared as plain text. The account and the
// read-only flag are fixed, which leaves the listing as the only thing that varies between two
// calls with the same items and rules.
std::string items_of(const std::vector<ImportItem>& items, const std::vector<Rule>& rules,
                     const PreviewFolders& listed) {
  return boost::json::serialize(import_preview_reply(items, rules, "acc-1", false, listed).at("items"));
}

// A compact summary per item: "name:duplicate:duplicateOf:matchedPath".
std::vector<std::string> summary(const boost::json::object& reply) {
  std::vector<std::string> out;
  for (const auto& v : reply.at("items").as_array()) {
    const auto& o = v.as_object();
    // Null becomes "-", so a summary line has its four parts whether or not a duplicate was found.
    const auto text = [](const boost::json::value& x) {
      return x.is_null() ? std::string("-") : std::string(x.as_string());
    };
    // A rule with no move has a null folder, and a move that matched nothing has a folder with a
    // null matchedPath. Both end as "-", so a test that must tell them apart has to look at the
    // item itself.
    const std::string matched = o.at("folder").is_null() ? "-" : text(o.at("folder").as_object().at("matchedPath"));
    out.push_back(text(o.at("name")) + ":" + text(o.at("duplicate")) + ":" + text(o.at("duplicateOf")) + ":" + matched);
  }
  return out;
}

// An identical rule outranks a mere name match, and a stored rule outranks nothing when it belongs
// to another account: its content is passed over and only its name can still count. The items and
// stored rules are arranged so that each kind of duplicate shows up, and so do the near misses.
TEST(ImportPreviewReply, DuplicatesAndFolders) {
  using F = ConditionField;
  using O = ConditionOperator;
  // Lower case and without spaces, while the file says " FACTURE ": the two count as equal only
  // because values are compared trimmed and without regard to case.
  const Condition subject{F::subject, O::contains, "facture"};
  const Condition from{F::from, O::is, "a@b.fr"};
  const std::string file =
      R"({"format":"mervok-rules","version":1,"rules":[)"
      // 0: the same as r2 and r3 (the later names it)
      R"({"name":"Copie","matchMode":"all","conditions":[{"field":"subject","operator":"contains","value":" FACTURE "}],)"
      R"("actions":[{"type":"moveTo","folder":["travail","factures"]}]},)"
      // 1: the same as item 2 below, conditions in another order
      R"({"name":"Deux","matchMode":"any","conditions":[{"field":"from","operator":"is","value":"a@b.fr"},)"
      R"({"field":"subject","operator":"contains","value":"x"}],"actions":[{"type":"markRead"}]},)"
      R"({"name":"Deux bis","matchMode":"any","conditions":[{"field":"subject","operator":"contains","value":"X"},)"
      R"({"field":"from","operator":"is","value":"A@B.FR"}],"actions":[{"type":"markRead"}]},)"
      // 3: equal to a rule of another account only, with that rule's name
      R"({"name":"  autre compte ","matchMode":"all","conditions":[{"field":"from","operator":"is","value":"a@b.fr"}],)"
      R"("actions":[{"type":"trash"}]},)"
      // 4: equal to the account rule that cannot be shared
      R"({"name":"Perso","matchMode":"any","conditions":[{"field":"from","operator":"is","value":"a@b.fr"}],)"
      R"("actions":[{"type":"markUnread"}]},)"
      // 5: an error
      R"("x"]})";
  // One unreadable entry does not fail the whole parse. It stays in the list as an item with an
  // error, which keeps the positions of the others equal to their positions in the file.
  auto items = portable_rules_parse(file);
  ASSERT_TRUE(items);
  // r1 is tied to acc-2, r2 to no account, r3 and r4 to acc-1. Without its account condition r4
  // would equal the "Perso" item, so that item must come out as sameName and not as identical.
  const std::vector<Rule> rules = {
      stored("r1", "Autre compte", {"acc-2"}, {from}, {action::Trash{}}),
      stored("r2", "Factures", {}, {subject}, {action::MoveTo{"INBOX.Travail.Factures"}}),
      stored("r3", "Factures (2)", {"acc-1"}, {subject}, {action::MoveTo{"INBOX.Travail.Factures"}}),
      stored("r4", "Perso", {"acc-1"}, {Condition{F::account, O::is, "acc-1"}, from}, {action::MarkUnread{}},
             MatchMode::any),
  };
  // The empty optional means the listing succeeded. "Ancien" cannot be selected, so it must be
  // missing from the folders of the reply.
  const PreviewFolders listed{
      {folder("INBOX", "."), folder("INBOX.Travail.Factures", "."), folder("Ancien", ".", false)}, std::nullopt};
  const auto reply = import_preview_reply(*items, rules, "acc-1", true, listed);
  // Of two equal items in the file only the later is marked: "Deux" stays clear and "Deux bis"
  // points back to it. Names are matched trimmed and without case, yet duplicateOf keeps the
  // stored spelling, "Autre compte". An entry without a readable name is called after its position
  // plus one, so index 5 gives n° 6.
  EXPECT_EQ(summary(reply), (std::vector<std::string>{
                                "Copie:identical:Factures (2):INBOX.Travail.Factures",
                                "Deux:-:-:-",
                                "Deux bis:file:Deux:-",
                                "autre compte:sameName:Autre compte:-",
                                "Perso:sameName:Perso:-",
                                "Règle n° 6:-:-:-",
                            }));
  EXPECT_EQ(reply.at("readOnly"), true);
  // Compared as text, which also pins the order of the keys. A change in that order fails here
  // even when the values are right.
  EXPECT_EQ(boost::json::serialize(reply.at("folders")),
            R"([{"path":"INBOX","label":"INBOX","delimiter":".","role":null,"selectable":true,"depth":0},)"
            R"({"path":"INBOX.Travail.Factures","label":"INBOX.Travail.Factures","delimiter":".","role":null,)"
            R"("selectable":true,"depth":0}])");
  EXPECT_TRUE(reply.at("foldersError").is_null());
  // An error item carries the same keys as a good one, with null in place of whatever could not be
  // worked out, so a reader of the reply needs no test for absent keys.
  EXPECT_EQ(boost::json::serialize(reply.at("items").as_array().at(5)),
            R"({"index":5,"name":"Règle n° 6","error":"Contenu non reconnu : champ inconnu, absent ou de mauvais )"
            R"(type.","rule":null,"duplicate":null,"duplicateOf":null,"folder":null})");
  // The wanted segments and the label keep the file's spelling, while matchedPath gives the
  // server's own. Only the latter can name the folder to the server.
  EXPECT_EQ(boost::json::serialize(reply.at("items").as_array().at(0).at("folder")),
            R"({"wanted":["travail","factures"],"label":"travail / factures","matchedPath":"INBOX.Travail.Factures"})");

  // Without the listing, the stored move splits at "." and still matches; nothing is matched.
  const PreviewFolders failed{{}, "Connexion impossible."};
  // A failed listing costs the folder matches and nothing else: the duplicates are still found,
  // and the reason travels beside an empty folder array.
  const auto unlisted = import_preview_reply(*items, rules, "acc-1", false, failed);
  EXPECT_EQ(summary(unlisted).at(0), "Copie:identical:Factures (2):-");
  EXPECT_EQ(unlisted.at("foldersError"), "Connexion impossible.");
  EXPECT_EQ(unlisted.at("folders").as_array().size(), 0u);
  // Shows that the listing does reach the items. Item 0 has a matchedPath with the first listing
  // and null with the second.
  EXPECT_NE(items_of(*items, rules, listed), items_of(*items, rules, failed));
}

class ImportPreviewCommand : public FakeAccountTest {
 protected:
  ImportPreviewContext context() { return ImportPreviewContext{rules_, sessions()}; }
  // Runs the command to its end on the test's own loop. The check on completion is not fatal
  // because a fatal gtest assertion returns without a value, which a function with a result cannot
  // do.
  Result<boost::json::object> preview(std::string content, std::string account_id) {
    auto done = run_task(io_, rules_import_preview(context(), std::move(content), std::move(account_id)));
    EXPECT_TRUE(done.has_value()) << "the preview did not finish";
    // An error result stands in for the missing one, so the caller's own ASSERT fails cleanly and
    // an empty value is not read.
    if (!done) return EngineError{ErrorCode::invalid_configuration, "unfinished"};
    return std::move(*done);
  }
  // All four files lie in the test's directory, where a test can also write rules.json by hand to
  // set up a damaged store.
  RulesState rules_{RulesPaths{dir_ / "rules.json", dir_ / "rules-state.json", dir_ / "rules-history.json",
                               dir_ / "rules-runs.json"}};
};

// "Factures" is capitalised here and the scripted server lists "factures", so a match also proves
// that case is ignored through the whole command.
const std::string kMoveFile = R"({"format":"mervok-rules","version":1,"rules":[{"name":"F","matchMode":"all",)"
                              R"("conditions":[{"field":"subject","operator":"contains","value":"f"}],)"
                              R"("actions":[{"type":"moveTo","folder":["Factures"]}]}]})";

TEST_F(ImportPreviewCommand, ListsOnlyWhenNeededAndShowsAFailedListing) {
  // Only errors and no rule: nothing is sent (the server expects no connection).
  auto quiet = serve({});
  // The number 1 is no rule, so the file gives one error item, and the store is empty. With no
  // folder to match or compare, the reply has an empty array and a null foldersError, which sets
  // it apart from a listing that failed.
  auto errors_only = preview(R"({"format":"mervok-rules","version":1,"rules":[1]})", kAccount);
  ASSERT_TRUE(errors_only) << errors_only.error().message;
  EXPECT_EQ(boost::json::serialize(errors_only->at("folders")), "[]");
  EXPECT_TRUE(errors_only->at("foldersError").is_null());
  expect_done(quiet);

  // One session serves two previews: the first LIST succeeds, the second is refused. The NOOP
  // between them is the check made before an open session is used again.
  Transcript t = logged_in();
  t.expect("{tag} LIST \"\" *");
  t.send_line("* LIST () \"/\" \"INBOX\"");
  t.send_line("* LIST () \"/\" \"factures\"");
  t.send_line("{tag} OK listed");
  noop(t);
  t.expect("{tag} LIST \"\" *").send_line("{tag} NO [SERVERBUG] broken");
  t.expect_close();
  // The listing's one retry, on a fresh session.
  Transcript again = logged_in();
  again.expect("{tag} LIST \"\" *").send_line("{tag} NO [SERVERBUG] broken");
  again.expect_close();
  // One script per connection, in order: the first holds the good listing and the refused one, the
  // second the retry. A retry on the old session, or a second retry, would not fit the script.
  auto server = serve({t, again});
  auto listed = preview(kMoveFile, kAccount);
  ASSERT_TRUE(listed) << listed.error().message;
  EXPECT_EQ(summary(*listed), std::vector<std::string>{"F:-:-:factures"});

  auto failed = preview(kMoveFile, kAccount);
  // The refused listing is no failure of the command. The result must still be a reply, with the
  // reason in foldersError and the rule shown without a match.
  ASSERT_TRUE(failed) << failed.error().message;
  EXPECT_EQ(summary(*failed), std::vector<std::string>{"F:-:-:-"});
  EXPECT_FALSE(failed->at("foldersError").is_null());
  expect_done(server);
}

// The empty script is the point here: a bad file, an unknown account and a damaged store must each
// be refused before a connection is opened.
TEST_F(ImportPreviewCommand, RefusalsBeforeAnyListing) {
  auto server = serve({});
  auto bad_file = preview("{", kAccount);
  ASSERT_FALSE(bad_file);
  EXPECT_EQ(bad_file.error(),
            (EngineError{ErrorCode::rules_import_invalid, "Ce fichier n’est pas un fichier JSON valide."}));
  // The file is a good one, so the refusal can only come from the account.
  auto no_account = preview(kMoveFile, "acc-9");
  ASSERT_FALSE(no_account);
  EXPECT_EQ(no_account.error(), error_not_found("Compte"));
  {
    // The inner block closes the stream, which flushes the lone bracket to disk before the command
    // reads the file.
    std::ofstream out(dir_ / "rules.json");
    out << "[";
  }
  auto corrupt = preview(kMoveFile, kAccount);
  ASSERT_FALSE(corrupt);
  // A damaged store is reported and not taken for an empty list, which a later save would then
  // write over the user's rules.
  EXPECT_EQ(corrupt.error().code, ErrorCode::rules_corrupt);
  expect_done(server);
}

// Names are compared trimmed and without case, accented letters included: "lu (IMPORTÉE)" blocks
// "Lu (importée)" and leads to "Lu (importée 2)". A free name comes back trimmed but otherwise as
// written. When a suffix is needed, a long name is cut first: 120 letters become 100, then the
// suffix is added whole.
TEST(ImportRuleName, SuffixesAgainstTheList) {
  const std::string long_name(120, 'a');
  struct Case {
    std::vector<std::string> names;
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {{"Autre"}, "  Lu ", "Lu"},
      {{" LU "}, "Lu", "Lu (importée)"},
      {{"Lu", "lu (IMPORTÉE)"}, "Lu", "Lu (importée 2)"},
      {{"Lu", "Lu (importée)", "Lu (importée 2)"}, "Lu", "Lu (importée 3)"},
      {{long_name}, long_name, std::string(100, 'a') + " (importée)"},
  };
  for (const auto& c : cases) EXPECT_EQ(import_rule_name(c.names, c.name), c.expected) << c.expected;
}

// Strict about the types of known keys, lenient about unknown ones such as "other". A null folder
// equals an absent one, but a null createFolder is refused. The order of the file is kept, here 2,
// 0, 1, and not sorted by index.
TEST(ImportSelections, ReadStrictlyWithDefaults) {
  auto read = import_selections_from_value(*json_parse(
      R"([{"index":2},{"index":0,"folder":"INBOX/A","createFolder":true,"other":1},{"index":1,"folder":null}])"));
  ASSERT_TRUE(read);
  EXPECT_EQ(*read,
            (std::vector<ImportSelection>{{2, std::nullopt, false}, {0, "INBOX/A", true}, {1, std::nullopt, false}}));
  // Each text is valid JSON, so the refusal comes from the reader of selections and not from the
  // parser. A single bad entry refuses the whole array.
  for (const char* bad : {R"([{}])", R"([{"index":-1}])", R"([{"index":1,"createFolder":null}])",
                          R"([{"index":1,"folder":3}])", R"({"index":1})"}) {
    EXPECT_FALSE(import_selections_from_value(*json_parse(bad))) << bad;
  }
}

class ImportCommitCommand : public FakeAccountTest {
 protected:
  // The selections go through the same reader as a real request, so they must be well formed; a
  // wrong index or folder is left for the commit itself to report.
  Result<boost::json::object> commit(const std::string& content, const std::string& selections) {
    auto parsed = import_selections_from_value(*json_parse(selections));
    EXPECT_TRUE(parsed);
    ImportCommitContext ctx{rules_, sessions(), 5s};
    auto done = run_task(io_, rules_import_commit(ctx, content, kAccount, *parsed));
    EXPECT_TRUE(done.has_value()) << "the commit did not finish";
    if (!done) return EngineError{ErrorCode::invalid_configuration, "unfinished"};
    return std::move(*done);
  }
  // Kept by the fixture and not by commit(), so a test can load what was saved, save a rule in the
  // middle of a commit, or commit twice on the same store.
  RulesState rules_{RulesPaths{dir_ / "rules.json", dir_ / "rules-state.json", dir_ / "rules-history.json",
                               dir_ / "rules-runs.json"}};
};

// The name and value are put between quotes without escaping, so they must hold no quote or
// backslash. The action is inserted as it is and has to be a complete JSON object.
std::string portable(const std::string& name, const std::string& value, const std::string& action) {
  return R"({"name":")" + name +
         R"(","matchMode":"all","conditions":[{"field":"subject","operator":"contains",)"
         R"("value":")" +
         value + R"("}],"actions":[)" + action + "]}";
}
// Takes the segments already quoted and separated by commas: "Travail","Factures" gives a folder
// array of two.
std::string move_to(const std::string& segments) { return R"({"type":"moveTo","folder":[)" + segments + "]}"; }

TEST_F(ImportCommitCommand, SelectionsFoldersNamesAndTheSave) {
  // Positions used by the selections below: 0 Lu, 1 Factures, 2 Factures bis, 3 Archive, 4 the
  // unreadable "x", 5 Clients, 6 Clients 2, 7 Clients 3. There is no 8.
  const std::string file =
      R"({"format":"mervok-rules","version":1,"rules":[)" + portable("Lu", "a", R"({"type":"markRead"})") + "," +
      portable("Factures", "b", move_to(R"("Travail","Factures")")) + "," +
      portable("Factures bis", "c", move_to(R"("travail","FACTURES")")) + "," +
      portable("Archive", "d", move_to(R"("Archives")")) + R"(,"x",)" +
      portable("Clients", "e", move_to(R"("Clients")")) + "," + portable("Clients 2", "f", move_to(R"("Clients")")) +
      "," + portable("Clients 3", "g", move_to(R"("Clients")")) + "]}";
  // "lu" differs from the imported "Lu" only by case, which is enough to force the suffix.
  Rule existing;
  existing.id = "r1";
  existing.name = "lu";
  existing.conditions = {Condition{ConditionField::from, ConditionOperator::contains, "x"}};
  existing.actions = {action::MarkRead{}};
  ASSERT_TRUE(rules_save_all(rules_, {existing}));

  const std::vector<std::string> before = {R"(() "/" "INBOX")", R"(() "/" "archives")", R"(() "/" "Clients")"};
  Transcript t = logged_in();
  // Appends one whole LIST exchange to the script, so the order of the calls below is the order in
  // which the server expects the commands.
  const auto list = [&t](const std::vector<std::string>& folders) {
    t.expect("{tag} LIST \"\" *");
    for (const auto& f : folders) t.send_line("* LIST " + f);
    t.send_line("{tag} OK listed");
  };
  list(before);  // for the first creation: nothing matches
  noop(t);
  t.expect("{tag} CREATE \"Travail/Factures\"").send_line("{tag} OK created");
  t.expect("{tag} SUBSCRIBE \"Travail/Factures\"").send_line("{tag} OK");
  auto after = before;
  after.push_back(R"(() "/" "Travail/Factures")");
  noop(t);
  list(after);  // the creation checked
  noop(t);
  list(after);  // the second creation finds "archives": no CREATE
  noop(t);
  list(after);  // a chosen folder, listed again since a folder was obtained
  // Nothing more may be sent. "Factures bis" takes the folder just created for "Factures", and
  // "Gone" is looked up in the listing already fetched for "Clients", so neither adds an exchange.
  t.expect_close();
  auto server = serve({t});

  auto done = commit(file, R"([{"index":0},{"index":1,"createFolder":true},{"index":2,"createFolder":true},)"
                           R"({"index":3,"createFolder":true,"folder":"ignored"},{"index":4},)"
                           R"({"index":5,"folder":"Clients"},{"index":6,"folder":"Gone"},{"index":7},)"
                           R"({"index":0},{"index":8}])");
  ASSERT_TRUE(done) << done.error().message;
  // The raw string needs its own delimiter, since the text holds a closing parenthesis followed by
  // a quote, which would end a plain one. Index 0 is selected twice but imported once, and the
  // repeat is no error.
  EXPECT_EQ(boost::json::serialize(done->at("imported")),
            R"x(["Lu (importée)","Factures","Factures bis","Archive","Clients"])x");
  // Labels in the file's spelling. "Archives" is reported although no CREATE was sent for it,
  // because its creation was asked for and ended with a usable folder.
  EXPECT_EQ(boost::json::serialize(done->at("foldersCreated")), R"(["Travail / Factures","Archives"])");
  // One message for each failed selection, in the order of the selections: 4, 6, 7, then 8. The
  // last has no rule behind it, so its message has no name to begin with.
  EXPECT_EQ(boost::json::serialize(done->at("errors")),
            R"(["Règle n° 5 : Contenu non reconnu : champ inconnu, absent ou de mauvais type.",)"
            R"("Clients 2 : le dossier choisi n’existe plus sur ce compte.",)"
            R"("Clients 3 : aucun dossier choisi pour « Clients ».",)"
            R"("Une règle choisie ne figure pas dans le fichier."])");
  expect_done(server);

  auto stored = rules_load(rules_);
  ASSERT_TRUE(stored);
  // The rule already stored plus the five imported. The failed selections do not hold back the
  // good ones.
  ASSERT_EQ(stored->size(), 6u);
  EXPECT_EQ(stored->at(0), existing);
  // Entry 0 belongs to stored rule 1, hence the i - 1 below. The empty string stands for "Lu",
  // which marks as read and has no folder; "archives" is the server's spelling, not the file's.
  const std::vector<std::string> targets = {"", "Travail/Factures", "Travail/Factures", "archives", "Clients"};
  for (std::size_t i = 1; i < 6; ++i) {
    const Rule& r = stored->at(i);
    EXPECT_EQ(r.id.substr(0, 5), "rule-");
    EXPECT_EQ(r.id.size(), 41u);
    // An imported rule arrives switched off, with no activation time and tied to the one account,
    // so it does not act on mail until someone enables it.
    EXPECT_FALSE(r.enabled);
    EXPECT_FALSE(r.active_since);
    EXPECT_EQ(r.accounts, std::vector<std::string>{kAccount});
    const auto* move = std::get_if<action::MoveTo>(&r.actions.at(0));
    EXPECT_EQ(move != nullptr ? move->folder : "", targets[i - 1]) << r.name;
  }
  // The reply carries the list as it was saved, so a caller can show it without loading it again.
  EXPECT_EQ(rules_to_value(*stored), done->at("rules"));
}

TEST_F(ImportCommitCommand, ARefusedCreateAndNothingToSave) {
  const std::string file = R"({"format":"mervok-rules","version":1,"rules":[)" +
                           portable("Un", "a", move_to(R"("Refusé")")) + "," +
                           portable("Deux", "b", move_to(R"("Fait")")) + "]}";
  Transcript t = logged_in();
  const auto list = [&t](const std::vector<std::string>& folders) {
    t.expect("{tag} LIST \"\" *");
    for (const auto& f : folders) t.send_line("* LIST " + f);
    t.send_line("{tag} OK listed");
  };
  list({R"(() "/" "INBOX")"});
  noop(t);
  // The é goes out in IMAP's modified UTF-7: U+00E9 is the bytes 00 E9, which in base64 give AOk,
  // set between & and -.
  t.expect("{tag} CREATE \"Refus&AOk-\"").send_line("{tag} NO [CANNOT] non");
  noop(t);
  // A refused CREATE is followed by a new listing, since the answer alone does not tell whether
  // the folder exists. Here it is still absent, so the first rule fails.
  list({R"(() "/" "INBOX")"});
  noop(t);
  // The second rule's own look before creating. The refusal of the first does not stop the commit.
  list({R"(() "/" "INBOX")"});
  noop(t);
  // Refused, yet there afterwards: the folder is used.
  t.expect("{tag} CREATE \"Fait\"").send_line("{tag} NO [ALREADYEXISTS] exists");
  noop(t);
  list({R"(() "/" "INBOX")", R"(() "/" "Fait")"});
  t.expect_close();
  auto server = serve({t});
  auto done = commit(file, R"([{"index":0,"createFolder":true},{"index":1,"createFolder":true}])");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(boost::json::serialize(done->at("imported")), R"(["Deux"])");
  // The listing decides and not the answer to CREATE: "Fait" was refused but is there, so it is
  // reported and its rule imported.
  EXPECT_EQ(boost::json::serialize(done->at("foldersCreated")), R"(["Fait"])");
  ASSERT_EQ(done->at("errors").as_array().size(), 1u);
  const std::string error(done->at("errors").as_array().at(0).as_string());
  // Searching backwards from position 0 can only match at the start, so this tests a prefix. What
  // follows it is the reason, left open here.
  EXPECT_EQ(error.rfind("Un : dossier « Refusé » non créé. ", 0), 0u) << error;
  expect_done(server);

  // Only failing selections: nothing written, the list as loaded.
  auto none = commit(file, R"([{"index":0},{"index":5}])");
  ASSERT_TRUE(none);
  // Makes sure the next comparison is not between two empty lists: the first commit did store
  // "Deux", and the second must leave it there.
  EXPECT_EQ(boost::json::serialize(done->at("rules")).find("Deux") != std::string::npos, true);
  EXPECT_EQ(none->at("rules"), done->at("rules"));
  EXPECT_EQ(none->at("imported").as_array().size(), 0u);
}

// The commit must read the stored list after its work on the server, not before. With an earlier
// copy, the save would drop the other rule and "Neuf" would look like a free name.
TEST_F(ImportCommitCommand, ARuleSavedWhileTheCommitWaitsOnTheServerIsKept) {
  const std::string file =
      R"({"format":"mervok-rules","version":1,"rules":[)" + portable("Neuf", "a", move_to(R"("Neuf")")) + "]}";
  Rule meanwhile;
  meanwhile.id = "r-meanwhile";
  meanwhile.name = "Neuf";
  meanwhile.conditions = {Condition{ConditionField::from, ConditionOperator::contains, "x"}};
  meanwhile.actions = {action::MarkRead{}};
  Transcript t = logged_in();
  t.expect("{tag} LIST \"\" *").send_line("* LIST () \"/\" \"INBOX\"").send_line("{tag} OK listed");
  noop(t);
  // The user saves a rule of the same name while the folder is being created.
  t.expect_if("CREATE \"Neuf\"", [&](std::string_view line) {
     if (line.find(" CREATE \"Neuf\"") == std::string_view::npos) return false;
     // Saves while the commit is still waiting for the answer to CREATE. A failed save returns
     // false, so the script does not go on as if the rule were there.
     return static_cast<bool>(rules_save_all(rules_, {meanwhile}));
   }).send_line("m4 OK created");  // after LOGIN, LIST and NOOP
  t.expect("{tag} SUBSCRIBE \"Neuf\"").send_line("{tag} OK");
  noop(t);
  t.expect("{tag} LIST \"\" *")
      .send_line("* LIST () \"/\" \"INBOX\"")
      .send_line("* LIST () \"/\" \"Neuf\"")
      .send_line("{tag} OK listed");
  t.expect_close();
  auto server = serve({t});

  auto done = commit(file, R"([{"index":0,"createFolder":true}])");
  ASSERT_TRUE(done) << done.error().message;
  expect_done(server);
  auto stored = rules_load(rules_);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);
  // The rule saved in between comes first and the import is added behind it, with a name chosen
  // against the list as it stood by then.
  EXPECT_EQ(stored->at(0).id, "r-meanwhile");
  EXPECT_EQ(stored->at(1).name, "Neuf (importée)");
  EXPECT_EQ(boost::json::serialize(done->at("imported")), R"x(["Neuf (importée)"])x");
}

// Read-only stops the creation of a folder, not the import. Of the three rules, one needs no
// folder, one a missing folder and one an existing folder; only the second may fail.
TEST_F(ImportCommitCommand, AReadOnlyAccountImportsWhatNeedsNoNewFolder) {
  const std::string file =
      R"({"format":"mervok-rules","version":1,"rules":[)" + portable("Lu", "a", R"({"type":"markRead"})") + "," +
      portable("Neuf", "b", move_to(R"("Neuf")")) + "," + portable("Existant", "c", move_to(R"("Clients")")) + "]}";
  // A single LIST and no CREATE: the refusal is made on this side, without asking the server. As
  // no folder was obtained, one listing is enough for the whole commit.
  Transcript t = logged_in();
  t.expect("{tag} LIST \"\" *");
  t.send_line("* LIST () \"/\" \"INBOX\"");
  t.send_line("* LIST () \"/\" \"Clients\"");
  t.send_line("{tag} OK listed");
  t.expect_close();
  auto server = serve({t});
  // A copy, because the store it is read from is replaced below.
  AccountConfig account = *account_find(*accounts_, kAccount);
  account.read_only = true;
  ASSERT_TRUE(accounts_write(dir_ / "accounts.json", {account}));
  // The store is built again after the write so that it holds the changed account. This has to
  // come before commit(), which asks for the sessions when it is called.
  accounts_ = std::make_unique<AccountStore>(dir_ / "accounts.json");

  auto done = commit(file, R"([{"index":0},{"index":1,"createFolder":true},{"index":2,"folder":"Clients"}])");
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(boost::json::serialize(done->at("imported")), R"(["Lu","Existant"])");
  ASSERT_EQ(done->at("errors").as_array().size(), 1u);
  const std::string error(done->at("errors").as_array().at(0).as_string());
  EXPECT_EQ(error.rfind("Neuf : dossier « Neuf » non créé. Mode consultation activé sur ce compte", 0), 0u) << error;
  expect_done(server);
}

}  // namespace
}  // namespace mervok
