#pragma once
// Helpers for the runtime's tests: run a coroutine to its end from the test thread, and wait
// for a condition that other threads make true.

#include <chrono>
#include <future>
#include <thread>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

#include "runtime/runtime.hpp"

namespace mervok::runtime::testing {

// Generous: only reached when something hangs, which fails the test instead of the whole run.
inline constexpr std::chrono::seconds kHangLimit{20};

template <class T>
Task<void> deliver(Task<T> task, std::promise<T>& out) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(task);
    out.set_value();
  } else {
    out.set_value(co_await std::move(task));
  }
}

// Runs task on the runtime and returns its result to the calling (test) thread.
template <class T>
T run_task(Runtime& runtime, Task<T> task) {
  std::promise<T> result;
  auto future = result.get_future();
  runtime.spawn(deliver(std::move(task), result));
  if (future.wait_for(kHangLimit) != std::future_status::ready) {
    ADD_FAILURE() << "task did not finish";
    std::terminate();  // the promise is still referenced by the task
  }
  return future.get();
}

// Waits until pred() holds, yielding to the other threads; false when it never does.
template <class Pred>
bool wait_until(Pred pred) {
  const auto give_up = std::chrono::steady_clock::now() + kHangLimit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace mervok::runtime::testing
