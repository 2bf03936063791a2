// The in-memory cache and its flushes: lazy loading, the 4 s throttle on an injected clock,
// the file's place and modes, and the write order of flushes that overtake each other.

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "engine/mail/cache_file.hpp"
#include "engine/mail/mail_cache.hpp"
#include "util/file_key.hpp"

namespace mervok::mail {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAccount = "acc-1";
constexpr const char* kFolder = "INBOX";

class MailCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("mervok-mail-cache-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  MailCache make_cache() {
    return MailCache(dir_, [this] { return now_; });
  }

  std::filesystem::path file() const { return mail_cache_path(dir_, kAccount, kFolder); }

  std::optional<FolderCache> on_disk() const {
    std::ifstream in(file(), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return folder_cache_read(text.str());
  }

  // Sets the folder's subject of message 1 and marks the entry dirty.
  static void change(MailCache& cache, const std::string& subject) {
    cache.entry_get(kAccount, kFolder, [&](FolderCacheEntry& entry) {
      entry.cache.uid_validity = 9;
      entry.cache.messages.resize(1);
      entry.cache.messages[0].uid = 1;
      entry.cache.messages[0].edit([&](MessageSummary& s) { s.subject = subject; });
      entry.dirty = true;
    });
  }

  std::filesystem::path dir_;
  std::chrono::steady_clock::time_point now_{std::chrono::hours(1000)};
};

TEST_F(MailCacheTest, AFolderNeverRefreshedIsEmptyAndWritesNothing) {
  MailCache cache = make_cache();
  const FolderCache empty = cache.entry_get(kAccount, kFolder, [](FolderCacheEntry& e) {
    EXPECT_FALSE(e.dirty);
    return e.cache;
  });
  EXPECT_EQ(empty, FolderCache{});
  cache.flush(kAccount, kFolder, Flush::force);
  EXPECT_FALSE(std::filesystem::exists(file()));
  cache.forget("acc-none", "nowhere");  // nothing there: silently nothing
}

TEST_F(MailCacheTest, WritesAtMostEveryFourWholeSecondsUnlessForced) {
  MailCache cache = make_cache();
  change(cache, "a");
  now_ += 3900ms;
  cache.flush(kAccount, kFolder, Flush::when_due);
  EXPECT_FALSE(on_disk());
  EXPECT_TRUE(cache.entry_get(kAccount, kFolder, [](FolderCacheEntry& e) { return e.dirty; }));
  now_ += 100ms;
  cache.flush(kAccount, kFolder, Flush::when_due);
  ASSERT_TRUE(on_disk());
  EXPECT_EQ(on_disk()->messages.at(0).subject(), "a");

  change(cache, "b");
  now_ += 2s;
  cache.flush(kAccount, kFolder, Flush::when_due);
  EXPECT_EQ(on_disk()->messages.at(0).subject(), "a");
  cache.flush(kAccount, kFolder, Flush::force);
  EXPECT_EQ(on_disk()->messages.at(0).subject(), "b");
  EXPECT_FALSE(cache.entry_get(kAccount, kFolder, [](FolderCacheEntry& e) { return e.dirty; }));
}

TEST_F(MailCacheTest, ANewRunReadsTheFileAtItsKeyedPlaceWithPrivateModes) {
  {
    MailCache cache = make_cache();
    change(cache, "kept");
    cache.flush(kAccount, kFolder, Flush::force);
  }
  EXPECT_EQ(file(), dir_ / account_file_key(kAccount, "d") / account_file_key(kFolder, "json"));
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600U);
  ASSERT_EQ(::stat(file().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700U);

  MailCache again = make_cache();
  const FolderCache loaded = again.entry_get(kAccount, kFolder, [](FolderCacheEntry& e) { return e.cache; });
  EXPECT_EQ(loaded.uid_validity, 9U);
  EXPECT_EQ(loaded.messages.at(0).subject(), "kept");
}

TEST_F(MailCacheTest, AFileWithARepeatedKeyLoadsEmptyAndTheNextFlushReplacesIt) {
  std::filesystem::create_directories(file().parent_path());
  std::ofstream(file()) << "{\"uidValidity\":3,\"uidValidity\":3,\"present\":0,\"messages\":[]}";
  MailCache cache = make_cache();
  EXPECT_EQ(cache.entry_get(kAccount, kFolder, [](FolderCacheEntry& e) { return e.cache; }), FolderCache{});
  change(cache, "fresh");
  cache.flush(kAccount, kFolder, Flush::force);
  ASSERT_TRUE(on_disk());
  EXPECT_EQ(on_disk()->messages.at(0).subject(), "fresh");
}

TEST_F(MailCacheTest, AnOlderSnapshotNeverLandsAfterANewerOne) {
  MailCache cache = make_cache();
  change(cache, "old");
  // The first flush is overtaken between its two locks by a change and a second flush.
  cache.set_hooks_for_tests({nullptr, [&] {
                               change(cache, "new");
                               cache.flush(kAccount, kFolder, Flush::force);
                             }});
  cache.flush(kAccount, kFolder, Flush::force);
  ASSERT_TRUE(on_disk());
  EXPECT_EQ(on_disk()->messages.at(0).subject(), "new");
}

TEST_F(MailCacheTest, AChangeAfterTheSnapshotIsNotWrittenAndLeavesTheEntryDirty) {
  MailCache cache = make_cache();
  change(cache, "taken");
  // The file is written after the map lock is released: a change made meanwhile is the next
  // flush's to write.
  cache.set_hooks_for_tests({nullptr, [&] { change(cache, "after"); }});
  cache.flush(kAccount, kFolder, Flush::force);
  ASSERT_TRUE(on_disk());
  EXPECT_EQ(on_disk()->messages.at(0).subject(), "taken");
  EXPECT_TRUE(cache.entry_get(kAccount, kFolder, [](FolderCacheEntry& e) { return e.dirty; }));
  cache.flush(kAccount, kFolder, Flush::force);
  EXPECT_EQ(on_disk()->messages.at(0).subject(), "after");
}

TEST_F(MailCacheTest, ASnapshotTakenBeforeAForgetOrAnAccountRemovalIsNeverWritten) {
  MailCache cache = make_cache();
  change(cache, "gone");
  cache.set_hooks_for_tests({nullptr, [&] { cache.forget(kAccount, kFolder); }});
  cache.flush(kAccount, kFolder, Flush::force);
  EXPECT_FALSE(std::filesystem::exists(file()));

  change(cache, "removed");
  const auto account_dir = file().parent_path();
  cache.set_hooks_for_tests({nullptr, [&] {
                               cache.forget_account(kAccount, [&] {
                                 std::error_code ignored;
                                 std::filesystem::remove_all(account_dir, ignored);
                               });
                             }});
  cache.flush(kAccount, kFolder, Flush::force);
  EXPECT_FALSE(std::filesystem::exists(account_dir));
  // A change after the removal is written again.
  change(cache, "later");
  cache.flush(kAccount, kFolder, Flush::force);
  ASSERT_TRUE(on_disk());
  EXPECT_EQ(on_disk()->messages.at(0).subject(), "later");
}

TEST_F(MailCacheTest, AFailedWriteLeavesTheOldFileAndTheEntryDirty) {
  MailCache cache = make_cache();
  change(cache, "first");
  cache.flush(kAccount, kFolder, Flush::force);
  bool fail = true;
  cache.set_hooks_for_tests({[&](const std::filesystem::path& path, const FilePieces& pieces) -> FileStatus {
                               if (fail) return FileError{FileStep::write, ENOSPC};
                               return write_file_atomic_pieces(path, pieces, AtomicFile::cache);
                             },
                             nullptr});
  change(cache, "second");
  cache.flush(kAccount, kFolder, Flush::force);
  EXPECT_EQ(on_disk()->messages.at(0).subject(), "first");
  EXPECT_TRUE(cache.entry_get(kAccount, kFolder, [](FolderCacheEntry& e) { return e.dirty; }));
  fail = false;
  now_ += 5s;
  cache.flush(kAccount, kFolder, Flush::when_due);  // no new change needed
  EXPECT_EQ(on_disk()->messages.at(0).subject(), "second");
}

TEST_F(MailCacheTest, HistoryFlagsAreSharedUntilTheJobEnds) {
  MailCache cache = make_cache();
  auto flag = cache.history_flag("job");
  cache.history_flag("job")->store(true);
  EXPECT_TRUE(flag->load());
  cache.history_job_end("job");
  EXPECT_FALSE(cache.history_flag("job")->load());
}

}  // namespace
}  // namespace mervok::mail
