#pragma once
// One account on a scripted IMAP server, and the lines of the exchanges the mail cache has
// with it (scans, header batches), for the tests of fetch operations and batches.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../imap/test_helpers.hpp"
#include "engine/accounts/account_store.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "engine/imap/session_slots.hpp"
#include "engine/mail/folder_sync.hpp"
#include "fake/fake_server.hpp"

namespace mervok::mail::test_support {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using mervok::test::FakeServer;
using mervok::test::FakeTls;
using mervok::test::Transcript;

inline constexpr const char* kAccount = "acc-1";

class FakeAccountTest : public ::testing::Test {
 protected:
  static std::filesystem::path test_dir() {
    return std::filesystem::temp_directory_path() / ("mervok-mail-fake-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  void SetUp() override {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    imap::run_task(io_, store_.keychain_password_set(kAccount, "pw"));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<FakeServer> serve(std::vector<Transcript> connections) {
    auto server = std::make_unique<FakeServer>(std::move(connections), imap::server_tls(), FakeTls::implicit);
    AccountConfig account;
    account.id = kAccount;
    account.email = "marie@example.org";
    account.imap = ImapSettings{"127.0.0.1", server->port(), ConnectionSecurity::tls, "marie"};
    EXPECT_TRUE(accounts_write(dir_ / "accounts.json", {account}).has_value());
    accounts_ = std::make_unique<AccountStore>(dir_ / "accounts.json");
    return server;
  }

  imap::SessionContext sessions() {
    imap::SessionContext ctx{*accounts_, credentials_, store_, slots_, imap::client_tls()};
    ctx.connect_limits.connect_step = 2s;
    ctx.connect_limits.login = 2s;
    ctx.noop_limit = 2s;
    return ctx;
  }

  MailContext mail() {
    MailContext ctx{cache_, sessions()};
    ctx.fetch.operation = 5s;
    return ctx;
  }

  void expect_done(std::unique_ptr<FakeServer>& server) {
    slots_.remove(kAccount);
    ASSERT_TRUE(server->wait_until_closed(10s)) << server->verdict();
    EXPECT_EQ(server->verdict(), "");
  }

  std::filesystem::path dir_ = test_dir();
  asio::io_context io_;  // outlives the sessions kept in slots_
  MemoryCredentialStore store_;
  CredentialsCache credentials_;
  imap::SessionSlots slots_;
  std::unique_ptr<AccountStore> accounts_;
  MailCache cache_{dir_ / "mail-cache"};
};

inline Transcript logged_in() {
  return Transcript().send_line("* OK ready").expect("{tag} LOGIN \"marie\" \"pw\"").send_line("{tag} OK in");
}

inline void noop(Transcript& t) { t.expect("{tag} NOOP").send_line("{tag} OK"); }

inline void examine(Transcript& t, const std::string& folder, std::uint32_t exists, std::uint32_t validity) {
  t.expect("{tag} EXAMINE \"" + folder + "\"")
      .send_line("* " + std::to_string(exists) + " EXISTS")
      .send_line("* OK [UIDVALIDITY " + std::to_string(validity) + "] ok")
      .send_line("{tag} OK [READ-ONLY] done");
}

inline std::string header_of(std::uint32_t uid) {
  return "Subject: message " + std::to_string(uid) + "\r\nFrom: a@example.org\r\n\r\n";
}

// "* n FETCH (UID u FLAGS () INTERNALDATE ... RFC822.SIZE 100 BODY[HEADER] {..}...)"
inline std::string header_line(std::uint32_t sequence, std::uint32_t uid) {
  const std::string header = header_of(uid);
  return "* " + std::to_string(sequence) + " FETCH (UID " + std::to_string(uid) +
         " FLAGS () INTERNALDATE \"01-Jan-2024 10:00:00 +0000\" RFC822.SIZE 100 BODY[HEADER] {" +
         std::to_string(header.size()) + "}\r\n" + header + ")\r\n";
}

// A folder of `count` messages with UIDs 1..count scanned with FETCH 1:*.
inline void small_scan(Transcript& t, const std::string& folder, std::uint32_t count, std::uint32_t validity) {
  examine(t, folder, count, validity);
  std::string flags;
  for (std::uint32_t uid = 1; uid <= count; ++uid) {
    flags += "* " + std::to_string(uid) + " FETCH (UID " + std::to_string(uid) + " FLAGS ())\r\n";
  }
  t.expect("{tag} FETCH 1:* (UID FLAGS)").send(flags).send_line("{tag} OK");
}

inline std::vector<std::uint32_t> descending(std::uint32_t from, std::uint32_t to) {
  std::vector<std::uint32_t> uids;
  for (std::uint32_t uid = from; uid >= to; --uid) uids.push_back(uid);
  return uids;
}

inline std::string uid_list(const std::vector<std::uint32_t>& uids) {
  std::string text;
  for (std::uint32_t uid : uids) text += (text.empty() ? "" : ",") + std::to_string(uid);
  return text;
}

inline void header_batch(Transcript& t, const std::vector<std::uint32_t>& uids) {
  t.expect("{tag} UID FETCH " + uid_list(uids) + " (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])");
  std::string answer;
  for (std::uint32_t uid : uids) answer += header_line(uid, uid);
  t.send(answer).send_line("{tag} OK");
}

}  // namespace mervok::mail::test_support
