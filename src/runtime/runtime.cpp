#include "runtime/runtime.hpp"

#include <exception>
#include <string>
#include <string_view>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/system/system_error.hpp>

#include "util/journal.hpp"

namespace mervok::runtime {

namespace detail {

// Shared by the handle and the task's completion. The signal is emitted and `done` set only on
// the task's strand, so an abort never races with the task's own end.
struct TaskState {
  explicit TaskState(Executor strand_executor) : strand(std::move(strand_executor)) {}
  Executor strand;
  boost::asio::cancellation_signal signal;
  std::atomic<bool> done{false};
  std::atomic<bool> aborted{false};
};

}  // namespace detail

namespace {

thread_local const Runtime* current_runtime = nullptr;

// The journal echoes to stderr and keeps the line in the log file for the report of the crash.
[[noreturn]] void runtime_bug(std::string_view message) {
  journal_append("error", "runtime", message);
  std::terminate();
}

[[noreturn]] void task_escaped(const char* what) {
  std::string message = "exception escaped a task: ";
  message += what;
  runtime_bug(message);
}

struct TaskCompletion {
  std::shared_ptr<detail::TaskState> state;

  void operator()(std::exception_ptr error) const {
    state->done = true;
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const boost::system::system_error& failure) {
      // An aborted task unwinds through the operation_aborted thrown at its next suspension.
      if (state->aborted && failure.code() == boost::asio::error::operation_aborted) return;
      task_escaped(failure.what());
    } catch (const std::exception& failure) {
      task_escaped(failure.what());
    } catch (...) {
      task_escaped("unknown exception");
    }
  }
};

unsigned worker_threads_for(unsigned requested) {
  unsigned count = requested != 0 ? requested : std::thread::hardware_concurrency();
  return count < kMinWorkerThreads ? kMinWorkerThreads : count;
}

}  // namespace

void TaskHandle::abort() const {
  if (!state_ || state_->done) return;
  state_->aborted = true;
  boost::asio::post(state_->strand, [state = state_] {
    if (!state->done) state->signal.emit(boost::asio::cancellation_type::terminal);
  });
}

bool TaskHandle::finished() const { return state_ && state_->done; }

Runtime::Runtime() : Runtime(Options{}) {}

Runtime::Runtime(Options options) : keep_running_(io_.get_executor()), blocking_(options.blocking_threads) {
  const unsigned count = worker_threads_for(options.worker_threads);
  workers_.reserve(count);
  for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { work(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::work() {
  current_runtime = this;
  try {
    io_.run();
  } catch (const std::exception& failure) {
    task_escaped(failure.what());
  } catch (...) {
    task_escaped("unknown exception");
  }
  current_runtime = nullptr;
}

TaskHandle Runtime::spawn(Task<void> task) {
  Executor strand = boost::asio::make_strand(io_);
  auto state = std::make_shared<detail::TaskState>(strand);
  boost::asio::co_spawn(strand, std::move(task),
                        boost::asio::bind_cancellation_slot(state->signal.slot(), TaskCompletion{state}));
  return TaskHandle(std::move(state));
}

Executor Runtime::make_strand() { return boost::asio::make_strand(io_); }

bool Runtime::in_worker_thread() const { return current_runtime == this; }

void Runtime::shutdown() {
  // A worker cannot join itself; reaching this is a wiring bug of the caller.
  if (in_worker_thread()) runtime_bug("Runtime::shutdown called from a worker");
  if (stopped_.exchange(true)) return;
  keep_running_.reset();
  io_.stop();
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  blocking_.shutdown();
}

}  // namespace mervok::runtime
