#pragma once
// Runs a function on another thread (a blocking pool, the main loop) and resumes the awaiting
// coroutine on its own executor with the function's result.

#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/unique_function.hpp"

namespace mervok::runtime::detail {

// Carries the result through a completion signature of its own, so that a function returning
// an error_code or an exception_ptr is not mistaken for a failed operation by the awaitable.
template <class R>
struct Carry {
  R value;
};

// poster(UniqueFunction) queues the work on the other thread. The wait cannot be cancelled:
// the function may use what the awaiting frame owns, so the frame must outlive it. If the other
// thread drops the work unrun (it shut down), the awaiting coroutine is destroyed with it.
template <class Poster, class F>
boost::asio::awaitable<std::invoke_result_t<F&>> run_via(Poster poster, F fn) {
  using R = std::invoke_result_t<F&>;
  auto initiate = [poster](auto handler, F f) mutable {
    auto resume_on = boost::asio::get_associated_executor(handler);
    poster(UniqueFunction([handler = std::move(handler), f = std::move(f), resume_on]() mutable {
      if constexpr (std::is_void_v<R>) {
        f();
        boost::asio::post(resume_on, std::move(handler));
      } else {
        boost::asio::post(resume_on, [handler = std::move(handler), result = Carry<R>{f()}]() mutable {
          std::move(handler)(std::move(result));
        });
      }
    }));
  };
  if constexpr (std::is_void_v<R>) {
    co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
        std::move(initiate), boost::asio::use_awaitable, std::move(fn));
  } else {
    Carry<R> carried = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(Carry<R>)>(
        std::move(initiate), boost::asio::use_awaitable, std::move(fn));
    co_return std::move(carried.value);
  }
}

}  // namespace mervok::runtime::detail
