#include "runtime/async_mutex.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace mervok::runtime {

boost::asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() {
  if (auto guard = try_lock()) co_return std::move(*guard);
  co_return co_await async_lock(boost::asio::use_awaitable);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard hold(state_mutex_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return Guard(this);
}

void AsyncMutex::enqueue(Waiter* waiter) {
  {
    std::lock_guard hold(state_mutex_);
    if (locked_) {
      waiter->position = waiters_.insert(waiters_.end(), waiter);
      waiter->queued = true;
      return;
    }
    locked_ = true;
  }
  waiter->complete({}, Guard(this));
}

void AsyncMutex::cancel_wait(Waiter* waiter) {
  {
    std::lock_guard hold(state_mutex_);
    // Already granted: the waiter resumes with the lock and its task unwinds from there.
    if (!waiter->queued) return;
    waiters_.erase(waiter->position);
    waiter->queued = false;
  }
  waiter->complete(boost::asio::error::operation_aborted, Guard());
}

void AsyncMutex::unlock() {
  Waiter* next = nullptr;
  {
    std::lock_guard hold(state_mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    // The lock passes straight to the first waiter, so no later caller can overtake it.
    next = waiters_.front();
    waiters_.pop_front();
    next->queued = false;
  }
  next->complete({}, Guard(this));
}

bool AsyncMutex::is_locked() const {
  std::lock_guard hold(state_mutex_);
  return locked_;
}

std::size_t AsyncMutex::waiting_count() const {
  std::lock_guard hold(state_mutex_);
  return waiters_.size();
}

std::shared_ptr<AsyncMutex> KeyedAsyncMutexes::get(std::string_view key) {
  std::lock_guard hold(map_mutex_);
  auto found = locks_.find(key);
  if (found != locks_.end()) return found->second;
  auto created = std::make_shared<AsyncMutex>();
  locks_.emplace(std::string(key), created);
  return created;
}

boost::asio::awaitable<KeyedAsyncMutexes::Guard> KeyedAsyncMutexes::lock(std::string key) {
  Guard result;
  result.mutex = get(key);
  result.guard = co_await result.mutex->lock();
  co_return result;
}

void KeyedAsyncMutexes::remove(std::string_view key) {
  std::lock_guard hold(map_mutex_);
  auto found = locks_.find(key);
  if (found != locks_.end()) locks_.erase(found);
}

std::size_t KeyedAsyncMutexes::size() const {
  std::lock_guard hold(map_mutex_);
  return locks_.size();
}

}  // namespace mervok::runtime
