/*
 * Covers the way out of the program: the quit menu item, the composer windows that may hold it
 * back, and the rule job that may delay it. Quitting asks each composer to close and sets
 * QuitState's pending flag; the exit then comes from the destruction of the last composer, unless
 * the flag was cleared meanwhile. An exit request that meets a running rule job cancels it and
 * starts quit_wait_task, which exits once the job stops or a limit passes. FakeQuitShell records
 * the calls, and EngineFixture plants a job in the engine.
 */
#include "app/quit_protocol.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace mervok::app {
namespace {

class FakeQuitShell : public QuitShell {
 public:
  std::vector<std::string> window_labels() override { return windows; }
  // Only records the request: the window stays listed until a test calls destroy, as a composer
  // may take its time or decline. A returned text means that the shell refused.
  std::optional<std::string> request_close(std::string_view label) override {
    close_requests.emplace_back(label);
    if (label == refuse_close) return std::string("fenêtre occupée");
    return std::nullopt;
  }
  void exit(int code) override { exits.push_back(code); }
  void emit_drafts_changed() override { ++drafts_changed; }

  // The shell's side of a destroyed window.
  void destroy(OpenDraftRegistry& drafts, QuitState& quit, const std::string& label) {
    // Must come before the handler, so that window_labels() no longer lists the destroyed window
    // when the handler asks what is left.
    windows.erase(std::remove(windows.begin(), windows.end(), label), windows.end());
    window_destroyed_handle(*this, drafts, quit, label);
  }

  std::vector<std::string> windows{"main"};
  std::vector<std::string> close_requests;
  std::vector<int> exits;
  std::string refuse_close;
  int drafts_changed = 0;
};

// The prefix includes the hyphen and is case-sensitive; nothing needs to follow it.
TEST(ComposerLabel, Prefix) {
  EXPECT_TRUE(is_composer_label("compose-1"));
  EXPECT_TRUE(is_composer_label("compose-"));
  EXPECT_FALSE(is_composer_label("compose"));
  EXPECT_FALSE(is_composer_label("main"));
  EXPECT_FALSE(is_composer_label("Compose-1"));
}

// "main" is open here but is no composer, so it does not hold back the exit.
TEST(Quit, WithoutComposerExitsAtOnceWhateverThePendingFlag) {
  for (bool pending : {false, true}) {
    FakeQuitShell shell;
    QuitState quit;
    quit.pending = pending;
    quit_menu_handle(shell, quit, "mervok-quit");
    EXPECT_EQ(shell.exits, std::vector<int>{0});
    EXPECT_TRUE(shell.close_requests.empty());
  }
}

// The id must match exactly, capitals included.
TEST(Quit, OtherMenuItemsAreIgnored) {
  FakeQuitShell shell;
  QuitState quit;
  quit_menu_handle(shell, quit, "shell-quit");
  quit_menu_handle(shell, quit, "Mervok-quit");
  EXPECT_TRUE(shell.exits.empty());
}

TEST(Quit, WithTwoComposersExitsWhenTheLastIsDestroyed) {
  FakeQuitShell shell;
  shell.windows = {"main", "compose-a", "compose-b"};
  OpenDraftRegistry drafts;
  QuitState quit;
  quit_menu_handle(shell, quit, "mervok-quit");
  EXPECT_TRUE(quit.pending);
  EXPECT_EQ(shell.close_requests, (std::vector<std::string>{"compose-a", "compose-b"}));
  EXPECT_TRUE(shell.exits.empty());
  shell.destroy(drafts, quit, "compose-a");
  EXPECT_TRUE(shell.exits.empty());
  // Now only "main" is left, and the pending flag turns this destruction into the exit.
  shell.destroy(drafts, quit, "compose-b");
  EXPECT_EQ(shell.exits, std::vector<int>{0});
}

TEST(Quit, CancelledByOneComposerKeepsRunning) {
  FakeQuitShell shell;
  shell.windows = {"main", "compose-a", "compose-b"};
  OpenDraftRegistry drafts;
  QuitState quit;
  quit_menu_handle(shell, quit, "mervok-quit");
  shell.destroy(drafts, quit, "compose-a");
  quit.pending = false;  // compose-b kept its window and called app_quit_cancel
  // The last composer goes just as in the previous test, but with the flag cleared it is an
  // ordinary close.
  shell.destroy(drafts, quit, "compose-b");
  EXPECT_TRUE(shell.exits.empty());
}

TEST(Quit, RefusedCloseRequestDoesNotStopTheOthers) {
  FakeQuitShell shell;
  shell.windows = {"main", "compose-a", "compose-b"};
  shell.refuse_close = "compose-a";
  QuitState quit;
  quit_menu_handle(shell, quit, "mervok-quit");
  // compose-a refuses first, and compose-b must still be asked.
  EXPECT_EQ(shell.close_requests.size(), 2u);
  EXPECT_TRUE(quit.pending);
}

TEST(ComposerDestroyed, ReleasesItsDraftsAndTellsOnlyWhenItHeldOne) {
  FakeQuitShell shell;
  shell.windows = {"main", "compose-a", "compose-b"};
  OpenDraftRegistry drafts;
  // compose-a holds two drafts, yet their release is announced once, not once per draft.
  ASSERT_TRUE(drafts.claim_draft_for_window("d1", "compose-a"));
  ASSERT_TRUE(drafts.claim_draft_for_window("d2", "compose-a"));
  ASSERT_TRUE(drafts.claim_draft_for_window("d3", "compose-b"));
  ASSERT_TRUE(drafts.claim_draft_for_window("d4", "main"));
  QuitState quit;
  shell.destroy(drafts, quit, "compose-a");
  EXPECT_EQ(shell.drafts_changed, 1);
  EXPECT_EQ(drafts.open_draft_ids(), (std::set<std::string>{"d3", "d4"}));
  // A composer that held no draft closes silently: the counter stays at 1.
  shell.windows.push_back("compose-c");
  shell.destroy(drafts, quit, "compose-c");
  EXPECT_EQ(shell.drafts_changed, 1);
  shell.destroy(drafts, quit, "main");  // not a composer: nothing at all
  EXPECT_EQ(drafts.open_draft_ids().size(), 2u);
  EXPECT_TRUE(shell.exits.empty());
}

// Gives tests an engine into which a rule job can be planted by hand; no rule code runs, so the
// phase changes only when a test changes it.
struct EngineFixture : ::testing::Test {
  Engine engine{engine_paths("/nonexistent/mervok-test"), nullptr, nullptr};

  void start_job(JobPhase phase) {
    engine.rules.rule_job.with([&](auto& job) {
      job.emplace();
      job->phase = phase;
      job->accounts = {{"acc-1", "Compte"}};
    });
    // Indexing the map is enough: it inserts a default entry for the account, whose cancel flag
    // the tests read later.
    engine.rules.rules_busy->with([](auto& busy) { busy["acc-1"]; });
  }
  // Call start_job first: the job is dereferenced without a check.
  bool job_cancelled() {
    return engine.rules.rule_job.with([](auto& job) { return job->cancel->load(); });
  }
};

using ExitRequest = EngineFixture;

TEST_F(ExitRequest, ProceedsWithoutEngineOrWithoutActiveJob) {
  std::atomic<bool> deferred{false};
  EXPECT_FALSE(exit_requested_handle(nullptr, 0, deferred).prevent);
  EXPECT_FALSE(exit_requested_handle(&engine, 0, deferred).prevent);
  // A job in the `ready` phase is not active, so the exit goes ahead and the `deferred` flag stays
  // unset.
  start_job(JobPhase::ready);
  EXPECT_FALSE(exit_requested_handle(&engine, 0, deferred).start_wait);
  EXPECT_FALSE(deferred);
}

TEST_F(ExitRequest, DeferredOnceWhileAJobScans) {
  std::atomic<bool> deferred{false};
  start_job(JobPhase::scanning);
  ExitDecision first = exit_requested_handle(&engine, 0, deferred);
  EXPECT_TRUE(first.prevent);
  EXPECT_TRUE(first.start_wait);
  EXPECT_TRUE(job_cancelled());
  // Cancelling reaches the busy account's own flag as well as the job's.
  EXPECT_TRUE(engine.rules.rules_busy->with([](auto& busy) { return busy["acc-1"].cancel->load(); }));
  // The job still counts as scanning, but `deferred` remembers the first request, so a second one
  // gets through and the user is not stuck.
  ExitDecision second = exit_requested_handle(&engine, 0, deferred);
  EXPECT_FALSE(second.prevent);
  EXPECT_FALSE(second.start_wait);
}

TEST_F(ExitRequest, RestartIsNeverPreventedButStillWaits) {
  std::atomic<bool> deferred{false};
  start_job(JobPhase::applying);
  // A restart goes ahead at once, but the wait is still requested.
  ExitDecision d = exit_requested_handle(&engine, kRestartExitCode, deferred);
  EXPECT_FALSE(d.prevent);
  EXPECT_TRUE(d.start_wait);
}

using QuitWait = EngineFixture;

TEST_F(QuitWait, ExitsOnceTheJobHasStopped) {
  start_job(JobPhase::scanning);
  boost::asio::io_context io;
  std::vector<int> exits;
  int polls = 0;
  // A total limit of one hour with a poll each millisecond: only the end of the job can finish
  // this test in reasonable time.
  QuitWaitLimits limits{std::chrono::hours(1), std::chrono::milliseconds(1)};
  boost::asio::co_spawn(io,
                        quit_wait_task(
                            engine, [&](int code) { exits.push_back(code); }, limits),
                        boost::asio::detached);
  // The job stops after a few polls.
  while (exits.empty() && io.run_one() > 0) {
    // Counts handlers run by the io_context, the start of the task among them, so the job ends
    // while the task is already polling.
    if (++polls == 5) engine.rules.rule_job.with([](auto& job) { job->phase = JobPhase::done; });
  }
  EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(QuitWait, ExitsAfterTheLimitWhenTheJobNeverStops) {
  start_job(JobPhase::applying);
  boost::asio::io_context io;
  std::vector<int> exits;
  // The limit is now 20 ms and nothing ends the job, so the exit can only come from the limit.
  QuitWaitLimits limits{std::chrono::milliseconds(20), std::chrono::milliseconds(1)};
  boost::asio::co_spawn(io,
                        quit_wait_task(
                            engine, [&](int code) { exits.push_back(code); }, limits),
                        boost::asio::detached);
  io.run();
  EXPECT_EQ(exits, std::vector<int>{0});
  // Confirms that the job was still active when the exit came.
  EXPECT_TRUE(rule_job_is_active(engine.rules));
}

}  // namespace
}  // namespace mervok::app
