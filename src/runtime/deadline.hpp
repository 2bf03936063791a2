#pragma once
// Per-step time limits: every network step runs under a deadline of its own.
//
// Each component keeps its limits as named constants and takes them through its own
// configuration struct, never from the environment, so that a test of a 90 s limit runs in
// milliseconds:
//
//   inline constexpr Duration kLoginLimit = std::chrono::seconds(90);
//   struct ImapLimits {
//     Duration connect_step = kConnectStepLimit;
//     Duration login = kLoginLimit;
//   };
//   auto sent = co_await with_deadline(limits.login, send_login(stream), close_on_expiry(stream));
//   if (sent.timed_out()) return EngineError{code::timeout, ...};

#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

namespace mervok::runtime {

using Duration = std::chrono::steady_clock::duration;

// The outcome of a step run under a time limit: the step's value, or the mark that the limit
// passed first (the step was then cancelled and its connection closed).
template <class T>
class Timed {
 public:
  static Timed expired() { return Timed(); }
  explicit Timed(T value) : value_(std::move(value)) {}

  bool timed_out() const { return !value_.has_value(); }
  // Only when !timed_out().
  T& operator*() & { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }

 private:
  Timed() = default;
  std::optional<T> value_;
};

template <>
class Timed<void> {
 public:
  static Timed expired() { return Timed(true); }
  Timed() = default;
  bool timed_out() const { return timed_out_; }

 private:
  explicit Timed(bool timed_out) : timed_out_(timed_out) {}
  bool timed_out_ = false;
};

// The usual expiry action: closing the socket under the step ends whatever it was waiting
// for, also operations that ignore cancellation (name resolution, a TLS shutdown).
template <class Stream>
auto close_on_expiry(Stream& stream) {
  return [&stream] {
    boost::system::error_code ignored;
    stream.lowest_layer().close(ignored);
  };
}

namespace detail {

template <class T>
boost::asio::awaitable<void> keep_result(boost::asio::awaitable<T> step, std::optional<T>& out, bool& done) {
  out.emplace(co_await std::move(step));
  done = true;
}

inline boost::asio::awaitable<void> keep_result(boost::asio::awaitable<void> step, bool& finished, bool& done) {
  co_await std::move(step);
  finished = true;
  done = true;
}

template <class OnExpiry>
boost::asio::awaitable<void> expire_after(Duration limit, const bool& step_done, bool& expired, OnExpiry& on_expiry) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  auto [error] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  // The step finished first. Its end may come just as the timer's wake-up is already queued,
  // when cancelling the timer no longer sets an error: a step that succeeded stays a success.
  if (error || step_done) co_return;
  expired = true;
  on_expiry();
}

}  // namespace detail

// Runs step with a time limit. On expiry on_expiry() runs at once (close the socket), the
// step is cancelled, and once it has ended the result is Timed::expired(). The step runs on the
// caller's executor and may use the caller's locals: this waits for it to end in every case.
// An abort of the calling task cancels the step too and throws operation_aborted, like any
// await in an aborted task.
template <class T, class OnExpiry>
boost::asio::awaitable<Timed<T>> with_deadline(Duration limit, boost::asio::awaitable<T> step, OnExpiry on_expiry) {
  namespace asio = boost::asio;
  auto executor = co_await asio::this_coro::executor;
  bool expired = false;
  bool step_done = false;  // both coroutines run on the caller's strand: no lock needed
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
  // Built as named locals: temporaries inside a co_await expression are destroyed twice by
  // GCC 12 (see runtime.hpp).
  auto run_step = asio::co_spawn(executor, detail::keep_result(std::move(step), result, step_done), asio::deferred);
  auto run_timer = asio::co_spawn(executor, detail::expire_after(limit, step_done, expired, on_expiry), asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(run_step), std::move(run_timer));
  auto [order, step_failure, timer_failure] =
      co_await std::move(group).async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)order;
  (void)timer_failure;  // only ever the cancellation of a timer nobody needs any more

  asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) {
    throw boost::system::system_error(asio::error::operation_aborted, "with_deadline");
  }
  if (expired) co_return Timed<T>::expired();
  // A step that throws has a bug; it reaches the task's end like any other.
  if (step_failure) std::rethrow_exception(step_failure);
  if constexpr (std::is_void_v<T>) {
    co_return Timed<void>();
  } else {
    co_return Timed<T>(std::move(*result));
  }
}

template <class T>
boost::asio::awaitable<Timed<T>> with_deadline(Duration limit, boost::asio::awaitable<T> step) {
  return with_deadline(limit, std::move(step), [] {});
}

// co_await sleep_for(d): waits d on the caller's executor (a watcher's back-off, a periodic
// check). An abort of the task ends the wait at once.
inline boost::asio::awaitable<void> sleep_for(Duration how_long) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, how_long);
  auto [error] = co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  (void)error;
}

}  // namespace mervok::runtime
