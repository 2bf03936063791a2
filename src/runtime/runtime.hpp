#pragma once
// The asynchronous runtime: worker threads running every command body, watcher and background
// task, and the handles through which a task is aborted.

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "runtime/blocking_pool.hpp"

namespace mervok::runtime {

// GCC 12 fault, met in this code base: inside a coroutine, a lambda expression or an aggregate
// temporary (Agg{...}, Agg(...)) written anywhere in a statement that contains a co_await
// (inside its operand or beside it) is destroyed twice, so
//   co_await pool.run([text] { ... });        // text destroyed twice: heap corruption
//   co_return wrap(co_await f(), Agg{text});  // the same
// must be written with named locals:
//   auto work = [text] { ... };
//   co_await pool.run(std::move(work));
// Aggregates returned by a function, and lambdas capturing only references or trivial values,
// are unaffected; clang is unaffected.
template <class T = void>
using Task = boost::asio::awaitable<T>;
using Executor = boost::asio::any_io_executor;

// The fewest workers, so that one task busy on a CPU-heavy step (parsing a large message)
// never stalls the others on a single-core machine.
inline constexpr unsigned kMinWorkerThreads = 2;

namespace detail {
struct TaskState;
}

// A spawned task. Dropping the handle leaves the task running; abort() stops it at its next
// suspension point (the pending wait is cancelled, the task unwinds and releases what it holds).
class TaskHandle {
 public:
  TaskHandle() = default;

  // Thread-safe; does nothing once the task has ended or when the handle is empty.
  void abort() const;
  // True once the task has run to its end, aborted or not.
  bool finished() const;
  bool valid() const { return state_ != nullptr; }

 private:
  friend class Runtime;
  explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::TaskState> state_;
};

class Runtime {
 public:
  struct Options {
    unsigned worker_threads = 0;  // 0: one per hardware thread, at least kMinWorkerThreads
    unsigned blocking_threads = kBlockingThreads;
  };

  Runtime();
  explicit Runtime(Options options);
  // Shuts down, then destroys the tasks that never ended; destroy the Runtime before anything
  // those tasks still refer to.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Starts task on a strand of its own, so its steps never run on two threads at once.
  // Capture nothing by reference in a coroutine lambda: pass arguments by value.
  // An exception escaping the task is a bug: it is written to stderr and the program ends.
  TaskHandle spawn(Task<void> task);

  Executor executor() { return io_.get_executor(); }
  // A strand of the workers, for objects (a socket, a timer) shared by several tasks.
  Executor make_strand();
  BlockingPool& blocking() { return blocking_; }

  unsigned worker_count() const { return static_cast<unsigned>(workers_.size()); }
  // True on one of this runtime's worker threads.
  bool in_worker_thread() const;

  // Stops the workers and the blocking pool and joins their threads; tasks still waiting never
  // resume. Called once the shell's loop has ended. Idempotent; never call it from a worker.
  void shutdown();

 private:
  void work();

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> keep_running_;
  std::vector<std::thread> workers_;
  BlockingPool blocking_;
  std::atomic<bool> stopped_{false};
};

}  // namespace mervok::runtime
