#pragma once
// The one way tests run a coroutine to its end from the test's thread, with a hang limit, so a
// task that never ends fails its test in seconds instead of waiting for ctest's TIMEOUT.
//
//   run_task(task)           on a private single-threaded context: the task's value
//   run_task(io, task)       on the test's io_context, which stops when the task ends (other
//                            work, e.g. a scripted peer's, stays for later): the value, or
//                            nullopt and a test failure when it threw or hung (void: a bool)
//   run_task(runtime, task)  on the runtime's workers: the task's value
//   start_task(runtime, task)  the same, answering a std::future at once
//
// The forms that answer a value throw when the task hangs or throws, which fails the test. The
// task's state is shared with it, so a hung task that wakes up later writes nowhere it must not.

#include <chrono>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include <gtest/gtest.h>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "runtime/runtime.hpp"

namespace mervok::test_support {

// Generous: only reached when something hangs.
inline constexpr std::chrono::seconds kHangLimit{20};

template <class T>
using TestTask = boost::asio::awaitable<T>;

namespace detail {

// What a finished task left: nothing yet, its value (monostate for void) or its exception.
template <class T>
struct Outcome {
  using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Value> value;
  std::exception_ptr failure;
  bool done = false;
};

template <class T>
TestTask<void> keep(TestTask<T> task, std::shared_ptr<Outcome<T>> out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      out->value.emplace();
    } else {
      out->value.emplace(co_await std::move(task));
    }
  } catch (...) {
    out->failure = std::current_exception();
  }
  out->done = true;
}

inline std::string hang_text(std::chrono::milliseconds limit) {
  return "the task did not finish within " + std::to_string(limit.count()) + " ms";
}

inline std::string failure_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return std::string("the task threw: ") + e.what();
  } catch (...) {
    return "the task threw";
  }
}

// Runs io until the task ends or the limit passes; io can be run again afterwards.
template <class T>
std::shared_ptr<Outcome<T>> run_on_io(boost::asio::io_context& io, TestTask<T> task, std::chrono::milliseconds limit) {
  auto out = std::make_shared<Outcome<T>>();
  boost::asio::co_spawn(io, keep(std::move(task), out), [&io](std::exception_ptr) { io.stop(); });
  io.restart();
  io.run_for(limit);
  io.restart();
  return out;
}

}  // namespace detail

template <class T>
using RunOutcome = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

template <class T>
RunOutcome<T> run_task(boost::asio::io_context& io, TestTask<T> task, std::chrono::milliseconds limit = kHangLimit) {
  auto out = detail::run_on_io(io, std::move(task), limit);
  if (!out->done) ADD_FAILURE() << detail::hang_text(limit);
  if (out->failure) ADD_FAILURE() << detail::failure_text(out->failure);
  if constexpr (std::is_void_v<T>) {
    return out->value.has_value();
  } else {
    if (!out->value) return std::nullopt;
    return std::move(*out->value);
  }
}

template <class T>
T run_task(TestTask<T> task, std::chrono::milliseconds limit = kHangLimit) {
  boost::asio::io_context io;
  auto out = detail::run_on_io(io, std::move(task), limit);
  if (!out->done) throw std::runtime_error(detail::hang_text(limit));
  if (out->failure) std::rethrow_exception(out->failure);
  if constexpr (!std::is_void_v<T>) return std::move(*out->value);
}

namespace detail {

template <class T>
TestTask<void> deliver(TestTask<T> task, std::shared_ptr<std::promise<T>> out) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      out->set_value();
    } else {
      out->set_value(co_await std::move(task));
    }
  } catch (...) {
    out->set_exception(std::current_exception());
  }
}

}  // namespace detail

// Starts the task on the runtime's workers; the future answers its value or its exception.
template <class T>
std::future<T> start_task(runtime::Runtime& rt, TestTask<T> task, runtime::TaskHandle* handle = nullptr) {
  auto result = std::make_shared<std::promise<T>>();
  auto future = result->get_future();
  runtime::TaskHandle started = rt.spawn(detail::deliver(std::move(task), std::move(result)));
  if (handle != nullptr) *handle = std::move(started);
  return future;
}

template <class T>
T run_task(runtime::Runtime& rt, TestTask<T> task, std::chrono::milliseconds limit = kHangLimit) {
  runtime::TaskHandle handle;
  auto future = start_task(rt, std::move(task), &handle);
  if (future.wait_for(limit) != std::future_status::ready) {
    handle.abort();
    throw std::runtime_error(detail::hang_text(limit));
  }
  return future.get();
}

// Waits until pred() holds, yielding to the other threads; false when it never does.
template <class Pred>
bool wait_until(Pred pred, std::chrono::milliseconds limit = kHangLimit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::yield();
  }
  return true;
}

}  // namespace mervok::test_support
