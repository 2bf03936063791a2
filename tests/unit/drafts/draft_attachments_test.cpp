/*
 * Puts attachments into a test store and reads them back, checking the returned record, the file
 * on disk and the refusals. Data arrives as Base64, lies in the draft's folder as raw bytes under
 * a name built from the attachment id, and leaves as Base64 again. A refused put must not touch
 * the disk, while one that fails during the write may leave folders but no file.
 */
#include "engine/drafts/draft_attachments.hpp"

#include <gtest/gtest.h>

#include "drafts_test_support.hpp"
#include "util/base64.hpp"

namespace mervok {
namespace {

using namespace drafts_test;

// Folds both outcomes into one string, so a failed get shows its error message in the comparison
// with the expected Base64.
std::string got(const DraftsState& store, std::string_view draft, std::string_view attachment) {
  auto r = draft_attachment_get(store, draft, attachment);
  return r ? *r : "error: " + r.error().message;
}

TEST(DraftAttachments, StoredBytesComeBackAsTheSameBase64) {
  StoreFixture f;
  std::string bytes;
  // The cast keeps the low eight bits. As 7 is odd, the first 256 rounds give each byte value
  // once, zero included.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7);
  const std::string data = base64_encode(bytes);
  auto first = draft_attachment_put(f.store, "d1", "plan.pdf", "application/pdf", data);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->name, "plan.pdf");
  EXPECT_EQ(first->mime_type, "application/pdf");
  EXPECT_EQ(first->size, 1000u);
  EXPECT_EQ(first->id.size(), 36u);
  EXPECT_TRUE(check_draft_id(first->id));
  EXPECT_EQ(mode_of(f.store.drafts_dir), 0700u);
  EXPECT_EQ(mode_of(f.folder("d1")), 0700u);
  const fs::path file = f.folder("d1") / ("att-" + first->id + ".bin");
  EXPECT_EQ(slurp(file), bytes);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(got(f.store, "d1", first->id), data);

  auto second = draft_attachment_put(f.store, "d1", "plan.pdf", "application/pdf", data);
  ASSERT_TRUE(second);
  // The same name and bytes get a new id, so equal files are not merged.
  EXPECT_NE(second->id, first->id);
  auto empty = draft_attachment_put(f.store, "d1", "vide.txt", "text/plain", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size, 0u);
  EXPECT_EQ(got(f.store, "d1", empty->id), "");
}

TEST(DraftAttachments, RefusalsTouchNothing) {
  StoreFixture f;
  // The limit passed below is 3 bytes: Zm9v fits exactly and fails for its draft id alone,
  // Zm9vYg== holds 4 and is too large. Missing padding, a space or a foreign character makes the
  // data unreadable.
  const std::pair<std::string, EngineError> cases[] = {
      {"Zm9v", error_new(code::invalid_configuration, "Identifiant de brouillon invalide.")},
      {"Zm8", error_new(code::invalid_configuration, "Pièce jointe illisible.")},
      {"Zm9v YmFy", error_new(code::invalid_configuration, "Pièce jointe illisible.")},
      {"Zm9v*A==", error_new(code::invalid_configuration, "Pièce jointe illisible.")},
      {"Zm9vYg==", error_new(code::draft_attachment_too_large,
                             "La pièce jointe « a.bin » est trop volumineuse pour être conservée dans le brouillon.")},
  };
  bool first = true;
  for (const auto& [data, error] : cases) {
    auto r = draft_attachment_put(f.store, first ? "bad/id" : "d1", "a.bin", "x/y", data, 3);
    ASSERT_FALSE(r) << data;
    EXPECT_EQ(r.error(), error);
    first = false;
  }
  EXPECT_FALSE(fs::exists(f.store.drafts_dir));
  EXPECT_TRUE(draft_attachment_put(f.store, "d1", "a.bin", "x/y", "Zm9v", 3)) << "exactly the limit";
}

TEST(DraftAttachments, AFailedWriteLeavesNoFile) {
  StoreFixture f;
  f.store.write_faults = {FileStep::rename, EIO};
  auto r = draft_attachment_put(f.store, "d1", "a", "x/y", "Zm9v");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, code::draft_storage);
  EXPECT_TRUE(fs::is_empty(f.folder("d1"))) << "the folders stay, no file";
}

TEST(DraftAttachments, GetRefusesBadIdsAndReportsMissingFiles) {
  StoreFixture f;
  for (auto [draft, attachment] : {std::pair{"d1", "a/b"}, {"d1", "a.b"}, {"..", "x"}}) {
    EXPECT_EQ(draft_attachment_get(f.store, draft, attachment).error().message, "Identifiant de brouillon invalide.");
  }
  EXPECT_EQ(draft_attachment_get(f.store, "d1", "x").error(),
            error_new(code::not_found, "Pièce jointe du brouillon introuvable."));
  // A folder under the attachment's name exists but cannot be read as a file, which must be
  // reported as a storage error and not as not_found.
  fs::create_directories(f.folder("d1") / "att-x.bin");
  JournalTail tail;
  EXPECT_EQ(draft_attachment_get(f.store, "d1", "x").error().code, code::draft_storage);
  EXPECT_NE(tail.text().find("lecture de la pièce jointe : "), std::string::npos);
}

}  // namespace
}  // namespace mervok
