#pragma once
// Fakes of the subsystems around the account commands, and a way to run a coroutine to its end.

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/as_tuple.hpp>

#include "engine/core/account_commands.hpp"
#include "engine/core/memory_credential_store.hpp"
#include "util/text.hpp"
#include "util/temp_dir.hpp"  // tests/unit/util

namespace mervok::testing_support {

// Runs one coroutine on a private single-threaded context until it ends.
template <class T>
T run(boost::asio::awaitable<T> task) {
  boost::asio::io_context io;
  std::optional<T> out;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); },
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
  io.run();
  return std::move(*out);
}

inline void run(boost::asio::awaitable<void> task) {
  boost::asio::io_context io;
  boost::asio::co_spawn(io, std::move(task), [](std::exception_ptr e) {
    if (e) std::rethrow_exception(e);
  });
  io.run();
}

using util_test::TempDir;

inline std::string read_text(const std::filesystem::path& p) { return util_test::slurp(p); }

inline void write_text(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// The IMAP side: a login succeeds with the password of `passwords` for the username.
class FakeImap final : public ImapAccountHooks {
 public:
  std::map<std::string, std::string> passwords;  // username -> password the server accepts
  std::vector<std::pair<ImapSettings, std::string>> logins;
  std::vector<std::string> closed;
  // Runs inside a login, before it answers: another command can change the list meanwhile.
  std::function<void()> during_login;
  // Logins wait until this many have started, so that commands overlap.
  int hold_until = 0;

  boost::asio::awaitable<Status> test_login(ImapSettings imap, std::string password) override {
    logins.emplace_back(imap, password);
    if (during_login) during_login();
    if (hold_until > 0) co_await hold();
    // Like the real connection, which trims the host and username itself.
    auto it = passwords.find(std::string(trim_white_space(imap.username)));
    if (it == passwords.end() || it->second != password) {
      co_return error_new(code::auth_failed, "Identifiant ou mot de passe refusé par le serveur IMAP.");
    }
    co_return Status{};
  }

  boost::asio::awaitable<void> close_session(std::string account_id) override {
    closed.push_back(std::move(account_id));
    co_return;
  }

 private:
  boost::asio::awaitable<void> hold() {
    auto executor = co_await boost::asio::this_coro::executor;
    if (!gate_) gate_.emplace(executor, boost::asio::steady_timer::time_point::max());
    if (static_cast<int>(logins.size()) >= hold_until) {
      gate_.reset();  // wakes the waiters
      co_return;
    }
    (void)co_await gate_->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
  std::optional<boost::asio::steady_timer> gate_;
};

class CountingWatchers final : public WatcherHooks {
 public:
  int restarts = 0;
  boost::asio::awaitable<void> restart_watchers() override {
    ++restarts;
    co_return;
  }
};

class RecordingMailCache final : public MailCacheHooks {
 public:
  std::vector<std::string> forgotten;
  void forget_account(std::string_view account_id, const std::function<void()>& delete_files) override {
    forgotten.emplace_back(account_id);
    delete_files();
  }
};

}  // namespace mervok::testing_support
