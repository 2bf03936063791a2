#pragma once
// Fakes of the subsystems around the account commands.

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "engine/accounts/account_operations.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "engine/rules/rules_threshold.hpp"
#include "run/run_task.hpp"
#include "util/file_key.hpp"
#include "util/temp_dir.hpp"  // tests/unit/util
#include "util/text.hpp"

namespace mervok::testing_support {

using test_support::run_task;

using util_test::TempDir;

inline std::string read_text(const std::filesystem::path& p) { return util_test::slurp(p); }

inline void write_text(const std::filesystem::path& p, std::string_view text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

// The IMAP side: a login succeeds with the password of `passwords` for the username.
class FakeImap final {
 public:
  std::map<std::string, std::string> passwords;  // username -> password the server accepts
  std::vector<std::pair<ImapSettings, std::string>> logins;
  std::vector<std::string> closed;
  // Runs inside a login, before it answers: another command can change the list meanwhile.
  std::function<void()> during_login;
  // Logins wait until this many have started, so that commands overlap.
  int hold_until = 0;

  boost::asio::awaitable<Status> test_login(ImapSettings imap, std::string password) {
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

  boost::asio::awaitable<void> close_session(std::string account_id) {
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

class CountingWatchers final {
 public:
  int restarts = 0;
  boost::asio::awaitable<void> restart_watchers() {
    ++restarts;
    co_return;
  }
};

// Drops the account's folder of cache files, as the Engine's mail cache does.
class RecordingMailCache final {
 public:
  explicit RecordingMailCache(std::filesystem::path dir = {}) : dir_(std::move(dir)) {}
  std::vector<std::string> forgotten;
  void forget_account(std::string_view account_id) {
    forgotten.emplace_back(account_id);
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_ / account_file_key(account_id, "d"), ignored);
  }

 private:
  std::filesystem::path dir_;
};

// The mediator of the tests: each message goes to the fakes given (or the real IMAP side),
// in the order of the Engine's; a fake left out is a subsystem that keeps nothing.
template <class Imap>
class TestMediator final : public AccountMediator {
 public:
  TestMediator(Imap& imap, CountingWatchers* watchers, RecordingMailCache* mail_cache, RulesStateFile rules_state)
      : imap_(imap), watchers_(watchers), mail_cache_(mail_cache), rules_state_(std::move(rules_state)) {}

  boost::asio::awaitable<Status> test_imap_login(ImapSettings imap, std::string password) override {
    co_return co_await imap_.test_login(std::move(imap), std::move(password));
  }
  boost::asio::awaitable<void> account_disconnect(std::string account_id) override {
    // clang-tidy 14 reads the co_await's operand as used after the move.
    co_await imap_.close_session(std::move(account_id));  // NOLINT(bugprone-use-after-move)
  }
  boost::asio::awaitable<void> account_changed(std::string) override {
    if (watchers_ != nullptr) co_await watchers_->restart_watchers();
  }
  void account_writable(std::string_view account_id) override { rules_threshold_reset(rules_state_, account_id); }
  boost::asio::awaitable<void> account_removed(std::string account_id) override {
    if (mail_cache_ != nullptr) mail_cache_->forget_account(account_id);
    if (watchers_ != nullptr) co_await watchers_->restart_watchers();
  }

 private:
  Imap& imap_;
  CountingWatchers* watchers_;
  RecordingMailCache* mail_cache_;
  RulesStateFile rules_state_;
};

}  // namespace mervok::testing_support
