/*
 * Exercises the runtime through its public surface: worker threads, task handles, the pool for
 * blocking calls, and shutdown. Tasks report back through atomics, promises or a returned struct,
 * and the test thread waits on those with a time limit. Where a task must be caught in the middle
 * of a wait, the test first waits for a flag or count set just before that point, and only then
 * aborts, releases or shuts down.
 */
#include "runtime/runtime.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "run/run_task.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/deadline.hpp"

namespace mervok::runtime {
namespace {

using namespace std::chrono_literals;
using test_support::run_task;
using test_support::wait_until;

// Sets its flag when the frame that owns it is destroyed, so a test sees a task unwind.
struct UnwindProbe {
  std::shared_ptr<std::atomic<bool>> flag;
  // Destroying a copy sets the flag too, so a probe has to be built in place in the frame it
  // watches; handing it over by value would report an unwind too early.
  ~UnwindProbe() { *flag = true; }
};

Task<void> wait_forever(std::shared_ptr<std::atomic<bool>> started, std::shared_ptr<std::atomic<bool>> unwound) {
  UnwindProbe probe{std::move(unwound)};
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, 1h);
  *started = true;
  co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  // Reached only when the wait was cancelled; the abort then ends the task at the next await.
  co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  ADD_FAILURE() << "task went on after abort";
}

TEST(Runtime, HasAtLeastTwoWorkersAndRunsTasksOnThem) {
  Runtime runtime(Runtime::Options{.worker_threads = 1});
  // The request for one worker is raised to two.
  EXPECT_EQ(runtime.worker_count(), 2u);
  EXPECT_FALSE(runtime.in_worker_thread());
  auto on_worker = [](Runtime& rt) -> Task<bool> { co_return rt.in_worker_thread(); };
  EXPECT_TRUE(run_task(runtime, on_worker(runtime)));

  Runtime sized;
  EXPECT_GE(sized.worker_count(), kMinWorkerThreads);
}

TEST(Runtime, AbortEndsAWaitingTaskAndUnwindsIt) {
  Runtime runtime;
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto unwound = std::make_shared<std::atomic<bool>>(false);
  TaskHandle handle = runtime.spawn(wait_forever(started, unwound));
  ASSERT_TRUE(wait_until([&] { return started->load(); }));
  EXPECT_FALSE(handle.finished());
  handle.abort();
  ASSERT_TRUE(wait_until([&] { return handle.finished(); }));
  // Read without a further wait: the frame's locals must already be destroyed when finished()
  // turns true.
  EXPECT_TRUE(unwound->load());
  handle.abort();  // a second abort after the end does nothing
}

Task<void> throw_by_mistake() {
  co_await sleep_for(0ms);
  throw std::runtime_error("index out of range");
}

TEST(RuntimeDeathTest, ExceptionEscapingATaskEndsTheProgram) {
  // The threadsafe style runs the death test in a freshly started copy of the test program,
  // instead of continuing from a fork of a process that may have had threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        Runtime runtime;
        runtime.spawn(throw_by_mistake());
        // Stays here until the task's end terminates the process.
        std::promise<void> never;
        never.get_future().wait_for(test_support::kHangLimit);
      },
      "exception escaped a task: index out of range");
}

TEST(Runtime, DroppedHandleLeavesTheTaskRunning) {
  Runtime runtime;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<int> result;
  // The gate is copied into the coroutine frame as a parameter, so the task keeps its own share of
  // it for as long as it waits.
  auto task = [](Runtime& rt, std::shared_future<void> gate, std::promise<int>& out) -> Task<void> {
    auto wait_for_gate = [gate] { gate.wait(); };
    co_await rt.blocking().run(std::move(wait_for_gate));
    out.set_value(7);
  };
  { runtime.spawn(task(runtime, released, result)); }
  // The gate opens only after the temporary handle is gone, so the 7 must come from a task that
  // outlived its handle.
  release.set_value();
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(test_support::kHangLimit), std::future_status::ready);
  EXPECT_EQ(future.get(), 7);
}

TEST(BlockingPool, RunsOffTheWorkersAndResumesOnAWorker) {
  Runtime runtime;
  struct Seen {
    // Both flags start at the opposite of the expected value, so a step that never ran fails the
    // test.
    bool fn_on_worker = true;
    bool resumed_on_worker = false;
    int value = 0;
    boost::system::error_code code;
  };
  auto task = [](Runtime& rt) -> Task<Seen> {
    Seen seen;
    // The lambda may refer to seen because this frame stays suspended, with seen in it, until the
    // call has returned.
    seen.value = co_await rt.blocking().run([&rt, &seen] {
      seen.fn_on_worker = rt.in_worker_thread();
      return 41 + 1;
    });
    // An error_code result is a value like any other, not a failed wait.
    seen.code = co_await rt.blocking().run([] { return make_error_code(boost::system::errc::io_error); });
    co_await rt.blocking().run([] {});
    seen.resumed_on_worker = rt.in_worker_thread();
    co_return seen;
  };
  Seen seen = run_task(runtime, task(runtime));
  EXPECT_FALSE(seen.fn_on_worker);
  EXPECT_TRUE(seen.resumed_on_worker);
  EXPECT_EQ(seen.value, 42);
  EXPECT_EQ(seen.code, boost::system::errc::io_error);
}

TEST(BlockingPool, BlockedCallsDoNotStarveTheWorkers) {
  Runtime runtime(Runtime::Options{.worker_threads = 2, .blocking_threads = 3});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> blocked{0};
  auto block = [](Runtime& rt, std::shared_future<void> gate, std::atomic<int>& count) -> Task<void> {
    auto wait_for_gate = [gate, &count] {
      ++count;
      gate.wait();
    };
    co_await rt.blocking().run(std::move(wait_for_gate));
  };
  TaskHandle first = runtime.spawn(block(runtime, released, blocked));
  TaskHandle second = runtime.spawn(block(runtime, released, blocked));
  TaskHandle third = runtime.spawn(block(runtime, released, blocked));
  // All three calls must sit in gate.wait() at the same time, which takes three pool threads; with
  // two, the count would stop at 2 and this wait would fail.
  ASSERT_TRUE(wait_until([&] { return blocked.load() == 3; }));
  // More blocked calls than workers, yet a plain task still runs.
  auto plain = []() -> Task<int> { co_return 5; };
  EXPECT_EQ(run_task(runtime, plain()), 5);
  release.set_value();
  EXPECT_TRUE(wait_until([&] { return first.finished() && second.finished() && third.finished(); }));
}

TEST(Runtime, ShutdownWithTasksStillWaitingIsClean) {
  // Declared outside the block so that they outlive the runtime and can be inspected once it has
  // been destroyed.
  auto mutex = std::make_shared<AsyncMutex>();
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto unwound = std::make_shared<std::atomic<bool>>(false);
  {
    Runtime runtime;
    auto holder = [](std::shared_ptr<AsyncMutex> m, std::shared_ptr<std::atomic<bool>> s,
                     std::shared_ptr<std::atomic<bool>> u) -> Task<void> {
      auto guard = co_await m->lock();
      co_await wait_forever(std::move(s), std::move(u));
    };
    auto waiter = [](std::shared_ptr<AsyncMutex> m) -> Task<void> { auto guard = co_await m->lock(); };
    runtime.spawn(holder(mutex, started, unwound));
    ASSERT_TRUE(wait_until([&] { return started->load(); }));
    runtime.spawn(waiter(mutex));
    ASSERT_TRUE(wait_until([&] { return mutex->waiting_count() == 1; }));
    runtime.shutdown();
    // Shutting down twice is allowed; the second call must not hang or fail.
    runtime.shutdown();
    // Shutdown stops the tasks but leaves their frames in place, so the probe has not fired yet;
    // the frames go when the runtime is destroyed at the end of this block.
    EXPECT_FALSE(unwound->load());
  }
  // Destroying the runtime destroyed the waiting frames, and with them the lock and the queue.
  EXPECT_TRUE(unwound->load());
  EXPECT_FALSE(mutex->is_locked());
  EXPECT_EQ(mutex->waiting_count(), 0u);
}

}  // namespace
}  // namespace mervok::runtime
