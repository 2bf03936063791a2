#include "runtime/deadline.hpp"

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "run/run_task.hpp"
#include "runtime/runtime.hpp"

namespace mervok::runtime {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::tcp;
using test_support::run_task;
using test_support::wait_until;

// How a component states its limits: named constants, injected through its own options so a
// test runs the real code path with a limit of milliseconds.
inline constexpr Duration kReplyLimit = std::chrono::seconds(90);
struct ReplyLimits {
  Duration reply = kReplyLimit;
};

// A connected loopback pair; the far end never writes unless told to.
struct Loopback {
  explicit Loopback(Executor executor) : near(executor), far(executor) {
    tcp::acceptor acceptor(executor, tcp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
    near.connect(acceptor.local_endpoint());
    acceptor.accept(far);
  }
  tcp::socket near;
  tcp::socket far;
};

Task<std::size_t> read_reply(tcp::socket& socket) {
  char byte = 0;
  auto [error, count] = co_await boost::asio::async_read(socket, boost::asio::buffer(&byte, 1),
                                                         boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return error ? 0 : count;
}

struct Outcome {
  bool timed_out = false;
  std::size_t value = 0;
  bool socket_open = true;
};

Task<Outcome> read_with_limit(ReplyLimits limits, bool peer_answers) {
  Loopback pair(co_await boost::asio::this_coro::executor);
  if (peer_answers) boost::asio::write(pair.far, boost::asio::buffer("x", 1));
  auto reply = co_await with_deadline(limits.reply, read_reply(pair.near), close_on_expiry(pair.near));
  Outcome outcome;
  outcome.timed_out = reply.timed_out();
  if (!reply.timed_out()) outcome.value = *reply;
  outcome.socket_open = pair.near.is_open();
  co_return outcome;
}

TEST(Deadline, SilentPeerTimesOutAndTheSocketIsClosed) {
  Runtime runtime;
  Outcome outcome = run_task(runtime, read_with_limit(ReplyLimits{.reply = 20ms}, false));
  EXPECT_TRUE(outcome.timed_out);
  EXPECT_FALSE(outcome.socket_open);
}

TEST(Deadline, StepThatFinishesInTimeGivesItsValueWithoutWaitingForTheLimit) {
  Runtime runtime;
  // With the default 90 s limit the test would hang if the timer were not cancelled.
  Outcome outcome = run_task(runtime, read_with_limit(ReplyLimits{}, true));
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.value, 1u);
  EXPECT_TRUE(outcome.socket_open);
}

Task<void> nothing() { co_return; }

// The step waits on a blocking call, which no cancellation can interrupt; the expiry action is
// what releases it, so it must run when the limit passes, not when the step ends.
Task<bool> step_ignoring_cancellation(Runtime& runtime) {
  auto gate = std::make_shared<std::promise<void>>();
  auto wait_for_gate = [opened = gate->get_future().share()] {
    opened.wait();
    return 3;
  };
  auto open_gate = [gate] { gate->set_value(); };
  auto result = co_await with_deadline(5ms, runtime.blocking().run(std::move(wait_for_gate)), std::move(open_gate));
  co_return result.timed_out();
}

Task<bool> void_step_in_time() {
  auto done = co_await with_deadline(1h, nothing());
  co_return done.timed_out();
}

TEST(Deadline, ExpiryActionRunsWhenTheLimitPassesEvenIfTheStepIgnoresCancellation) {
  Runtime runtime;
  EXPECT_TRUE(run_task(runtime, step_ignoring_cancellation(runtime)));
  EXPECT_FALSE(run_task(runtime, void_step_in_time()));
}

// A step that holds its strand past the limit and then succeeds: the timer's wake-up is queued
// behind it on the strand, where cancelling the timer can no longer turn it into an error.
Task<int> step_holding_its_strand_past(Duration limit) {
  auto executor = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(executor, boost::asio::use_awaitable);  // lets the timer start
  const auto until = std::chrono::steady_clock::now() + 10 * limit;
  while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
  co_return 7;
}

Task<Outcome> success_at_the_limit() {
  bool expired_action = false;
  auto step = step_holding_its_strand_past(5ms);
  auto reply = co_await with_deadline(5ms, std::move(step), [&expired_action] { expired_action = true; });
  Outcome outcome;
  outcome.timed_out = reply.timed_out();
  if (!reply.timed_out()) outcome.value = static_cast<std::size_t>(*reply);
  outcome.socket_open = !expired_action;
  co_return outcome;
}

TEST(Deadline, AStepThatEndsAsItsTimerFiresStaysASuccess) {
  Runtime runtime;
  Outcome outcome = run_task(runtime, success_at_the_limit());
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(outcome.value, 7u);
  EXPECT_TRUE(outcome.socket_open) << "the expiry action ran for a step that succeeded";
}

Task<void> wait_under_long_limit(std::shared_ptr<std::atomic<bool>> started,
                                 std::shared_ptr<std::atomic<bool>> reached_end) {
  Loopback pair(co_await boost::asio::this_coro::executor);
  *started = true;
  auto reply = co_await with_deadline(1h, read_reply(pair.near), close_on_expiry(pair.near));
  (void)reply;
  *reached_end = true;
}

TEST(Deadline, AbortingTheTaskEndsTheStepAtOnce) {
  Runtime runtime;
  auto started = std::make_shared<std::atomic<bool>>(false);
  auto reached_end = std::make_shared<std::atomic<bool>>(false);
  TaskHandle handle = runtime.spawn(wait_under_long_limit(started, reached_end));
  ASSERT_TRUE(wait_until([&] { return started->load(); }));
  handle.abort();
  ASSERT_TRUE(wait_until([&] { return handle.finished(); }));
  // The abort unwound the task instead of handing it a result.
  EXPECT_FALSE(reached_end->load());
}

}  // namespace
}  // namespace mervok::runtime
