#pragma once
// A lock for tasks that may be held across network waits (an account's IMAP session, its DAV
// synchronisation, its rule runs). Waiters are admitted strictly in the order they asked.

#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/system/error_code.hpp>

namespace mervok::runtime {

class AsyncMutex {
 public:
  // Ownership of the lock; unlocks when destroyed, also when the coroutine holding it is
  // aborted or destroyed.
  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept {
      if (this != &other) {
        unlock();
        mutex_ = std::exchange(other.mutex_, nullptr);
      }
      return *this;
    }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { unlock(); }

    bool owns_lock() const { return mutex_ != nullptr; }
    explicit operator bool() const { return owns_lock(); }
    // Hands the lock to the next waiter now; the guard is empty afterwards.
    void unlock() {
      if (mutex_ != nullptr) std::exchange(mutex_, nullptr)->unlock();
    }

   private:
    friend class AsyncMutex;
    explicit Guard(AsyncMutex* mutex) : mutex_(mutex) {}
    AsyncMutex* mutex_ = nullptr;
  };

  AsyncMutex() = default;
  // Destroying a mutex that is held or waited on is a bug.
  ~AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;

  // co_await mutex.lock(): waits without a time limit, in request order. A task aborted while
  // waiting leaves the queue and unwinds (the await throws operation_aborted, which ends the
  // task quietly).
  boost::asio::awaitable<Guard> lock();

  // The lock at once, or nothing when it is held (even if it is free but promised to a waiter).
  std::optional<Guard> try_lock();

  // The general form, completion signature void(error_code, Guard); a cancelled wait
  // completes with operation_aborted and an empty guard. Cancellation of any type is honoured.
  template <class CompletionToken>
  auto async_lock(CompletionToken&& token) {
    return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, Guard)>(
        [this](auto handler) { this->start_wait(std::move(handler)); }, token);
  }

  bool is_locked() const;
  std::size_t waiting_count() const;

 private:
  struct Waiter {
    virtual ~Waiter() = default;
    // Posts the waiter's completion to its executor and gives up ownership of it.
    virtual void complete(boost::system::error_code error, Guard guard) = 0;
    std::list<Waiter*>::iterator position;
    bool queued = false;
  };

  template <class Handler>
  struct WaiterFor final : Waiter {
    explicit WaiterFor(Handler h)
        : handler(std::move(h)), slot(boost::asio::get_associated_cancellation_slot(handler)) {}
    // Runs on the waiter's executor, where its cancellation slot is also emitted; clearing it
    // here means a later cancellation can no longer reach this freed waiter.
    ~WaiterFor() override {
      if (slot.is_connected()) slot.clear();
    }
    void complete(boost::system::error_code error, Guard guard) override {
      auto executor = boost::asio::get_associated_executor(handler, boost::asio::system_executor());
      boost::asio::post(executor, [self = std::unique_ptr<WaiterFor>(this), error, guard = std::move(guard)]() mutable {
        Handler h = std::move(self->handler);
        self.reset();
        std::move(h)(error, std::move(guard));
      });
    }
    Handler handler;
    boost::asio::cancellation_slot slot;
  };

  template <class Handler>
  void start_wait(Handler handler) {
    auto* waiter = new WaiterFor<Handler>(std::move(handler));
    if (waiter->slot.is_connected()) {
      waiter->slot.assign([this, waiter](boost::asio::cancellation_type_t) { cancel_wait(waiter); });
    }
    enqueue(waiter);
  }

  void enqueue(Waiter* waiter);
  void cancel_wait(Waiter* waiter);
  void unlock();

  mutable std::mutex state_mutex_;
  bool locked_ = false;
  std::list<Waiter*> waiters_;
};

// One lock per key (an account id), created on first use and shared by everyone who asks.
class KeyedAsyncMutexes {
 public:
  // Holds the lock and keeps its mutex alive even if the key is removed meanwhile.
  struct Guard {
    std::shared_ptr<AsyncMutex> mutex;  // declared first: outlives the guard below
    AsyncMutex::Guard guard;
  };

  std::shared_ptr<AsyncMutex> get(std::string_view key);
  // co_await locks.lock(key): get(key), then its lock().
  boost::asio::awaitable<Guard> lock(std::string key);
  // Forgets the key's lock: current holders and waiters keep theirs, later calls get a new one.
  void remove(std::string_view key);
  std::size_t size() const;

 private:
  mutable std::mutex map_mutex_;
  std::map<std::string, std::shared_ptr<AsyncMutex>, std::less<>> locks_;
};

}  // namespace mervok::runtime
