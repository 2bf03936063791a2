#pragma once
// Runs a coroutine on a runtime's workers and waits for its value, for the benchmarks.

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

}  // namespace mervok::bench
