#pragma once
// Runs a task on a real runtime and waits for its result on the test's thread.

#include <future>

#include <boost/asio/awaitable.hpp>

#include "runtime/runtime.hpp"

namespace mervok::testing_support {

template <class T>
T run_on(runtime::Runtime& rt, boost::asio::awaitable<T> task) {
  std::promise<T> done;
  auto result = done.get_future();
  rt.spawn([](boost::asio::awaitable<T> t, std::promise<T>& p) -> boost::asio::awaitable<void> {
    p.set_value(co_await std::move(t));
  }(std::move(task), done));
  return result.get();
}

}  // namespace mervok::testing_support
