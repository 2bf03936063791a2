#include "runtime/async_mutex.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "run/run_task.hpp"
#include "runtime/deadline.hpp"
#include "runtime/runtime.hpp"

namespace mervok::runtime {
namespace {

using namespace std::chrono_literals;
using test_support::run_task;
using test_support::wait_until;

// Who got the lock, in order, and whether two holders ever overlapped.
struct Record {
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<int> holders{0};
  std::atomic<bool> overlapped{false};

  void enter(int who) {
    if (++holders > 1) overlapped = true;
    std::lock_guard hold(mutex);
    order.push_back(who);
  }
  void leave() { --holders; }
  std::vector<int> snapshot() {
    std::lock_guard hold(mutex);
    return order;
  }
};

// Takes the lock and holds it across a timer wait, as a task holds an account's session
// across a network exchange.
Task<void> take_turn(std::shared_ptr<AsyncMutex> mutex, std::shared_ptr<Record> record, int who) {
  auto guard = co_await mutex->lock();
  record->enter(who);
  co_await sleep_for(1ms);
  record->leave();
}

// Holds the lock until the test opens the gate.
Task<void> hold_until(std::shared_ptr<AsyncMutex> mutex, std::shared_ptr<Record> record, Runtime& runtime,
                      std::shared_future<void> gate) {
  auto guard = co_await mutex->lock();
  record->enter(-1);
  auto wait_for_gate = [gate] { gate.wait(); };
  co_await runtime.blocking().run(std::move(wait_for_gate));
  record->leave();
}

// Holds the lock (once it gets it) until aborted.
Task<void> hold_forever(std::shared_ptr<AsyncMutex> mutex, std::shared_ptr<Record> record, int who) {
  auto guard = co_await mutex->lock();
  record->enter(who);
  co_await sleep_for(std::chrono::hours(1));
  co_await sleep_for(std::chrono::hours(1));
}

TEST(AsyncMutex, AdmitsContendingTasksInRequestOrder) {
  Runtime runtime;
  auto mutex = std::make_shared<AsyncMutex>();
  auto record = std::make_shared<Record>();
  std::promise<void> open;
  TaskHandle holder = runtime.spawn(hold_until(mutex, record, runtime, open.get_future().share()));
  ASSERT_TRUE(wait_until([&] { return mutex->is_locked(); }));

  constexpr int kWaiters = 8;
  std::vector<TaskHandle> tasks;
  for (int i = 0; i < kWaiters; ++i) {
    tasks.push_back(runtime.spawn(take_turn(mutex, record, i)));
    // Each one is queued before the next asks, so the request order is known.
    ASSERT_TRUE(wait_until([&] { return mutex->waiting_count() == static_cast<std::size_t>(i + 1); }));
  }
  EXPECT_FALSE(mutex->try_lock().has_value());
  open.set_value();
  ASSERT_TRUE(wait_until([&] {
    for (const auto& task : tasks)
      if (!task.finished()) return false;
    return true;
  }));
  EXPECT_EQ(record->snapshot(), (std::vector<int>{-1, 0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_FALSE(record->overlapped.load());
  EXPECT_FALSE(mutex->is_locked());
}

TEST(AsyncMutex, AbortingTheHolderReleasesTheLock) {
  Runtime runtime;
  auto mutex = std::make_shared<AsyncMutex>();
  auto record = std::make_shared<Record>();
  TaskHandle holder = runtime.spawn(hold_forever(mutex, record, 0));
  ASSERT_TRUE(wait_until([&] { return record->snapshot().size() == 1; }));
  TaskHandle next = runtime.spawn(take_turn(mutex, record, 1));
  ASSERT_TRUE(wait_until([&] { return mutex->waiting_count() == 1; }));

  holder.abort();
  ASSERT_TRUE(wait_until([&] { return next.finished(); }));
  // The holder finishes unwinding after it hands the lock over, possibly on another worker.
  ASSERT_TRUE(wait_until([&] { return holder.finished(); }));
  EXPECT_EQ(record->snapshot(), (std::vector<int>{0, 1}));
  EXPECT_FALSE(mutex->is_locked());
}

TEST(AsyncMutex, AbortedWaiterLeavesTheQueue) {
  Runtime runtime;
  auto mutex = std::make_shared<AsyncMutex>();
  auto record = std::make_shared<Record>();
  std::promise<void> open;
  TaskHandle holder = runtime.spawn(hold_until(mutex, record, runtime, open.get_future().share()));
  ASSERT_TRUE(wait_until([&] { return mutex->is_locked(); }));
  TaskHandle quitter = runtime.spawn(hold_forever(mutex, record, 1));
  ASSERT_TRUE(wait_until([&] { return mutex->waiting_count() == 1; }));
  TaskHandle patient = runtime.spawn(take_turn(mutex, record, 2));
  ASSERT_TRUE(wait_until([&] { return mutex->waiting_count() == 2; }));

  quitter.abort();
  ASSERT_TRUE(wait_until([&] { return quitter.finished(); }));
  EXPECT_EQ(mutex->waiting_count(), 1u);
  open.set_value();
  ASSERT_TRUE(wait_until([&] { return patient.finished(); }));
  // The aborted waiter never held the lock; the one behind it got it next.
  EXPECT_EQ(record->snapshot(), (std::vector<int>{-1, 2}));
  EXPECT_FALSE(mutex->is_locked());
}

TEST(AsyncMutex, GuardUnlocksOnceWhetherMovedOrReleasedEarly) {
  AsyncMutex mutex;
  {
    auto first = mutex.try_lock();
    ASSERT_TRUE(first.has_value());
    AsyncMutex::Guard moved = std::move(*first);
    EXPECT_FALSE(first->owns_lock());
    EXPECT_TRUE(moved.owns_lock());
    EXPECT_FALSE(mutex.try_lock().has_value());
    moved.unlock();
    EXPECT_FALSE(mutex.is_locked());
    auto again = mutex.try_lock();
    ASSERT_TRUE(again.has_value());
  }
  EXPECT_FALSE(mutex.is_locked());
}

TEST(KeyedAsyncMutexes, OneLockPerKeySharedByAllCallers) {
  Runtime runtime;
  KeyedAsyncMutexes locks;
  auto a = locks.get("acc-1");
  EXPECT_EQ(locks.get("acc-1"), a);
  EXPECT_NE(locks.get("acc-2"), a);
  EXPECT_EQ(locks.size(), 2u);

  auto both = [](KeyedAsyncMutexes& keyed) -> Task<bool> {
    // Different accounts never wait on each other.
    auto first = co_await keyed.lock("acc-1");
    auto second = co_await keyed.lock("acc-2");
    co_return (first.guard.owns_lock() && second.guard.owns_lock());
  };
  EXPECT_TRUE(run_task(runtime, both(locks)));

  auto held = run_task(runtime, locks.lock("acc-1"));
  locks.remove("acc-1");
  // The holder keeps its mutex alive; a later caller gets a fresh, free lock.
  EXPECT_TRUE(held.mutex->is_locked());
  auto fresh = locks.get("acc-1");
  EXPECT_NE(fresh, held.mutex);
  EXPECT_FALSE(fresh->is_locked());
}

}  // namespace
}  // namespace mervok::runtime
