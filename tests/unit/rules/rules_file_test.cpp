/*
 * Follows rules through the portable file format: a stored rule is turned into a portable one or
 * into a reason why it can't be shared, the document is written as text, and the parser reads that
 * text back into items. The parser has two levels of failure: a problem with the file refuses it
 * whole, while a problem with one rule marks that item and leaves its neighbours usable. The tests
 * pin the order of the checks as well as their messages, since several cases break more than one
 * rule at once. The last test covers the signature by which two portable rules are compared.
 */
#include "engine/rules/rules_file.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mervok {
namespace {

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Takes the inside of the rules array, so several rules are passed joined by commas and an empty
// string gives a valid file without rules.
std::string document_of(const std::string& rules) {
  return R"({"format":"mervok-rules","version":1,"rules":[)" + rules + "]}";
}

// Satisfies the checks on a file and on a rule; the tests repeat it to reach the rule limit and
// put it ahead of a faulty neighbour.
const std::string kGoodRule =
    R"({"name":"Factures","matchMode":"all","conditions":[{"field":"subject","operator":"contains","value":"facture"}],)"
    R"("actions":[{"type":"moveTo","folder":["Travail","Factures"]}]})";

TEST(PortableRulesParse, WholeFileRefusals) {
  struct Case {
    const char* what;
    std::string content;
    const char* code;  // nullptr: read
    std::string message;
  };
  const std::string padded = document_of("");
  // Fills the document with spaces before its closing brace. With p bytes at the start, the length
  // is (p - 1) + (max - p) + 1, exactly the limit, and the text is still valid JSON.
  const std::string exact = padded.substr(0, padded.size() - 1) + repeat(" ", kRulesFileMaxBytes - padded.size()) + "}";
  const std::string hundreds = [] {
    std::string rules;
    // The comma goes before each rule but the first, so the 501st can be added later with its own
    // comma.
    for (int i = 0; i < 500; ++i) rules += (i > 0 ? "," : "") + kGoodRule;
    return rules;
  }();
  // Order shows in the rows that break two rules. The oversized text also ends in a stray "x", but
  // its size is reported. Version 2 with an extra key gets the advice to update, as a newer format
  // may well have more keys. The version has to be written as a whole number: 1.0, 1e0 and -1 are
  // unreadable, while 0 is readable but unsupported and has another code. Among extra keys the
  // smallest in byte order is named, "id" before "zz", wherever it stands.
  const Case cases[] = {
      {"exactly 1 MiB", exact, nullptr, ""},
      {"one byte more, refused before parsing", exact + "x", "rules_import_invalid",
       "Ce fichier est trop volumineux pour être un fichier de règles (1 Mo au plus)."},
      {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF" + document_of(kGoodRule), nullptr, ""},
      {"not JSON", "{\"format\":", "rules_import_invalid", "Ce fichier n’est pas un fichier JSON valide."},
      {"comment", "// x\n" + padded, "rules_import_invalid", "Ce fichier n’est pas un fichier JSON valide."},
      {"an array", "[]", "rules_import_invalid", "Ce fichier n’est pas un fichier de règles Mervok."},
      {"format of another case", R"({"format":"Mervok-rules","version":1,"rules":[]})", "rules_import_invalid",
       "Ce fichier n’est pas un fichier de règles Mervok."},
      {"version 1.0", R"({"format":"mervok-rules","version":1.0,"rules":[]})", "rules_import_invalid",
       "La version du format de ce fichier est absente ou illisible."},
      {"version 1e0", R"({"format":"mervok-rules","version":1e0,"rules":[]})", "rules_import_invalid",
       "La version du format de ce fichier est absente ou illisible."},
      {"version -1", R"({"format":"mervok-rules","version":-1,"rules":[]})", "rules_import_invalid",
       "La version du format de ce fichier est absente ou illisible."},
      {"version as text", R"({"format":"mervok-rules","version":"1","rules":[]})", "rules_import_invalid",
       "La version du format de ce fichier est absente ou illisible."},
      {"version missing", R"({"format":"mervok-rules","rules":[]})", "rules_import_invalid",
       "La version du format de ce fichier est absente ou illisible."},
      {"version 3", R"({"format":"mervok-rules","version":3,"rules":[]})", "rules_import_version",
       "Ce fichier utilise la version 3 du format, plus récente que celle que connaît ce Mervok (version 1). Mettez "
       "Mervok à jour pour l’importer."},
      {"version 0", R"({"format":"mervok-rules","version":0,"rules":[]})", "rules_import_version",
       "La version 0 de ce format n’est pas prise en charge."},
      {"version 2 before an extra key", R"({"format":"mervok-rules","version":2,"rules":[],"x":1})",
       "rules_import_version",
       "Ce fichier utilise la version 2 du format, plus récente que celle que connaît ce Mervok (version 1). Mettez "
       "Mervok à jour pour l’importer."},
      {"two extra keys: the first in byte order", R"({"format":"mervok-rules","version":1,"rules":[],"zz":1,"id":2})",
       "rules_import_invalid", "Ce fichier contient une donnée inattendue (« id ») : il n’a pas été importé."},
      {"repeated format keeps the last", R"({"format":"autre","format":"mervok-rules","version":1,"rules":[]})",
       nullptr, ""},
      {"rules missing", R"({"format":"mervok-rules","version":1})", "rules_import_invalid",
       "Ce fichier ne contient aucune liste de règles."},
      {"rules an object", R"({"format":"mervok-rules","version":1,"rules":{}})", "rules_import_invalid",
       "Ce fichier ne contient aucune liste de règles."},
      {"500 rules", document_of(hundreds), nullptr, ""},
      {"501 rules", document_of(hundreds + "," + kGoodRule), "rules_import_invalid",
       "Ce fichier contient trop de règles (500 au plus)."},
  };
  for (const auto& c : cases) {
    auto items = portable_rules_parse(c.content);
    if (c.code == nullptr) {
      EXPECT_TRUE(items) << c.what << ": " << items.error().message;
    } else {
      // Stops at a file that was read by mistake, since there would be no error to inspect in the
      // next lines.
      ASSERT_FALSE(items) << c.what;
      EXPECT_EQ(items.error().code, std::string_view(c.code)) << c.what;
      EXPECT_EQ(items.error().message, c.message) << c.what;
    }
  }
  // The table only shows that the marked file is accepted; this shows that the two byte order
  // marks change nothing in the rules read.
  EXPECT_EQ(*portable_rules_parse("\xEF\xBB\xBF\xEF\xBB\xBF" + document_of(kGoodRule)) ==
                *portable_rules_parse(document_of(kGoodRule)),
            true);
}

TEST(PortableRulesParse, ReadsAGoodRuleExactly) {
  // Extra keys inside these two actions are dropped without a complaint, the folder on archive
  // included. A foreign key on moveTo or on a condition makes the item unreadable, as the next
  // test shows.
  auto items = portable_rules_parse(document_of(
      R"({"name":"  Factures ","matchMode":"any","stopAfter":true,"conditions":[)"
      R"({"field":"from","operator":"contains","value":"a"},{"field":"size","operator":"greater","value":"10"}],)"
      R"("actions":[{"type":"archive","folder":["x"]},{"type":"markRead","extra":null}]})"));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 1u);
  const ImportItem& item = items->front();
  // The label is trimmed for display, while the rule keeps its name with the spaces as written.
  EXPECT_EQ(item.label, "Factures");
  ASSERT_NE(item.rule(), nullptr);
  const PortableRule expected{"  Factures ",
                              MatchMode::any,
                              {Condition{ConditionField::from, ConditionOperator::contains, "a"},
                               Condition{ConditionField::size, ConditionOperator::greater, "10"}},
                              {action::Archive{}, action::MarkRead{}},
                              true};
  EXPECT_EQ(*item.rule(), expected);
}

// The name is raw JSON, quotes included, so that a caller controls its exact form. Extra members
// need their own leading comma because they follow the actions.
std::string rule_with(const std::string& name, const std::string& conditions, const std::string& actions,
                      const std::string& extra = "") {
  return R"({"name":)" + name + R"(,"matchMode":"all","conditions":[)" + conditions + R"(],"actions":[)" + actions +
         "]" + extra + "}";
}

TEST(PortableRulesParse, ItemErrorsAndLabels) {
  const std::string subject = R"({"field":"subject","operator":"contains","value":"x"})";
  const std::string account = R"({"field":"account","operator":"is","value":"acc-1"})";
  const std::string read = R"({"type":"markRead"})";
  // Segments are raw JSON strings joined by commas; an empty argument gives a folder with no
  // segment.
  const auto move = [](const std::string& segments) { return R"({"type":"moveTo","folder":[)" + segments + "]}"; };
  // The text goes between the quotes unescaped, so it must not contain quotes or backslashes.
  const auto value = [](const std::string& v) {
    return R"({"field":"subject","operator":"contains","value":")" + v + "\"}";
  };
  // Nine segments with a trailing comma and one without: ten in all, the most a folder may have.
  const std::string ten = repeat(R"("a",)", 9) + R"("a")";
  const std::string unreadable = "Contenu non reconnu : champ inconnu, absent ou de mauvais type.";
  // 130 characters but 260 bytes in UTF-8, so a limit counted in bytes would give another label.
  const std::string long_name = repeat("é", 130);
  struct Case {
    const char* what;
    std::string element;
    std::string label;
    std::string error;  // empty: imported
  };
  // The checks run in steps, and the first to fail gives the message: shape and known keys, then
  // an account condition, then lengths and folders. So an automatic reply beside an account
  // condition is reported as unreadable, and an account condition beside an empty folder is
  // reported for the account. Lengths count characters: 1000 "é" pass although they take 2000
  // bytes. Keys that belong to one installation, such as id, enabled, accounts and activeSince,
  // make a rule unreadable.
  const Case cases[] = {
      {"a plain string", R"("texte")", "Règle n° 1", unreadable},
      {"an enabled key", rule_with(R"("A")", subject, read, R"(,"enabled":true)"), "A", unreadable},
      {"an id key", rule_with(R"("A")", subject, read, R"(,"id":"r1")"), "A", unreadable},
      {"an accounts key", rule_with(R"("A")", subject, read, R"(,"accounts":[])"), "A", unreadable},
      {"an activeSince key", rule_with(R"("A")", subject, read, R"(,"activeSince":null)"), "A", unreadable},
      {"stopAfter null", rule_with(R"("A")", subject, read, R"(,"stopAfter":null)"), "A", unreadable},
      {"an unknown condition key", rule_with(R"("A")", R"({"field":"to","operator":"is","value":"b","x":1})", read),
       "A", unreadable},
      {"an autoReply before the account check", rule_with(R"("A")", account, R"({"type":"autoReply","text":"x"})"), "A",
       unreadable},
      {"an autoForward", rule_with(R"("A")", subject, R"({"type":"autoForward","to":"x@y"})"), "A", unreadable},
      {"a moveTo without folder", rule_with(R"("A")", subject, R"({"type":"moveTo"})"), "A", unreadable},
      {"a moveTo with a foreign key", rule_with(R"("A")", subject, R"({"type":"moveTo","folder":["a"],"path":"x"})"),
       "A", unreadable},
      {"an account condition", rule_with(R"("A")", subject + "," + account, read), "A",
       "Une condition porte sur un compte précis, ce qu’un fichier de règles ne peut pas contenir."},
      {"account wins over a bad folder", rule_with(R"("A")", account, move("")), "A",
       "Une condition porte sur un compte précis, ce qu’un fichier de règles ne peut pas contenir."},
      {"1000 characters", rule_with(R"("A")", value(repeat("é", 1000)), read), "A", ""},
      {"1001 characters", rule_with(R"("A")", value(repeat("é", 1001)), read), "A",
       "Une condition dépasse 1000 caractères."},
      {"no segment", rule_with(R"("A")", subject, move("")), "A", "Le dossier de destination est invalide."},
      {"ten segments", rule_with(R"("A")", subject, move(ten)), "A", ""},
      {"eleven segments", rule_with(R"("A")", subject, move(ten + R"(,"a")")), "A",
       "Le dossier de destination est invalide."},
      {"a wildcard", rule_with(R"("A")", subject, move(R"("a%")")), "A", "Le dossier de destination est invalide."},
      {"a blank segment", rule_with(R"("A")", subject, move(R"("  ")")), "A",
       "Le dossier de destination est invalide."},
      {"a blank name", rule_with(R"("   ")", subject, read), "Règle n° 1",
       "Donnez à la règle un nom de 120 caractères au plus."},
      {"a name of 130", rule_with("\"" + long_name + "\"", subject, read), repeat("é", 120),
       "Donnez à la règle un nom de 120 caractères au plus."},
  };
  for (const auto& c : cases) {
    // Each case sits second in its file, after a good rule, so labels count from the position.
    auto items = portable_rules_parse(document_of(kGoodRule + "," + c.element));
    ASSERT_TRUE(items) << c.what;
    ASSERT_EQ(items->size(), 2u) << c.what;
    // The good rule in front has to survive whatever its neighbour does.
    EXPECT_NE(items->at(0).rule(), nullptr) << c.what;
    const ImportItem& item = items->at(1);
    // The table writes the fallback label as if the rule stood first. Here it is second, so the
    // number becomes 2; a label taken from the name is left as it is.
    const std::string label = c.label == "Règle n° 1" ? "Règle n° 2" : c.label;
    EXPECT_EQ(item.label, label) << c.what;
    // An item holds either a rule or an error, and the pointer to the other one is null.
    if (c.error.empty()) {
      EXPECT_NE(item.rule(), nullptr) << c.what << ": " << (item.error() ? *item.error() : "");
    } else {
      ASSERT_NE(item.error(), nullptr) << c.what;
      EXPECT_EQ(*item.error(), c.error) << c.what;
    }
  }
}

// Sets fields that a portable rule has no place for, namely id, enabled, accounts and
// active_since, and a name with outer spaces that the export has to trim.
Rule stored(MatchMode mode, std::vector<Condition> conditions, std::vector<RuleAction> actions) {
  Rule r;
  r.id = "r1";
  r.name = " Tri ";
  r.enabled = true;
  r.accounts = {"acc-1"};
  r.match_mode = mode;
  r.conditions = std::move(conditions);
  r.actions = std::move(actions);
  r.active_since = "2026-01-01T00:00:00Z";
  return r;
}

TEST(RuleToPortable, AccountConditionsActionsAndFolders) {
  using F = ConditionField;
  using O = ConditionOperator;
  const Condition account{F::account, O::is, "acc-1"};
  const Condition subject{F::subject, O::contains, "x"};
  const std::vector<RuleAction> read = {action::MarkRead{}};
  struct Case {
    const char* what;
    Rule rule;
    std::string reason;  // empty: shared
  };
  // An "account is" condition can be dropped from an "all" rule as long as another condition
  // remains. In an "any" rule, or with isNot, the rule is refused instead. If nothing else is
  // left, the reason is a different one. Conditions are judged before actions, so the last row
  // reports the account and not the forward.
  const Case cases[] = {
      {"all with account is", stored(MatchMode::all, {account, subject}, read), ""},
      {"any with account is", stored(MatchMode::any, {account, subject}, read),
       "Une condition porte sur un compte précis et ne peut pas être partagée."},
      {"all with account isNot", stored(MatchMode::all, {Condition{F::account, O::is_not, "a"}, subject}, read),
       "Une condition porte sur un compte précis et ne peut pas être partagée."},
      {"only an account", stored(MatchMode::all, {account}, read), "Sa seule condition porte sur un compte précis."},
      {"an auto reply", stored(MatchMode::all, {subject}, {action::AutoReply{"merci"}}),
       "Cette action ne peut pas être partagée."},
      {"condition reason first", stored(MatchMode::any, {account}, {action::AutoForward{"a@b"}}),
       "Une condition porte sur un compte précis et ne peut pas être partagée."},
  };
  for (const auto& c : cases) {
    auto out = rule_to_portable(c.rule, {});
    if (c.reason.empty()) {
      ASSERT_TRUE(std::holds_alternative<PortableRule>(out)) << c.what;
      const auto& p = std::get<PortableRule>(out);
      EXPECT_EQ(p.name, "Tri") << c.what;
      // The account condition is gone and the subject is untouched.
      EXPECT_EQ(p.conditions, std::vector<Condition>{subject}) << c.what;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(out)) << c.what;
      EXPECT_EQ(std::get<std::string>(out), c.reason) << c.what;
    }
  }

  struct Folder {
    std::string path;
    std::vector<std::string> segments;
  };
  FolderDelimiterMap map;
  // Builds a listed folder with just the two fields set here. A missing delimiter means that the
  // server listed the folder without one.
  const auto listed = [](std::string path, std::optional<std::string> delimiter) {
    imap::ImapFolder folder;
    folder.path = std::move(path);
    folder.delimiter = std::move(delimiter);
    return folder;
  };
  // The same path is listed twice with different delimiters, and the second has to replace the
  // first. With "/" kept, the dotted path would not be split at its dots.
  folder_delimiter_map(map, {listed("Projets.2026", std::nullopt), listed("INBOX.Travail.Factures", "/"),
                             listed("INBOX.Travail.Factures", ".")});
  // The first two paths are not in the map, so the separator is taken from the path itself, "/" or
  // ".". "Projets.2026" is in the map without a delimiter, which is not the same as being absent:
  // it stays in one piece. A leading INBOX level is removed, so "INBOX/Travail" gives just
  // "Travail". The last path is in the modified UTF-7 that IMAP uses for mailbox names, and it is
  // decoded into readable text.
  const Folder folders[] = {
      {"Travail/Factures", {"Travail", "Factures"}},
      {"Travail.Factures", {"Travail", "Factures"}},
      {"Archives", {"Archives"}},
      {"INBOX/Travail", {"Travail"}},
      {"Projets.2026", {"Projets.2026"}},                   // listed without a delimiter: one segment
      {"INBOX.Travail.Factures", {"Travail", "Factures"}},  // the later listing holds
      {"&AMk-t&AOk-", {"Été"}},
  };
  for (const auto& f : folders) {
    auto out = rule_to_portable(stored(MatchMode::all, {subject}, {action::MoveTo{f.path}}), map);
    ASSERT_TRUE(std::holds_alternative<PortableRule>(out)) << f.path;
    EXPECT_EQ(std::get<PortableRule>(out).actions, std::vector<PortableAction>{PortableMoveTo{f.segments}}) << f.path;
  }
}

TEST(PortableRulesDocument, ExclusionsPersonalAddressesAndWrittenForm) {
  const Rule shared = stored(MatchMode::all, {Condition{ConditionField::subject, ConditionOperator::is_empty, ""}},
                             {action::MarkUnread{}, action::MoveTo{"Archives/2026"}});
  Rule personal = stored(MatchMode::all, {Condition{ConditionField::from, ConditionOperator::is, "moi@exemple.fr"}},
                         {action::MarkRead{}});
  personal.name = "Copies";
  Rule excluded = stored(MatchMode::all, {}, {action::MarkRead{}});
  excluded.name = " Vide ";
  const std::vector<Rule> rules = {shared, personal, excluded};
  // Holds an empty address and two spellings of the same one. The empty one must not turn a rule
  // personal, and both spellings are reported, in the order of this list.
  const std::vector<std::string> addresses = {"", "Moi@Exemple.FR", "moi@exemple.fr", "autre@exemple.fr"};

  // Personal rules are kept but still reported. The excluded rule has no conditions at all and
  // gets the same reason as one whose single condition is on an account; its name is reported with
  // its spaces.
  const PortableExport kept = portable_rules_document(rules, addresses, {}, false);
  ASSERT_EQ(kept.document.rules.size(), 2u);
  EXPECT_EQ(kept.excluded, (std::vector<ExcludedRule>{{" Vide ", "Sa seule condition porte sur un compte précis."}}));
  EXPECT_EQ(kept.personal, (std::vector<PersonalRule>{{"Copies", {"Moi@Exemple.FR", "moi@exemple.fr"}}}));

  // The personal rule leaves the document but not the report, so the caller can still say which
  // rules were left out.
  const PortableExport left_out = portable_rules_document(rules, addresses, {}, true);
  ASSERT_EQ(left_out.document.rules.size(), 1u);
  EXPECT_EQ(left_out.document.rules[0].name, "Tri");
  EXPECT_EQ(left_out.personal, kept.personal);

  // Keys come in a fixed order, an empty value is written out and the folder is a list of
  // segments, which frees the file from any server's delimiter. No line break follows the last
  // brace.
  const std::string text = portable_rules_to_text(left_out.document);
  EXPECT_EQ(text,
            "{\n"
            "  \"format\": \"mervok-rules\",\n"
            "  \"version\": 1,\n"
            "  \"rules\": [\n"
            "    {\n"
            "      \"name\": \"Tri\",\n"
            "      \"matchMode\": \"all\",\n"
            "      \"conditions\": [\n"
            "        {\n"
            "          \"field\": \"subject\",\n"
            "          \"operator\": \"isEmpty\",\n"
            "          \"value\": \"\"\n"
            "        }\n"
            "      ],\n"
            "      \"actions\": [\n"
            "        {\n"
            "          \"type\": \"markUnread\"\n"
            "        },\n"
            "        {\n"
            "          \"type\": \"moveTo\",\n"
            "          \"folder\": [\n"
            "            \"Archives\",\n"
            "            \"2026\"\n"
            "          ]\n"
            "        }\n"
            "      ],\n"
            "      \"stopAfter\": false\n"
            "    }\n"
            "  ]\n"
            "}");
  // A default document still carries the format name and the version, so it can be read back as a
  // valid file without rules.
  EXPECT_EQ(portable_rules_to_text({}), "{\n  \"format\": \"mervok-rules\",\n  \"version\": 1,\n  \"rules\": []\n}");

  // What an export writes reads back as the same rules.
  auto items = portable_rules_parse(portable_rules_to_text(kept.document));
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // The error is read only if the rule is missing, which is when that pointer is set.
    ASSERT_NE(items->at(i).rule(), nullptr) << *items->at(i).error();
    EXPECT_EQ(*items->at(i).rule(), kept.document.rules[i]);
  }
}

TEST(PortableRuleSignature, IgnoresOrderCaseAndSpacesOnly) {
  using F = ConditionField;
  using O = ConditionOperator;
  const PortableRule base{"A",
                          MatchMode::all,
                          {Condition{F::subject, O::contains, "Facture"}, Condition{F::from, O::is, "a@b"}},
                          {action::MarkRead{}, PortableMoveTo{{"Travail", "Factures"}}},
                          false};
  // The parts, split by "#", are match mode, conditions, actions and the stop flag. Conditions are
  // sorted, so From comes before Subject although the rule lists them the other way round, and
  // their values are in lower case. The rule's name takes no part.
  EXPECT_EQ(portable_rule_signature(base),
            "All#From|Is|a@b&Subject|Contains|facture#MarkRead&moveTo|travail/factures#false");

  // Differs from base in its name, in the order of both lists, in case and in the spaces around a
  // value. None of this changes what the rule does, so the signatures have to agree.
  PortableRule reordered{"B",
                         MatchMode::all,
                         {Condition{F::from, O::is, " A@B "}, Condition{F::subject, O::contains, "FACTURE"}},
                         {PortableMoveTo{{"TRAVAIL", "factures"}}, action::MarkRead{}},
                         false};
  EXPECT_EQ(portable_rule_signature(reordered), portable_rule_signature(base));

  // With two conditions, "all" and "any" give different results, so the mode has to show in the
  // signature, as does the stop flag below.
  PortableRule any = base;
  any.match_mode = MatchMode::any;
  EXPECT_NE(portable_rule_signature(any), portable_rule_signature(base));
  PortableRule stop = base;
  stop.stop_after = true;
  EXPECT_NE(portable_rule_signature(stop), portable_rule_signature(base));

  // Drops the From condition and leaves the subject alone. With a single condition "all" and "any"
  // mean the same, so the mode is left blank and the signature starts with "#".
  PortableRule one = base;
  one.conditions.pop_back();
  PortableRule one_any = one;
  one_any.match_mode = MatchMode::any;
  EXPECT_EQ(portable_rule_signature(one_any), portable_rule_signature(one));
  EXPECT_EQ(portable_rule_signature(one), "#Subject|Contains|facture#MarkRead&moveTo|travail/factures#false");
}

}  // namespace
}  // namespace mervok
