/*
 * Checks the draft id rule, the folder path built from an id, the writing of draft files and the
 * registry that ties an open draft to one window. The file tests work on a fresh temporary store,
 * inject a fault at a chosen step, then look at three things: the returned error, the file left on
 * disk and the journal line. A JournalTail shows only what was logged after it was built, so it
 * must exist before the call under test. The registry test needs no disk: it follows claims and
 * releases in order.
 */
#include "engine/drafts/drafts_state.hpp"

#include <gtest/gtest.h>

#include "drafts_test_support.hpp"

namespace mervok {
namespace {

using namespace drafts_test;

TEST(DraftId, TheIdentifierRule) {
  const std::string_view accepted[] = {"a", "Draft-2026-x9", "3f2b8c4e-9a1d-4e7f-b2c3-5d6e7f8a9b0c"};
  for (std::string_view id : accepted) EXPECT_TRUE(check_draft_id(id)) << id;
  // Eighty characters is the longest length accepted here, and 81 is refused below. A string of
  // nothing but hyphens passes, so no letter or digit is required.
  EXPECT_TRUE(check_draft_id(std::string(80, '-')));
  const std::string refused[] = {"", std::string(81, 'a'), "a.b", "..", "a/b", "a b", "a_b", "é", "a\nb"};
  for (const std::string& id : refused) {
    auto r = check_draft_id(id);
    ASSERT_FALSE(r) << id;
    EXPECT_EQ(r.error(), error_new(code::invalid_configuration, "Identifiant de brouillon invalide."));
  }
}

TEST(DraftId, DraftDirJoinsAValidIdAndTouchesNothing) {
  StoreFixture f;
  EXPECT_EQ(*draft_dir(f.store.drafts_dir, "d-1"), f.store.drafts_dir / "d-1");
  EXPECT_FALSE(draft_dir(f.store.drafts_dir, "../x"));
  // The fixture only names data/drafts under its temporary folder. The check fails if computing a
  // path ever starts creating folders.
  EXPECT_FALSE(fs::exists(f.store.drafts_dir));
}

TEST(DraftStorageError, JournalsTheStepAndTheSystemText) {
  JournalTail tail;
  EngineError e = draft_storage_error(FileError{FileStep::sync, EACCES});
  EXPECT_EQ(e, error_new(code::draft_storage, "Le brouillon n’a pas pu être écrit sur cet ordinateur."));
  EXPECT_NE(tail.text().find("error [drafts] écriture : Permission denied\n"), std::string::npos) << tail.text();
  const std::pair<FileStep, std::string_view> steps[] = {
      {FileStep::create_folder, "création du dossier"},
      {FileStep::folder_mode, "droits du dossier"},
      {FileStep::open, "écriture"},
      {FileStep::write, "écriture"},
      {FileStep::rename, "renommage"},
      {FileStep::read, "lecture"},
  };
  for (auto [step, text] : steps) EXPECT_EQ(draft_step_text(step), text);
}

TEST(DraftsState, WritesPrivateFilesAndReportsTheFailingStep) {
  StoreFixture f;
  ASSERT_TRUE(create_private_dir(f.folder("d")));
  const fs::path manual = f.folder("d") / "manual.json";
  ASSERT_TRUE(f.store.write_file(manual, "old"));
  EXPECT_EQ(mode_of(manual), 0600u);
  // Whichever step fails, the last one included, the old content must survive and manual.tmp must
  // be gone. The tail is rebuilt on each pass because open, write and sync share one wording: a
  // line left by an earlier pass would otherwise satisfy the search.
  for (FileStep step : {FileStep::open, FileStep::write, FileStep::sync, FileStep::rename}) {
    JournalTail tail;
    f.store.write_faults = {step, EIO};
    auto r = f.store.write_file(manual, "new");
    ASSERT_FALSE(r) << file_step_name(step);
    EXPECT_EQ(r.error().code, code::draft_storage);
    EXPECT_EQ(slurp(manual), "old");
    EXPECT_FALSE(fs::exists(f.folder("d") / "manual.tmp"));
    const std::string expected = std::string(draft_step_text(step)) + " : Input/output error";
    EXPECT_NE(tail.text().find(expected), std::string::npos) << tail.text();
  }
}

TEST(OpenDraftRegistry, OneHolderPerDraftUntilItsWindowGoes) {
  OpenDraftRegistry registry;
  EXPECT_TRUE(registry.claim_draft_for_window("D", "compose-1"));
  // Claiming again from the same window succeeds, and one window may hold several drafts.
  EXPECT_TRUE(registry.claim_draft_for_window("D", "compose-1"));
  EXPECT_TRUE(registry.claim_draft_for_window("E", "compose-1"));
  auto refused = registry.claim_draft_for_window("D", "compose-2");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), error_new(code::draft_open, "Ce brouillon est déjà ouvert dans une autre fenêtre."));
  EXPECT_EQ(registry.open_draft_ids(), (std::set<std::string>{"D", "E"}));
  // The result tells whether anything was released. The refused claim left compose-2 with nothing,
  // so this is false, as is the second release of compose-1.
  EXPECT_FALSE(registry.release_window_drafts("compose-2"));
  EXPECT_TRUE(registry.release_window_drafts("compose-1"));
  EXPECT_FALSE(registry.release_window_drafts("compose-1"));
  EXPECT_TRUE(registry.open_draft_ids().empty());
  EXPECT_TRUE(registry.claim_draft_for_window("D", "compose-2"));
}

}  // namespace
}  // namespace mervok
