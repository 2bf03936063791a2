#pragma once
// Blocking locks that own the data they guard, for the fields of the Engine.
//
// The data is reachable only while its lock is held, so a field can never be read unguarded.
// These locks are for short map and flag updates and are never held across a wait; the
// task-aware locks of the runtime serve the long holds. A lock that cannot be taken, or a
// body that throws while holding one, leaves state that no one can trust any more: the
// program ends rather than carry on with it.

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <type_traits>
#include <utility>

namespace mervok {

namespace guarded_detail {
[[noreturn]] inline void lock_broken(const char* what) noexcept {
  std::fprintf(stderr, "bug: %s; the program stops\n", what);
  std::abort();
}

template <class Mutex>
void lock_or_die(Mutex& m) noexcept {
  try {
    m.lock();
  } catch (const std::system_error&) {
    lock_broken("a lock of the engine could not be taken");
  }
}

template <class Mutex>
void lock_shared_or_die(Mutex& m) noexcept {
  try {
    m.lock_shared();
  } catch (const std::system_error&) {
    lock_broken("a lock of the engine could not be taken");
  }
}
}  // namespace guarded_detail

// A mutex over a value. `with` runs a function on the value under the lock and returns what
// it returns; the function must not wait on anything.
template <class T>
class Guarded {
 public:
  Guarded() = default;
  template <class... Args>
  explicit Guarded(std::in_place_t, Args&&... args) : value_(std::forward<Args>(args)...) {}
  explicit Guarded(T value) : value_(std::move(value)) {}

  Guarded(const Guarded&) = delete;
  Guarded& operator=(const Guarded&) = delete;

  template <class F>
  decltype(auto) with(F&& f) noexcept {
    guarded_detail::lock_or_die(mutex_);
    std::unique_lock lock(mutex_, std::adopt_lock);
    // noexcept: a throwing body ends the program here, with the lock still held.
    return std::forward<F>(f)(value_);
  }

  template <class F>
  decltype(auto) with(F&& f) const noexcept {
    guarded_detail::lock_or_die(mutex_);
    std::unique_lock lock(mutex_, std::adopt_lock);
    return std::forward<F>(f)(value_);
  }

  // A copy of the value, taken under the lock.
  T copy() const noexcept {
    return with([](const T& v) { return v; });
  }

  void set(T value) noexcept {
    with([&](T& v) { v = std::move(value); });
  }

 private:
  mutable std::mutex mutex_;
  T value_{};
};

// A reader-writer lock over a value: many readers at once, one writer alone.
template <class T>
class SharedGuarded {
 public:
  SharedGuarded() = default;
  explicit SharedGuarded(T value) : value_(std::move(value)) {}

  SharedGuarded(const SharedGuarded&) = delete;
  SharedGuarded& operator=(const SharedGuarded&) = delete;

  template <class F>
  decltype(auto) read(F&& f) const noexcept {
    guarded_detail::lock_shared_or_die(mutex_);
    std::shared_lock lock(mutex_, std::adopt_lock);
    return std::forward<F>(f)(std::as_const(value_));
  }

  template <class F>
  decltype(auto) write(F&& f) noexcept {
    guarded_detail::lock_or_die(mutex_);
    std::unique_lock lock(mutex_, std::adopt_lock);
    return std::forward<F>(f)(value_);
  }

  T copy() const noexcept {
    return read([](const T& v) { return v; });
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

// A mutex without data, serialising work on something outside memory (a set of files).
class FileLock {
 public:
  FileLock() = default;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  template <class F>
  decltype(auto) with(F&& f) noexcept {
    guarded_detail::lock_or_die(mutex_);
    std::unique_lock lock(mutex_, std::adopt_lock);
    return std::forward<F>(f)();
  }

 private:
  std::mutex mutex_;
};

}  // namespace mervok
