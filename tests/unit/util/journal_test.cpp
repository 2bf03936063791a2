#include "util/journal.hpp"

#include <sys/stat.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "temp_dir.hpp"

namespace mervok {
namespace {

using namespace std::chrono;
using util_test::mode_of;
using util_test::put;
using util_test::slurp;
using util_test::TempDir;

// 2026-03-01T13:05:09.123Z
const system_clock::time_point kNow{duration_cast<system_clock::duration>(seconds(1772370309) + milliseconds(123))};

struct Recorder {
  std::vector<std::string> echoed;
  Journal journal{[] { return kNow; }, [this](std::string_view line) { echoed.emplace_back(line); }};
};

TEST(Journal, LineFormatAndCleaning) {
  EXPECT_EQ(Journal::format_line(kNow, "info", "startup", "moteur prêt à 12 ms"),
            "2026-03-01T13:05:09.123+00:00 info [startup] moteur prêt à 12 ms");
  EXPECT_EQ(Journal::format_line(kNow, "warn\n", "ru\tles", "a\r\nb\x7f é 😀"),
            "2026-03-01T13:05:09.123+00:00 warn [rules] ab é 😀");
  std::string message(1000, 'm');
  std::string line = Journal::format_line(kNow, std::string(900, 'l'), "s", message);
  EXPECT_EQ(line, "2026-03-01T13:05:09.123+00:00 " + std::string(800, 'l') + " [s] " + std::string(800, 'm'));
}

TEST(Journal, WithoutPathOnlyTheErrorStreamGetsLines) {
  Recorder r;
  r.journal.append("info", "startup", "avant");
  ASSERT_EQ(r.echoed.size(), 1u);
  EXPECT_EQ(r.echoed[0], "2026-03-01T13:05:09.123+00:00 info [startup] avant\n");
  EXPECT_EQ(r.journal.path(), nullptr);
}

TEST(Journal, AppendsToAPrivateFileInCreatedFoldersAndKeepsTheFirstPath) {
  TempDir dir;
  Recorder r;
  auto path = dir.path() / "logs" / "deep" / "mervok.log";
  EXPECT_TRUE(r.journal.set_path(path));
  EXPECT_FALSE(r.journal.set_path(dir.path() / "other.log"));
  r.journal.append("info", "startup", "un");
  r.journal.append("error", "drafts", "deux\nlignes");
  EXPECT_EQ(slurp(path),
            "2026-03-01T13:05:09.123+00:00 info [startup] un\n"
            "2026-03-01T13:05:09.123+00:00 error [drafts] deuxlignes\n");
  EXPECT_EQ(mode_of(path), 0600u);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "other.log"));
  EXPECT_EQ(r.echoed.size(), 2u);
}

TEST(Journal, RotatesOnlyAboveTheLimit) {
  TempDir dir;
  Recorder r;
  auto path = dir.path() / "mervok.log";
  auto rotated = dir.path() / "mervok.log.1";
  EXPECT_EQ(Journal::rotated_path(path), rotated);
  r.journal.set_path(path);
  const std::string entry = "2026-03-01T13:05:09.123+00:00 info [s] m\n";

  put(path, std::string(kJournalRotateAbove, 'x'));
  r.journal.append("info", "s", "m");
  EXPECT_FALSE(std::filesystem::exists(rotated));
  EXPECT_EQ(std::filesystem::file_size(path), kJournalRotateAbove + entry.size());

  put(rotated, "older");
  put(path, std::string(kJournalRotateAbove + 1, 'y'));
  r.journal.append("info", "s", "m");
  EXPECT_EQ(slurp(path), entry);
  EXPECT_EQ(std::filesystem::file_size(rotated), kJournalRotateAbove + 1);
}

TEST(Journal, FileFailuresAreSwallowed) {
  TempDir dir;
  put(dir.path() / "plain", "x");
  Recorder r;
  r.journal.set_path(dir.path() / "plain" / "mervok.log");
  r.journal.append("info", "s", "still echoed");
  EXPECT_EQ(r.echoed.size(), 1u);
  EXPECT_EQ(slurp(dir.path() / "plain"), "x");

  // The journal path taken by a folder: nothing can be opened, nothing is thrown.
  Recorder folder;
  std::filesystem::create_directory(dir.path() / "taken.log");
  folder.journal.set_path(dir.path() / "taken.log");
  folder.journal.append("info", "s", "m");
  EXPECT_EQ(folder.echoed.size(), 1u);
}

TEST(Journal, ConcurrentLinesNeverInterleave) {
  TempDir dir;
  Journal journal([] { return kNow; }, nullptr);
  auto path = dir.path() / "mervok.log";
  journal.set_path(path);
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  const std::string message(300, 'z');
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) journal.append("info", "t" + std::to_string(t), message);
    });
  }
  for (auto& t : threads) t.join();
  std::string text = slurp(path);
  std::size_t lines = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    std::string_view line(text.data() + start, end - start);
    EXPECT_EQ(line.substr(line.size() - message.size()), message);
    ++lines;
    start = end + 1;
  }
  EXPECT_EQ(lines, static_cast<std::size_t>(kThreads * kLines));
}

TEST(Journal, LevelFromTheFrontEnd) {
  EXPECT_EQ(journal_level_from_command("info"), "info");
  EXPECT_EQ(journal_level_from_command("error"), "error");
  for (const char* other : {"warn", "debug", "INFO", "Error", "", "info "}) {
    EXPECT_EQ(journal_level_from_command(other), "warn") << other;
  }
}

}  // namespace
}  // namespace mervok
