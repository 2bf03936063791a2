// A child process saves one draft over and over, alternating autosaves and explicit saves of
// large bodies, and is killed with SIGKILL at random moments. After each kill the draft must
// load whole, and be at least as new as the last save the child saw acknowledged.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "engine/drafts/draft_operations.hpp"
#include "util/json.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

namespace fs = std::filesystem;

// Every save's body is this function of its number, so a torn file cannot pass for whole.
std::string body_of(std::uint64_t n) {
  std::string body = "save " + std::to_string(n) + "\n";
  const std::size_t size = (1u << 20) + (n % 4) * (512u << 10);
  while (body.size() < size) body += std::to_string(n * 2654435761u) + " ";
  return body;
}

[[noreturn]] void save_forever(const fs::path& drafts_dir, std::uint64_t first, int ack_fd) {
  DraftsState store(drafts_dir);
  for (std::uint64_t n = first;; ++n) {
    DraftDocument d;
    d.id = "crash";
    d.account_id = "acc";
    d.mode = "new";
    d.subject = std::to_string(n);
    d.body = body_of(n);
    if (!draft_save(store, std::move(d), n % 2 == 0 ? DraftKind::auto_ : DraftKind::manual, "compose-1")) _exit(2);
    if (::write(ack_fd, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) _exit(3);
  }
}

TEST(DraftCrash, EveryKillLeavesAWholeDraftNoOlderThanTheLastAcknowledgedSave) {
  util_test::TempDir temp;
  const fs::path drafts_dir = temp.path() / "drafts";
  std::mt19937 random(20260301);
  std::uint64_t acknowledged = 0;
  constexpr int kRounds = 40;
  for (int round = 0; round < kRounds; ++round) {
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(acks[0]);
      save_forever(drafts_dir, acknowledged + 1, acks[1]);
    }
    ::close(acks[1]);
    // Let a few saves through, then kill at a random point of a later one.
    const int wanted = 1 + static_cast<int>(random() % 3);
    for (int i = 0; i < wanted; ++i) {
      std::uint64_t n = 0;
      ASSERT_EQ(::read(acks[0], &n, sizeof n), static_cast<ssize_t>(sizeof n)) << "the child stopped saving";
      acknowledged = n;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));  // where the kill lands
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself: " << status;
    for (std::uint64_t n = 0; ::read(acks[0], &n, sizeof n) == static_cast<ssize_t>(sizeof n);) acknowledged = n;
    ::close(acks[0]);

    for (const char* file : {"manual.json", "auto.json"}) {
      auto read = read_draft_file(drafts_dir / "crash" / file);
      ASSERT_TRUE(read) << file << " does not parse after round " << round;
    }
    auto loaded = load_draft(drafts_dir, "crash");
    ASSERT_TRUE(loaded) << loaded.error().message;
    const std::uint64_t n = std::stoull(loaded->document.subject);
    EXPECT_GE(n, acknowledged) << "round " << round;
    EXPECT_EQ(loaded->document.body, body_of(n)) << "round " << round;
    EXPECT_EQ(loaded->recovered, n % 2 == 0);
  }
  EXPECT_GT(acknowledged, static_cast<std::uint64_t>(kRounds));
}

}  // namespace
}  // namespace mervok
