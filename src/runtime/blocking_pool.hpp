#pragma once
// A small pool of threads for calls that block (the keychain, dialogs waiting on the user), so
// that they never hold up the runtime's workers.

#include <type_traits>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "runtime/hop.hpp"

namespace mervok::runtime {

// Enough for a few keychain look-ups at once; blocking calls are rare and short.
inline constexpr unsigned kBlockingThreads = 4;

class BlockingPool {
 public:
  explicit BlockingPool(unsigned threads = kBlockingThreads);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // co_await pool.run(fn): fn runs on a pool thread and the caller resumes on its own executor
  // with fn's result. fn must not throw. The wait is not cancellable: an aborted task ends at
  // its next suspension point after fn has returned.
  template <class F>
  boost::asio::awaitable<std::invoke_result_t<F&>> run(F fn) {
    auto executor = pool_.get_executor();
    return detail::run_via([executor](UniqueFunction work) { boost::asio::post(executor, std::move(work)); },
                           std::move(fn));
  }

  // Waits for the running calls to return and drops the queued ones (their waiting coroutines
  // are destroyed). Idempotent.
  void shutdown();

 private:
  boost::asio::thread_pool pool_;
};

}  // namespace mervok::runtime
