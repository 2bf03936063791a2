#pragma once
// What the rules benchmarks share: a test Dovecot user with the account, keychain, session slot,
// rules files and mail cache of an Engine's rules side, and a raw exchange for the minimal
// clients they are measured beside.

#include <unistd.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "bench_run.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "engine/imap/connect.hpp"
#include "engine/mail/mail_cache.hpp"
#include "engine/rules/rules_state.hpp"
#include "peers/peers_tls.hpp"
#include "peers/test_peers.hpp"
#include "runtime/runtime.hpp"

namespace mervok::bench {

inline constexpr const char* kBenchAccount = "acc-bench";

using BenchClock = std::chrono::steady_clock;

inline double seconds_since(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

inline ImapSettings settings_of(const test::PeerUser& user) {
  return ImapSettings{test::test_peers().imap().host, test::test_peers().imap().tls_port, ConnectionSecurity::tls,
                      user.name};
}

// Sends one command line and reads until its tagged completion, keeping nothing.
inline runtime::Task<void> raw_exchange(imap::ImapSession& session, const std::string& tag, const std::string& line) {
  auto sent = co_await session.send_raw(tag + " " + line + "\r\n");
  if (!sent) throw std::runtime_error("write failed");
  const std::string done = "\r\n" + tag + " ";
  std::string tail = "\r\n";
  std::array<char, 64 * 1024> buffer{};
  for (;;) {
    auto [error, read] = co_await session.tls_stream().async_read_some(
        boost::asio::buffer(buffer), boost::asio::as_tuple(boost::asio::use_awaitable));
    if (error) throw std::runtime_error("read failed");
    tail.append(buffer.data(), read);
    if (tail.find(done) != std::string::npos) co_return;
    if (tail.size() > done.size()) tail.erase(0, tail.size() - done.size());
  }
}

struct RulesBenchMailbox {
  explicit RulesBenchMailbox(const std::string& name) : user(test::test_peers().claim_user()) {
    dir = std::filesystem::temp_directory_path() / ("mervok-rules-bench-" + std::to_string(::getpid()) + "-" + name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    AccountConfig account;
    account.id = kBenchAccount;
    account.display_name = "Banc";
    account.email = "moi@example.org";
    account.imap = settings_of(user);
    if (!accounts_write(dir / "accounts.json", {account})) throw std::runtime_error("accounts.json");
    accounts = std::make_unique<AccountStore>(dir / "accounts.json");
    if (!run_on(rt, store.keychain_password_set(kBenchAccount, user.password))) throw std::runtime_error("password");
    rules = std::make_unique<RulesState>(
        RulesPaths{dir / "rules.json", dir / "rules-state.json", dir / "rules-history.json", dir / "rules-runs.json"});
    cache = std::make_unique<mail::MailCache>(dir / "mail-cache");
  }
  ~RulesBenchMailbox() {
    slots.clear();
    std::filesystem::remove_all(dir);
  }
  RulesBenchMailbox(const RulesBenchMailbox&) = delete;
  RulesBenchMailbox& operator=(const RulesBenchMailbox&) = delete;

  imap::SessionContext sessions() { return imap::SessionContext{*accounts, credentials, store, slots, tls}; }
  // Commands sent on the account's kept session so far.
  std::uint64_t commands() {
    auto slot = slots.get(kBenchAccount);
    return slot->session ? slot->session->commands_sent() : 0;
  }

  runtime::Runtime rt;
  test::PeerUser user;
  std::filesystem::path dir;
  imap::TlsContextPtr tls = test::peers_tls();
  MemoryCredentialStore store;
  CredentialsCache credentials;
  imap::SessionSlots slots;
  std::unique_ptr<AccountStore> accounts;
  std::unique_ptr<RulesState> rules;
  std::unique_ptr<mail::MailCache> cache;
};

}  // namespace mervok::bench
