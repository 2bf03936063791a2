/*
 * Checks that work sent from a coroutine to a main loop runs on the thread that iterates the loop,
 * and that the coroutine then resumes on a runtime worker. hop_to_main makes the round trip and
 * records both facts in a Hop. One test steps a FakeMainLoop by hand, another runs GLib's default
 * context; in both the test thread drives the loop, so the recorded thread id can be compared with
 * its own.
 */
#include "runtime/main_loop.hpp"

#include <memory>
#include <string>
#include <thread>

#include <glib.h>
#include <gtest/gtest.h>

#include "run/run_task.hpp"
#include "runtime/runtime.hpp"

namespace mervok::runtime {
namespace {

using test_support::run_task;

struct Hop {
  std::thread::id ran_on;
  bool resumed_on_worker = false;
  std::unique_ptr<std::string> answer;  // a move-only result travels back
};

Task<Hop> hop_to_main(Runtime& runtime, MainLoop& loop) {
  Hop hop;
  auto on_the_main_thread = [&hop] {
    hop.ran_on = std::this_thread::get_id();
    return std::make_unique<std::string>("fenêtre");
  };
  hop.answer = co_await on_main(loop, std::move(on_the_main_thread));
  hop.resumed_on_worker = runtime.in_worker_thread();
  co_return hop;
}

TEST(MainLoop, FakeLoopRunsWorkOnTheTestThreadAndTheTaskResumesOnAWorker) {
  Runtime runtime;
  FakeMainLoop loop;
  // Started without waiting: this thread has to run the posted work itself, so blocking on the
  // future before run_one would leave the hop unanswered.
  std::future<Hop> done = test_support::start_task(runtime, hop_to_main(runtime, loop));
  ASSERT_TRUE(loop.run_one(std::chrono::duration_cast<std::chrono::milliseconds>(test_support::kHangLimit)));
  ASSERT_EQ(done.wait_for(test_support::kHangLimit), std::future_status::ready);
  Hop hop = done.get();
  EXPECT_EQ(hop.ran_on, std::this_thread::get_id());
  EXPECT_TRUE(hop.resumed_on_worker);
  ASSERT_NE(hop.answer, nullptr);
  EXPECT_EQ(*hop.answer, "fenêtre");
  EXPECT_EQ(loop.pending(), 0u);
}

TEST(MainLoop, FakeLoopKeepsPostingOrder) {
  FakeMainLoop loop;
  std::string order;
  loop.post([&order] { order += 'a'; });
  loop.post([&order] { order += 'b'; });
  EXPECT_EQ(loop.run_pending(), 2u);
  EXPECT_EQ(order, "ab");
  EXPECT_FALSE(loop.run_one(std::chrono::milliseconds(1)));
}

gboolean give_up(gpointer data) {
  ADD_FAILURE() << "the main loop never got the work";
  g_main_loop_quit(static_cast<GMainLoop*>(data));
  return G_SOURCE_REMOVE;
}

Task<void> hop_then_quit(Runtime& runtime, GlibMainLoop& loop, GMainLoop* gloop, Hop& out) {
  out = co_await hop_to_main(runtime, loop);
  auto quit = [gloop] { g_main_loop_quit(gloop); };
  loop.post(std::move(quit));
}

TEST(MainLoop, GlibLoopRunsWorkOnTheThreadIteratingTheDefaultContext) {
  Runtime runtime;
  GlibMainLoop loop;
  GMainLoop* gloop = g_main_loop_new(nullptr, FALSE);
  // If the hop got lost, nothing would quit the loop and g_main_loop_run would never return.
  guint guard = g_timeout_add_seconds(static_cast<guint>(test_support::kHangLimit.count()), give_up, gloop);
  Hop hop;
  TaskHandle task = runtime.spawn(hop_then_quit(runtime, loop, gloop, hop));
  g_main_loop_run(gloop);
  g_source_remove(guard);
  // The quit is posted from inside the task, so the loop can end while the task is still
  // finishing.
  ASSERT_TRUE(test_support::wait_until([&] { return task.finished(); }));
  EXPECT_EQ(hop.ran_on, std::this_thread::get_id());
  EXPECT_TRUE(hop.resumed_on_worker);
  ASSERT_NE(hop.answer, nullptr);
  g_main_loop_unref(gloop);
}

}  // namespace
}  // namespace mervok::runtime
