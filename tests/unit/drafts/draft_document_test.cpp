/*
 * Checks how a draft turns into JSON and back, then how draft files are read and how one of two
 * saves is chosen. The first tests work on text alone: the reader is strict about types, nulls and
 * duplicates but skips unknown keys, and the writer puts out the full set of keys. The later ones
 * place manual.json and auto.json in a draft's folder and follow them through read_draft_file and
 * load_draft. There a missing, a corrupt and an unreadable file are three different outcomes.
 */
#include "engine/drafts/draft_document.hpp"

#include <gtest/gtest.h>

#include "drafts_test_support.hpp"
#include "util/json.hpp"

namespace mervok {
namespace {

using namespace drafts_test;

constexpr std::string_view kSmallest = R"({"id":"d1","accountId":"a","mode":"new"})";
// Exact text, so the key order is checked too: absent lists become [], absent strings "", and the
// optional values null.
constexpr std::string_view kSmallestWritten =
    R"({"id":"d1","accountId":"a","mode":"new","original":null,"inReplyTo":null,"references":[],"to":[],"cc":[],)"
    R"("bcc":[],"groups":[],"subject":"","body":"","quoted":"","signatureText":"","includeSignature":false,)"
    R"("signatureEdited":false,"includeOriginalFiles":false,"attachments":[],"updatedAt":null})";

// Syntax errors and broken record rules come back through the same error type, so the table of
// refused texts can mix both kinds.
JsonResult<DraftDocument> read_text(std::string_view text) {
  auto parsed = json_parse(text);
  if (!parsed) return parsed.error();
  return draft_document_from_json(*parsed);
}

// Gives the fields values that differ from their defaults, so one that is dropped on writing or
// reading shows up in the round trip. Quotes, a backslash, a newline, an emoji and a control
// character exercise the string escaping.
DraftDocument full_draft() {
  DraftDocument d = small_draft("d-full", "Texte \"cité\"\n\\ é 😀");
  d.mode = "replyAll";
  // 2^32 - 1 is the largest uid accepted; the table of refused texts holds the next number,
  // 4294967296.
  d.original = DraftOriginal{"INBOX/Archives", 4294967295u};
  d.in_reply_to = "<m1@example.org>";
  d.references = {"<m0@example.org>", "<m1@example.org>"};
  d.to = {"a@example.org"};
  d.cc = {"b@example.org", "c@example.org"};
  d.bcc = {"d@example.org"};
  d.groups = {
      DraftGroup{"to", "g1", "acc-1", "Équipe", {{"e@example.org", "E"}, {"f@example.org", ""}}, {"f@example.org"}},
      DraftGroup{"cc", "g2", std::nullopt, "Amis", {}, {}}};
  d.subject = "Re: point\x01";
  d.quoted = "> avant";
  d.signature_text = "Jean";
  d.include_signature = true;
  d.signature_edited = true;
  d.include_original_files = true;
  // 2^64 - 1 comes back exactly only if the size passes through neither a signed 64-bit integer
  // nor a double.
  d.attachments = {DraftAttachmentRef{"a1", "plan.pdf", "application/pdf", 18446744073709551615ull}};
  d.updated_at = "2026-03-01T13:05:09.123+00:00";
  return d;
}

TEST(DraftDocument, TheSmallestDraftReadsWithDefaultsAndWritesAllKeys) {
  auto d = read_text(kSmallest);
  ASSERT_TRUE(d) << json_error_text(d.error());
  DraftDocument expected;
  expected.id = "d1";
  expected.account_id = "a";
  expected.mode = "new";
  EXPECT_EQ(*d, expected);
  EXPECT_EQ(write_draft_json(*d), kSmallestWritten);
}

TEST(DraftDocument, ReadingWhatWasWrittenGivesTheSameRecord) {
  const DraftDocument d = full_draft();
  const std::string text = write_draft_json(d);
  auto back = read_text(text);
  ASSERT_TRUE(back) << json_error_text(back.error());
  EXPECT_EQ(*back, d);
  // The round trip alone would also pass if writer and reader shared a wrong key name, so parts of
  // the text are compared as well.
  EXPECT_NE(text.find(R"("original":{"folder":"INBOX/Archives","uid":4294967295})"), std::string::npos);
  EXPECT_NE(text.find(R"({"field":"to","groupId":"g1","accountId":"acc-1","name":"Équipe","members":[{"email")"),
            std::string::npos);
  EXPECT_NE(text.find(R"({"id":"a1","name":"plan.pdf","mimeType":"application/pdf","size":18446744073709551615})"),
            std::string::npos);
}

TEST(DraftDocument, NullOnlyWhereOptionalAndUnknownKeysSkipped) {
  // Unknown keys stand at two levels, fromName in the draft and extra in a group. The group also
  // leaves out its members, which is allowed. The mode "x" is accepted here because the reader
  // takes any string; draft_save is what checks the value.
  auto d =
      read_text(R"({"id":"d","accountId":"a","mode":"x","fromName":"Moi","original":null,"inReplyTo":null,)"
                R"("updatedAt":null,"groups":[{"field":"to","groupId":"g","accountId":null,"name":"n","extra":1}]})");
  ASSERT_TRUE(d) << json_error_text(d.error());
  EXPECT_EQ(d->mode, "x");
  EXPECT_EQ(write_draft_json(*d).find("fromName"), std::string::npos);
  EXPECT_EQ(d->groups.at(0).account_id, std::nullopt);
}

TEST(DraftDocument, RefusesWhatBreaksTheRules) {
  // Three required keys, no null for lists, strings or flags, and no duplicate key. Numbers must
  // be written as plain integers: 1.0 and 1e3 are refused although their values are whole. Text
  // after the object and a root that is not an object fail too.
  const std::string_view refused[] = {
      R"({"id":"d","accountId":"a"})",
      R"({"id":"d","accountId":"a","mode":null})",
      R"({"id":"d","accountId":"a","mode":"new","to":null})",
      R"({"id":"d","accountId":"a","mode":"new","subject":null})",
      R"({"id":"d","accountId":"a","mode":"new","includeSignature":null})",
      R"({"id":"d","accountId":"a","mode":"new","to":["x",1]})",
      R"({"id":"d","accountId":"a","mode":"new","original":{"folder":"I","uid":-1}})",
      R"({"id":"d","accountId":"a","mode":"new","original":{"folder":"I","uid":4294967296}})",
      R"({"id":"d","accountId":"a","mode":"new","original":{"folder":"I","uid":1.0}})",
      R"({"id":"d","accountId":"a","mode":"new","original":{"folder":"I"}})",
      R"({"id":"d","accountId":"a","mode":"new","attachments":[{"id":"x","name":"n","mimeType":"t","size":1.5}]})",
      R"({"id":"d","accountId":"a","mode":"new","attachments":[{"id":"x","name":"n","mimeType":"t","size":1e3}]})",
      R"({"id":"d","accountId":"a","mode":"new","groups":[{"field":"to","groupId":"g","name":null}]})",
      R"({"id":"d","accountId":"a","mode":"new","groups":[{"field":"to","groupId":"g","name":"n","members":[{"name":"x"}]}]})",
      R"({"id":"d","accountId":"a","mode":"new","mode":"reply"})",
      R"({"id":"d","accountId":"a","mode":"new"} {})",
      R"(["d","a","new"])",
  };
  for (std::string_view text : refused) EXPECT_FALSE(read_text(text)) << text;
}

TEST(DraftFile, MissingCorruptAndUnreadableFiles) {
  StoreFixture f;
  fs::create_directories(f.folder("d"));
  const fs::path path = f.folder("d") / "manual.json";
  // A missing file is a success holding an empty optional, hence the two checks: the call worked,
  // and there is no document.
  auto missing = read_draft_file(path);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  // An empty file, a cut-off one and a complete object with one character too many all count as
  // corrupt. None may be taken for a missing file, and the content must stay on disk unchanged.
  for (std::string_view bad : {"", "{\"id\":\"d\",", "{\"id\":\"d\",\"accountId\":\"a\",\"mode\":\"new\"}x"}) {
    put(path, std::string(bad));
    JournalTail tail;
    auto corrupt = read_draft_file(path);
    ASSERT_FALSE(corrupt);
    EXPECT_EQ(corrupt.error(),
              error_new(code::draft_corrupt, "Ce brouillon est illisible. Le fichier a été préservé."));
    EXPECT_NE(tail.text().find("error [drafts] brouillon illisible " + path.string() + " : "), std::string::npos);
    EXPECT_EQ(slurp(path), bad) << "left as it was";
  }

  fs::remove(path);
  // A folder in the file's place exists but cannot be read, which gives draft_storage instead of
  // draft_corrupt.
  fs::create_directory(path);
  JournalTail tail;
  auto unreadable = read_draft_file(path);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().code, code::draft_storage);
  EXPECT_NE(tail.text().find("error [drafts] lecture : "), std::string::npos);
}

// Places save files directly in the folder of draft "d" without going through draft_save, which
// would stamp its own time. The tests can thus set updated_at, on which the choice between the two
// files depends.
class LoadDraft : public ::testing::Test {
 protected:
  void write(const std::string& file, const DraftDocument& d) {
    fs::create_directories(f.folder("d"));
    put(f.folder("d") / file, write_draft_json(d));
  }
  StoreFixture f;
};

TEST_F(LoadDraft, TheAutosaveComesFirstAndIsRecovered) {
  DraftDocument manual = small_draft("d", "explicite");
  manual.updated_at = "2026-03-01T10:00:00+00:00";
  write("manual.json", manual);
  auto only_manual = load_draft(f.store.drafts_dir, "d");
  ASSERT_TRUE(only_manual);
  EXPECT_EQ(only_manual->document, manual);
  EXPECT_FALSE(only_manual->recovered);

  DraftDocument autosave = small_draft("d", "automatique");
  // Half a second after the explicit save, so the fraction counts in the comparison.
  autosave.updated_at = "2026-03-01T10:00:00.5+00:00";
  write("auto.json", autosave);
  auto both = load_draft(f.store.drafts_dir, "d");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->document, autosave);
  EXPECT_TRUE(both->recovered);
}

TEST_F(LoadDraft, AStaleAutosaveDoesNotHideANewerExplicitSave) {
  // What a crash between writing manual.json and removing auto.json leaves behind.
  DraftDocument autosave = small_draft("d", "ancien");
  // One millisecond before the explicit save at 10:00:01, so manual.json wins although auto.json
  // exists.
  autosave.updated_at = "2026-03-01T10:00:00.999+00:00";
  DraftDocument manual = small_draft("d", "nouveau");
  manual.updated_at = "2026-03-01T10:00:01+00:00";
  write("auto.json", autosave);
  write("manual.json", manual);
  auto loaded = load_draft(f.store.drafts_dir, "d");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->document.body, "nouveau");
  EXPECT_FALSE(loaded->recovered);

  // An autosave without a time is older than any save.
  autosave.updated_at = std::nullopt;
  write("auto.json", autosave);
  EXPECT_EQ(load_draft(f.store.drafts_dir, "d")->document.body, "nouveau");
  // A corrupt explicit save leaves the autosave in charge.
  put(f.folder("d") / "manual.json", "{");
  // The autosave still has no time here. It is chosen because the other file cannot be parsed, not
  // because it is newer.
  auto fallback = load_draft(f.store.drafts_dir, "d");
  ASSERT_TRUE(fallback);
  EXPECT_TRUE(fallback->recovered);
}

TEST_F(LoadDraft, FailuresOfTheAutosaveAndMissingDrafts) {
  write("manual.json", small_draft("d"));
  // The reverse case has no fallback: with an unreadable autosave the load fails, even though
  // manual.json is fine. The user hears of the damage instead of silently getting the older text.
  put(f.folder("d") / "auto.json", "");
  auto corrupt = load_draft(f.store.drafts_dir, "d");
  ASSERT_FALSE(corrupt);
  EXPECT_EQ(corrupt.error().code, code::draft_corrupt);

  fs::create_directories(f.folder("empty"));
  // A folder holding neither save file and a folder that does not exist give the same answer.
  for (std::string_view id : {"empty", "absent"}) {
    auto missing = load_draft(f.store.drafts_dir, id);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), error_new(code::not_found, "Brouillon introuvable."));
  }
  EXPECT_EQ(load_draft(f.store.drafts_dir, "a.b").error().message, "Identifiant de brouillon invalide.");
}

}  // namespace
}  // namespace mervok
