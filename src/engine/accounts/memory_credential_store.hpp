#pragma once
// A credential store in memory, for the tests of everything that reads or writes passwords.
// It answers at once, counts its calls, and can be told to refuse given users, as a locked or
// broken keychain would.

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/accounts/credential_store.hpp"

namespace mervok {

class MemoryCredentialStore final : public CredentialStore {
 public:
  boost::asio::awaitable<Status> keychain_password_set(std::string user, std::string password) override {
    {
      std::lock_guard lock(mutex_);
      ++calls_;
      if (refused_.contains(user)) co_return keychain_error();
      items_[std::move(user)] = std::move(password);
    }
    if (after_change) after_change();
    co_return Status{};
  }

  boost::asio::awaitable<Result<std::string>> keychain_password_get(std::string user) override {
    // A real keychain answers later, on another thread: let other tasks run meanwhile.
    if (yield_on_read)
      co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
    std::lock_guard lock(mutex_);
    ++calls_;
    ++reads_;
    if (refused_.contains(user)) co_return keychain_error();
    auto it = items_.find(user);
    if (it == items_.end()) co_return credential_missing_error();
    co_return Result<std::string>(boost::system::in_place_value, it->second);
  }

  boost::asio::awaitable<Status> keychain_password_delete(std::string user) override {
    {
      std::lock_guard lock(mutex_);
      ++calls_;
      if (refused_.contains(user)) co_return keychain_error();
      items_.erase(user);
    }
    if (after_change) after_change();
    co_return Status{};
  }

  bool yield_on_read = false;
  // Called after every change of an item, outside the store's lock: what a crash at that point
  // would leave behind.
  std::function<void()> after_change;

  // Every later call naming this user fails with keychain.
  void refuse(std::string user) {
    std::lock_guard lock(mutex_);
    refused_.insert(std::move(user));
  }
  void put(std::string user, std::string password) {
    std::lock_guard lock(mutex_);
    items_[std::move(user)] = std::move(password);
  }
  std::map<std::string, std::string> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int reads() const {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> items_;
  std::set<std::string> refused_;
  int calls_ = 0;
  int reads_ = 0;
};

}  // namespace mervok
