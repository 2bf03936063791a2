/*
 * Runs the draft operations on a real folder tree: save, load, list, discard, delete and the
 * clean-up of attachment files. An autosave goes to auto.json and an explicit save to manual.json,
 * which also removes auto.json and the attachment files no longer listed. Saving and loading
 * through the operations claim the draft for a window, and the claim stays until that window's
 * drafts are released; it shuts out other windows and hides the draft from the list. The tests
 * drive the clock, inject write faults and put obstacles in the way of files to reach the failure
 * paths.
 */
#include "engine/drafts/draft_operations.hpp"

#include <gtest/gtest.h>

#include "drafts_test_support.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace mervok {
namespace {

using namespace drafts_test;
using std::chrono::system_clock;

// Holds the store, a clock that moves when save is called, and helpers that look at the draft
// folders directly, so results are checked without relying on the code under test to read them
// back.
class DraftOps : public ::testing::Test {
 protected:
  DraftOps() {
    // The lambda reads the member at each call, so moving now changes the time of the next save.
    f.store.clock = [this] { return now; };
  }
  // Each save one second after the last.
  std::string save(DraftDocument d, DraftKind kind, std::string_view window = "compose-1") {
    now += std::chrono::seconds(1);
    auto saved = draft_save(f.store, std::move(d), kind, window);
    EXPECT_TRUE(saved) << saved.error().message;
    // EXPECT_TRUE does not stop the function, so a failed save must return an empty string here
    // instead of reading a value that is not there.
    return saved ? *saved : std::string();
  }
  // Creates the file under the name the store uses but without draft_attachment_put, which gives
  // the test short ids of its own choosing.
  void put_attachment(const std::string& draft, const std::string& id) {
    fs::create_directories(f.folder(draft));
    put(f.folder(draft) / ("att-" + id + ".bin"), "abc");
  }
  std::set<std::string> files_of(const std::string& draft) const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(f.folder(draft))) names.insert(e.path().filename().string());
    return names;
  }
  // Dereferences both results unchecked, so the file must exist and hold a valid draft.
  DraftDocument stored(const std::string& draft, const std::string& file) const {
    return *draft_document_from_json(*json_parse(slurp(f.folder(draft) / file)));
  }

  StoreFixture f;
  system_clock::time_point now = *parse_rfc3339("2026-03-01T10:00:00.25+00:00");
};

TEST_F(DraftOps, AnAutosaveOfANewDraftMakesPrivateFoldersAndFile) {
  DraftDocument d = small_draft("d1");
  // Not a time at all, yet the save succeeds: the caller's value is replaced by the store's clock.
  d.updated_at = "n’importe quoi";
  const std::string saved_at = save(d, DraftKind::auto_);
  // The start of 10:00:00.25 plus the second added by save, written with three decimals.
  EXPECT_EQ(saved_at, "2026-03-01T10:00:01.250+00:00");
  EXPECT_EQ(mode_of(f.store.drafts_dir), 0700u);
  EXPECT_EQ(mode_of(f.folder("d1")), 0700u);
  EXPECT_EQ(mode_of(f.folder("d1") / "auto.json"), 0600u);
  EXPECT_EQ(files_of("d1"), (std::set<std::string>{"auto.json"}));
  d.updated_at = saved_at;
  EXPECT_EQ(slurp(f.folder("d1") / "auto.json"), write_draft_json(d));
  auto loaded = load_draft(f.store.drafts_dir, "d1");
  EXPECT_TRUE(loaded->recovered);
}

TEST_F(DraftOps, AnExplicitSaveReplacesTheAutosavesAndDropsUnlistedAttachments) {
  put_attachment("d1", "A");
  put_attachment("d1", "B");
  put(f.folder("d1") / "att-C.tmp", "being written");
  put(f.folder("d1") / "C.bin", "not an attachment");
  DraftDocument d = small_draft("d1");
  d.attachments = {attachment_ref("A", "a.pdf")};
  save(d, DraftKind::auto_);
  // A second autosave replaces the first, leaving one auto.json.
  save(d, DraftKind::auto_);
  EXPECT_EQ(files_of("d1"), (std::set<std::string>{"C.bin", "att-A.bin", "att-B.bin", "att-C.tmp", "auto.json"}))
      << "an autosave removes no attachment";
  d.body = "final";
  const std::string saved_at = save(d, DraftKind::manual);
  // B was listed nowhere and goes. C.bin lacks the att- prefix and att-C.tmp the .bin ending, so
  // the clean-up passes over both; the second may be an attachment still being written.
  EXPECT_EQ(files_of("d1"), (std::set<std::string>{"C.bin", "att-A.bin", "att-C.tmp", "manual.json"}));
  EXPECT_EQ(stored("d1", "manual.json").updated_at, saved_at);
  auto loaded = load_draft(f.store.drafts_dir, "d1");
  EXPECT_EQ(loaded->document.body, "final");
  EXPECT_FALSE(loaded->recovered);
}

TEST_F(DraftOps, RefusalsWriteNothing) {
  put_attachment("d1", "A");
  struct Case {
    std::string mode;
    std::vector<DraftAttachmentRef> attachments;
    EngineError error;
  };
  // The mode is compared with its case. In the third entry A exists and B does not, so the message
  // must name B's file. An attachment id is checked like a draft id, which stops "../A" from
  // reaching outside the folder.
  const Case cases[] = {
      {"Reply", {}, error_new(code::invalid_configuration, "Type de brouillon invalide.")},
      {"", {}, error_new(code::invalid_configuration, "Type de brouillon invalide.")},
      {"reply",
       {attachment_ref("A", "a.pdf"), attachment_ref("B", "Devis 2026.pdf")},
       error_new(code::draft_attachment_missing, "La pièce jointe « Devis 2026.pdf » n’a pas été enregistrée.")},
      {"forward",
       {attachment_ref("../A", "a.pdf")},
       error_new(code::invalid_configuration, "Identifiant de brouillon invalide.")},
  };
  for (const Case& c : cases) {
    DraftDocument d = small_draft("d1");
    d.mode = c.mode;
    d.attachments = c.attachments;
    auto r = draft_save(f.store, d, DraftKind::manual, "compose-1");
    ASSERT_FALSE(r) << c.mode;
    EXPECT_EQ(r.error(), c.error);
    // The attachment is listed by no saved draft, so its survival also shows that a refused
    // explicit save runs no clean-up.
    EXPECT_EQ(files_of("d1"), (std::set<std::string>{"att-A.bin"}));
  }
  // A folder named like the attachment file is not one.
  fs::create_directory(f.folder("d1") / "att-B.bin");
  DraftDocument d = small_draft("d1");
  d.attachments = {attachment_ref("B", "b")};
  EXPECT_EQ(draft_save(f.store, d, DraftKind::auto_, "compose-1").error().code, code::draft_attachment_missing);
  // The claim is taken before the id is checked: no folder is made for a.b, but the id appears
  // among the open drafts below.
  EXPECT_EQ(draft_save(f.store, small_draft("a.b"), DraftKind::auto_, "compose-1").error().message,
            "Identifiant de brouillon invalide.");
  EXPECT_FALSE(fs::exists(f.folder("a.b")));
  // Every refusal after the claim keeps the claim.
  EXPECT_EQ(f.store.open_drafts.open_draft_ids(), (std::set<std::string>{"a.b", "d1"}));
}

TEST_F(DraftOps, ADraftHeldByAnotherWindowIsNeitherSavedNorLoaded) {
  save(small_draft("d1", "premier"), DraftKind::manual, "compose-1");
  auto saved = draft_save(f.store, small_draft("d1", "second"), DraftKind::auto_, "compose-2");
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), error_new(code::draft_open, "Ce brouillon est déjà ouvert dans une autre fenêtre."));
  // Loading needs the claim just as saving does, so the second window cannot even read the draft.
  EXPECT_EQ(draft_load(f.store, "d1", "compose-2").error().code, code::draft_open);
  EXPECT_EQ(files_of("d1"), (std::set<std::string>{"manual.json"}));
  EXPECT_TRUE(f.store.open_drafts.release_window_drafts("compose-1"));
  auto loaded = draft_load(f.store, "d1", "compose-2");
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->document.body, "premier");
  // The window that holds the claim may load again; a claim shuts out other windows, not its
  // owner.
  EXPECT_TRUE(draft_load(f.store, "d1", "compose-2"));
}

TEST_F(DraftOps, AFailedWriteLeavesTheEarlierSaveWhole) {
  save(small_draft("d1", "gardé"), DraftKind::manual);
  // Four steps times two kinds make eight failed saves over one good file. After each, the folder
  // must hold manual.json alone, so neither a partly written file nor an auto.json may stay
  // behind.
  for (FileStep step : {FileStep::open, FileStep::write, FileStep::sync, FileStep::rename}) {
    for (DraftKind kind : {DraftKind::manual, DraftKind::auto_}) {
      f.store.write_faults = {step, EIO};
      JournalTail tail;
      auto r = draft_save(f.store, small_draft("d1", "perdu"), kind, "compose-1");
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), error_new(code::draft_storage, "Le brouillon n’a pas pu être écrit sur cet ordinateur."));
      // The user gets the same message for each step; the journal is where the failing step can be
      // told apart.
      EXPECT_NE(tail.text().find(std::string(draft_step_text(step)) + " : "), std::string::npos);
      EXPECT_EQ(files_of("d1"), (std::set<std::string>{"manual.json"}));
      EXPECT_EQ(stored("d1", "manual.json").body, "gardé");
    }
  }
  // The drafts folder cannot be made: a file stands in its way.
  util_test::TempDir other;
  // A real obstacle instead of an injected fault: "drafts" will be a plain file, so the folder
  // "inner" cannot be created below it.
  DraftsState blocked(other.path() / "drafts" / "inner");
  put(other.path() / "drafts", "x");
  JournalTail tail;
  EXPECT_EQ(draft_save(blocked, small_draft("d1"), DraftKind::auto_, "compose-1").error().code, code::draft_storage);
  EXPECT_NE(tail.text().find("création du dossier : "), std::string::npos);
}

TEST_F(DraftOps, TheListShowsReadableUnheldDraftsNewestFirst) {
  // A drafts folder that does not exist yet is an empty list, not an error.
  auto empty = drafts_list(f.store);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty()) << "no drafts folder yet";

  DraftDocument grouped = small_draft("b-grouped");
  grouped.subject = "Réunion";
  grouped.to = {"x@example.org"};
  // The summary takes groups whose field is exactly "to", in their order: "cc" and "To" fall out,
  // leaving Équipe and Bureau.
  grouped.groups = {
      DraftGroup{"to", "g1", std::nullopt, "Équipe", {}, {}}, DraftGroup{"cc", "g2", std::nullopt, "Amis", {}, {}},
      DraftGroup{"To", "g3", std::nullopt, "Casse", {}, {}}, DraftGroup{"to", "g4", std::nullopt, "Bureau", {}, {}}};
  // The three saves are stamped 10:00:01.25, 10:00:02.25 and 10:00:03.25. c-held is the newest but
  // belongs to compose-2, which is not released, so b-grouped must come first.
  save(small_draft("a-old"), DraftKind::manual, "compose-1");
  save(grouped, DraftKind::auto_, "compose-1");
  save(small_draft("c-held"), DraftKind::manual, "compose-2");
  f.store.open_drafts.release_window_drafts("compose-1");
  // Same time twice, and no time at all.
  for (std::string id : {"e-same", "d-same", "f-untimed"}) {
    DraftDocument d = small_draft(id);
    // Nine o'clock is earlier than the saves above, which puts the two equal drafts after a-old;
    // the draft without a time sorts last.
    if (id != "f-untimed") d.updated_at = "2026-03-01T09:00:00+00:00";
    fs::create_directories(f.folder(id));
    put(f.folder(id) / "manual.json", write_draft_json(d));
  }
  // Left out: unparsable, empty folder, bad names, a plain file.
  fs::create_directories(f.folder("g-corrupt"));
  put(f.folder("g-corrupt") / "manual.json", "{");
  fs::create_directories(f.folder("h-empty"));
  fs::create_directories(f.folder("bad.name"));
  fs::create_directories(f.folder(std::string(81, 'x')));
  // The content is a valid draft, so the entry is left out for being a file and not a folder.
  put(f.folder("i-file"), write_draft_json(small_draft("i-file")));

  JournalTail tail;
  auto listed = drafts_list(f.store);
  ASSERT_TRUE(listed);
  std::vector<std::string> ids;
  for (const DraftSummary& s : *listed) ids.push_back(s.id);
  // Listing order decides between equal times; find it out.
  std::vector<std::string> same;
  for (const auto& e : fs::directory_iterator(f.store.drafts_dir)) {
    std::string name = e.path().filename().string();
    if (name.ends_with("-same")) same.push_back(name);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"b-grouped", "a-old", same[0], same[1], "f-untimed"}));
  EXPECT_NE(tail.text().find("brouillon illisible"), std::string::npos);
  EXPECT_TRUE(fs::exists(f.folder("g-corrupt") / "manual.json"));
  // Attachments appear as a number, and recovered is true because this draft has an autosave
  // alone.
  EXPECT_EQ(
      json_write_compact(draft_summary_to_json(listed->front())),
      R"({"id":"b-grouped","accountId":"acc-1","mode":"new","subject":"Réunion","to":["x@example.org"],)"
      R"("toGroups":["Équipe","Bureau"],"updatedAt":"2026-03-01T10:00:02.250+00:00","attachments":0,"recovered":true})");
  EXPECT_NE(json_write_compact(draft_summary_to_json(listed->back())).find(R"("updatedAt":null)"), std::string::npos);
}

TEST_F(DraftOps, TheListFailsOnlyWhenTheFolderCannotBeListed) {
  fs::create_directories(f.store.drafts_dir.parent_path());
  // Unlike a missing folder, a file in its place makes the listing fail.
  put(f.store.drafts_dir, "not a folder");
  JournalTail tail;
  auto r = drafts_list(f.store);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::draft_storage);
  EXPECT_NE(tail.text().find("lecture de la liste : "), std::string::npos);
}

TEST_F(DraftOps, DiscardKeepsTheExplicitSaveOrRemovesTheDraft) {
  put_attachment("d1", "A");
  DraftDocument d = small_draft("d1", "explicite");
  d.attachments = {attachment_ref("A", "a")};
  save(d, DraftKind::manual);
  // B has to come after the explicit save, which would have removed it as unlisted.
  put_attachment("d1", "B");
  d.attachments.push_back(attachment_ref("B", "b"));
  d.body = "automatique";
  save(d, DraftKind::auto_);
  ASSERT_TRUE(draft_discard(f.store, "d1"));
  // With auto.json gone, nothing refers to B any more and it is collected. A stays because
  // manual.json lists it.
  EXPECT_EQ(files_of("d1"), (std::set<std::string>{"att-A.bin", "manual.json"}));
  auto loaded = load_draft(f.store.drafts_dir, "d1");
  EXPECT_EQ(loaded->document.body, "explicite");
  EXPECT_FALSE(loaded->recovered);

  save(small_draft("d2"), DraftKind::auto_);
  ASSERT_TRUE(draft_discard(f.store, "d2"));
  // There was no explicit save to return to, so the whole folder goes.
  EXPECT_FALSE(fs::exists(f.folder("d2")));
  // Discarding an unknown draft succeeds, so a repeated call does no harm; a malformed id is still
  // an error.
  EXPECT_TRUE(draft_discard(f.store, "never"));
  EXPECT_EQ(draft_discard(f.store, "a/b").error().message, "Identifiant de brouillon invalide.");
}

TEST_F(DraftOps, ADiscardThatCannotRemoveTheAutosaveFailsAndCollectsNothing) {
  put_attachment("d1", "A");
  save(small_draft("d1"), DraftKind::manual);
  put_attachment("d1", "B");
  // A folder with something in it cannot be removed like a file, so erasing the autosave fails. It
  // is made after the explicit save, because that save removes auto.json itself.
  fs::create_directories(f.folder("d1") / "auto.json" / "inside");
  JournalTail tail;
  auto r = draft_discard(f.store, "d1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::draft_storage);
  EXPECT_NE(tail.text().find("effacement de la sauvegarde : "), std::string::npos);
  // B is unlisted and would be collected if the clean-up ran. It must not run while an autosave
  // that may refer to B is still there.
  EXPECT_TRUE(fs::exists(f.folder("d1") / "att-B.bin"));
}

TEST_F(DraftOps, DeleteRemovesEverything) {
  put_attachment("d1", "A");
  save(small_draft("d1"), DraftKind::auto_);
  ASSERT_TRUE(draft_delete(f.store, "d1"));
  EXPECT_FALSE(fs::exists(f.folder("d1")));
  EXPECT_TRUE(draft_delete(f.store, "d1"));
  // An empty id must be refused, since joined to the drafts path it would name the folder that
  // holds all the drafts.
  EXPECT_EQ(draft_delete(f.store, "").error().message, "Identifiant de brouillon invalide.");
}

TEST_F(DraftOps, TheCleanUpDeletesNothingWhenADraftFileIsUnreadable) {
  put_attachment("d1", "A");
  put_attachment("d1", "B");
  DraftDocument d = small_draft("d1");
  d.attachments = {attachment_ref("A", "a")};
  fs::create_directories(f.folder("d1"));
  put(f.folder("d1") / "manual.json", write_draft_json(d));
  put(f.folder("d1") / "auto.json", "corrupt");
  // manual.json does not list B, but the corrupt auto.json might have. Its references cannot be
  // known, so nothing is deleted.
  collect_unused_draft_blobs(f.folder("d1"));
  EXPECT_TRUE(fs::exists(f.folder("d1") / "att-B.bin"));
  // Each file's references count.
  d.attachments = {attachment_ref("B", "b")};
  put(f.folder("d1") / "auto.json", write_draft_json(d));
  put_attachment("d1", "C");
  // Now both files can be read: one lists A, the other B, and C alone is in neither.
  collect_unused_draft_blobs(f.folder("d1"));
  EXPECT_EQ(files_of("d1"), (std::set<std::string>{"att-A.bin", "att-B.bin", "auto.json", "manual.json"}));
}

}  // namespace
}  // namespace mervok
