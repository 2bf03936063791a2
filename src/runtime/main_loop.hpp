#pragma once
// The hop to the shell's main thread, where GTK and WebKit objects live. Workers never touch
// those objects themselves: they hand a function to the main loop and wait for its result.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "runtime/hop.hpp"
#include "runtime/unique_function.hpp"

namespace mervok::runtime {

class MainLoop {
 public:
  virtual ~MainLoop() = default;
  // Queues fn to run on the main thread after what is queued already. Callable from any thread,
  // the main thread included (fn then runs later, never inside this call).
  virtual void post(UniqueFunction fn) = 0;
};

// The GLib default main context, which the GTK main loop iterates. Work runs at the default
// priority, so it interleaves fairly with input and drawing.
class GlibMainLoop final : public MainLoop {
 public:
  void post(UniqueFunction fn) override;
};

// A main loop for tests: work waits in a queue until the test runs it on its own thread.
class FakeMainLoop final : public MainLoop {
 public:
  void post(UniqueFunction fn) override;

  // Runs everything queued at the time of the call, in order; returns how many ran.
  std::size_t run_pending();
  // Waits up to wait_limit for one piece of work and runs it; false when none came.
  bool run_one(std::chrono::milliseconds wait_limit);
  std::size_t pending() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<UniqueFunction> queue_;
};

// co_await on_main(loop, fn): fn runs on the main thread and the task resumes on its own
// executor with fn's result. fn must not throw. The wait is not cancellable (fn may use what the
// task owns); a task aborted meanwhile ends at its next suspension point.
template <class F>
boost::asio::awaitable<std::invoke_result_t<F&>> on_main(MainLoop& loop, F fn) {
  MainLoop* target = &loop;
  return detail::run_via([target](UniqueFunction work) { target->post(std::move(work)); }, std::move(fn));
}

}  // namespace mervok::runtime
