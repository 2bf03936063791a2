#include "util/files.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "temp_dir.hpp"
#include "util/files_testing.hpp"

namespace mervok {
namespace {

using util_test::mode_of;
using util_test::put;
using util_test::slurp;
using util_test::TempDir;

const AtomicFile kAllKinds[] = {AtomicFile::cache, AtomicFile::draft, AtomicFile::settings};

TEST(AtomicFile, TemporarySiblingNames) {
  EXPECT_EQ(atomic_temp_path("/d/accounts.json", AtomicFile::settings), "/d/accounts.json.tmp");
  EXPECT_EQ(atomic_temp_path("/d/rules-state.json", AtomicFile::settings), "/d/rules-state.json.tmp");
  EXPECT_EQ(atomic_temp_path("/d/ef09e0f4895a251d.json", AtomicFile::cache), "/d/ef09e0f4895a251d.json.tmp");
  EXPECT_EQ(atomic_temp_path("/d/manual.json", AtomicFile::draft), "/d/manual.tmp");
  EXPECT_EQ(atomic_temp_path("/d/att-x1.bin", AtomicFile::draft), "/d/att-x1.tmp");
}

TEST(AtomicFile, WritesContentWithTheModesOfEachKind) {
  TempDir dir;
  ::umask(022);
  {
    auto target = dir.path() / "cache" / "k.json";
    ASSERT_TRUE(write_file_atomic(target, "{\"a\":1}", AtomicFile::cache));
    EXPECT_EQ(slurp(target), "{\"a\":1}");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(mode_of(target.parent_path()), 0700u);
    EXPECT_FALSE(std::filesystem::exists(atomic_temp_path(target, AtomicFile::cache)));
  }
  {
    auto target = dir.path() / "manual.json";
    ASSERT_TRUE(write_file_atomic(target, "draft", AtomicFile::draft));
    EXPECT_EQ(slurp(target), "draft");
    EXPECT_EQ(mode_of(target), 0600u);
  }
  {
    auto target = dir.path() / "data" / "accounts.json";
    ASSERT_TRUE(write_file_atomic(target, "[]", AtomicFile::settings));
    ASSERT_TRUE(write_file_atomic(target, "[\n  1\n]", AtomicFile::settings));
    EXPECT_EQ(slurp(target), "[\n  1\n]");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(mode_of(target.parent_path()), 0700u);
  }
}

TEST(AtomicFile, LeftoverTemporaryFileIsReusedAndMadePrivate) {
  TempDir dir;
  auto target = dir.path() / "k.json";
  auto temp = atomic_temp_path(target, AtomicFile::cache);
  put(temp, "stale and much longer than the new content");
  std::filesystem::permissions(temp, std::filesystem::perms(0644));
  ASSERT_TRUE(write_file_atomic(target, "new", AtomicFile::cache));
  EXPECT_EQ(slurp(target), "new");
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST(AtomicFile, AFailureAtAnyStepLeavesTheTargetAndNoTemporaryFile) {
  const FileStep steps[] = {FileStep::create_folder, FileStep::folder_mode, FileStep::open,
                            FileStep::write,         FileStep::sync,        FileStep::rename};
  for (AtomicFile kind : kAllKinds) {
    for (FileStep step : steps) {
      bool reached = !(step == FileStep::folder_mode && kind == AtomicFile::draft) &&
                     !(step == FileStep::create_folder && kind == AtomicFile::draft);
      TempDir dir;
      auto target = dir.path() / "f.json";
      put(target, "old");
      auto r = files_testing::write_file_atomic(target, "new content", kind, {step, EIO});
      SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(kind) << " step " << file_step_name(step));
      if (reached) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), (FileError{step, EIO}));
        EXPECT_EQ(slurp(target), "old");
      } else {
        EXPECT_TRUE(r.has_value());
      }
      if (!r) {
        EXPECT_FALSE(std::filesystem::exists(atomic_temp_path(target, kind)));
      }
    }
  }
}

TEST(AtomicFile, PiecesAreWrittenInOrderAndAFailedOneLeavesTheTarget) {
  TempDir dir;
  auto target = dir.path() / "cache" / "k.json";
  const FilePieces pieces = [](const FilePieceSink& sink) {
    for (std::string_view piece : {"{\"a\":", "", "[1,2]", "}"}) sink(piece);
  };
  ASSERT_TRUE(write_file_atomic_pieces(target, pieces, AtomicFile::cache));
  EXPECT_EQ(slurp(target), "{\"a\":[1,2]}");
  EXPECT_EQ(mode_of(target), 0600u);
  for (FileStep step : {FileStep::write, FileStep::sync}) {
    auto r = files_testing::write_file_atomic_pieces(target, pieces, AtomicFile::cache, {step, EIO});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), (FileError{step, EIO}));
    EXPECT_EQ(slurp(target), "{\"a\":[1,2]}");
    EXPECT_FALSE(std::filesystem::exists(atomic_temp_path(target, AtomicFile::cache)));
  }
}

TEST(AtomicFile, RealFailuresAreReported) {
  TempDir dir;
  put(dir.path() / "file", "x");
  // The parent is a plain file.
  auto cache = write_file_atomic(dir.path() / "file" / "k.json", "x", AtomicFile::cache);
  ASSERT_FALSE(cache.has_value());
  EXPECT_EQ(cache.error().step, FileStep::create_folder);
  // Drafts never create their folder here.
  auto draft = write_file_atomic(dir.path() / "missing" / "manual.json", "x", AtomicFile::draft);
  ASSERT_FALSE(draft.has_value());
  EXPECT_EQ(draft.error(), (FileError{FileStep::open, ENOENT}));
  EXPECT_FALSE(file_error_text(draft.error()).empty());
  // Renaming over a folder fails after the temporary file was written.
  std::filesystem::create_directory(dir.path() / "taken.json");
  put(dir.path() / "taken.json" / "inside", "x");
  auto settings = write_file_atomic(dir.path() / "taken.json", "x", AtomicFile::settings);
  ASSERT_FALSE(settings.has_value());
  EXPECT_EQ(settings.error().step, FileStep::rename);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "taken.json.tmp"));
}

TEST(PrivateDir, CreatesOrTightensAndRefusesAFile) {
  TempDir dir;
  auto fresh = dir.path() / "drafts" / "d1";
  ASSERT_TRUE(create_private_dir(fresh));
  EXPECT_EQ(mode_of(fresh), 0700u);
  auto loose = dir.path() / "loose";
  std::filesystem::create_directory(loose);
  std::filesystem::permissions(loose, std::filesystem::perms(0755));
  ASSERT_TRUE(create_private_dir(loose));
  EXPECT_EQ(mode_of(loose), 0700u);
  put(dir.path() / "plain", "x");
  auto r = create_private_dir(dir.path() / "plain");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().step, FileStep::create_folder);
}

TEST(ReadFile, MissingIsNoneOtherFailuresAreErrors) {
  TempDir dir;
  EXPECT_EQ(*read_file_if_exists(dir.path() / "none"), std::nullopt);
  put(dir.path() / "f", std::string("a\0b", 3));
  EXPECT_EQ(*read_file_if_exists(dir.path() / "f"), std::optional<std::string>(std::string("a\0b", 3)));
  put(dir.path() / "empty", "");
  EXPECT_EQ(*read_file_if_exists(dir.path() / "empty"), std::optional<std::string>(""));
  // Sizes around the 64 KiB steps, read whole; a file of the kernel that reports size 0 too.
  for (std::size_t size : {65'535u, 65'536u, 65'537u, 3'000'001u}) {
    std::string bytes(size, 'x');
    bytes.back() = 'y';
    put(dir.path() / "big", bytes);
    EXPECT_EQ(*read_file_if_exists(dir.path() / "big"), std::optional<std::string>(bytes)) << size;
  }
  auto status = read_file_if_exists("/proc/self/status");
  ASSERT_TRUE(status.has_value());
  EXPECT_NE((*status)->find("Name:"), std::string::npos);
  auto folder = read_file_if_exists(dir.path());
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().step, FileStep::read);
}

}  // namespace
}  // namespace mervok
