#pragma once
// Runs a coroutine on a runtime's workers and waits for its value, for the benchmarks.

#include <cstdio>
#include <exception>
#include <future>

#include "runtime/runtime.hpp"

namespace mervok::bench {

template <class T>
T run_on(runtime::Runtime& rt, runtime::Task<T> task) {
  std::promise<T> done;
  auto result = done.get_future();
  rt.spawn([](runtime::Task<T> t, std::promise<T>& p) -> runtime::Task<void> { p.set_value(co_await std::move(t)); }(
                                                          std::move(task), done));
  return result.get();
}

// A benchmark's main: its figures, or the failure that stopped the run as one line and status 1,
// instead of an exception escaping main.
template <class Run>
int main_of(Run run) noexcept {
  try {
    return run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
}

}  // namespace mervok::bench
