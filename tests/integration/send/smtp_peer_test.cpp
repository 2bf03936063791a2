// The account form's SMTP test against the real SMTP peer: STARTTLS, implicit TLS, a refused
// password, a server without STARTTLS, an id that names no account.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/json/serialize.hpp>

#include "engine/accounts/memory_credential_store.hpp"
#include "engine/send/account_smtp.hpp"
#include "peers/test_peers.hpp"
#include "util/temp_dir.hpp"  // tests/unit/util

namespace mervok::send {
namespace {

namespace asio = boost::asio;
using test::test_peers;

template <class T>
asio::awaitable<void> keep(asio::awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}

template <class T>
T run_task(asio::awaitable<T> task) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(io, keep(std::move(task), out), asio::detached);
  io.run();
  if (!out) throw std::runtime_error("task did not finish");
  return std::move(*out);
}

smtp::TlsContextPtr peers_tls() {
  runtime::TlsTrust trust;
  trust.anchor_files.push_back(test_peers().ca_file());
  auto config = runtime::TlsConfig::create(trust);
  if (!config) throw std::runtime_error("no TLS configuration");
  return *config;
}

class SmtpPeerTest : public ::testing::Test {
 protected:
  SmtpPeerTest() : user(test_peers().claim_user()) {
    AccountConfig account;
    account.id = "acc-1";
    account.email = user.name + "@example.org";
    account.imap = {"127.0.0.1", 993, ConnectionSecurity::tls, user.name};
    EXPECT_TRUE(accounts_write(dir.path() / "accounts.json", {account}));
    accounts.emplace(dir.path() / "accounts.json");
    keychain.put("acc-1", user.password);
  }

  Result<boost::json::object> test_smtp(std::optional<std::string> id, SmtpSettings settings,
                                        std::optional<std::string> password) {
    smtp::CredentialSources sources{*accounts, cache, keychain};
    return run_task(
        account_test_smtp(sources, peers_tls(), std::move(id), std::move(settings), user.name, std::move(password)));
  }

  SmtpSettings settings(std::uint16_t port, ConnectionSecurity security, bool authenticate = true) const {
    return SmtpSettings{test_peers().smtp().host, port, security, authenticate, true, ""};
  }

  test::PeerUser user;
  util_test::TempDir dir;
  std::optional<AccountStore> accounts;
  CredentialsCache cache;
  MemoryCredentialStore keychain;
};

TEST_F(SmtpPeerTest, StartTlsWithTheStoredPasswordReportsPlainAndTheSize) {
  const auto& peer = test_peers().smtp();
  auto result = test_smtp("acc-1", settings(peer.starttls_port, ConnectionSecurity::starttls), std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  boost::json::object expected;
  expected["authentication"] = "PLAIN";
  expected["maximumSize"] = peer.max_size;
  expected["starttls"] = true;
  EXPECT_EQ(boost::json::serialize(*result), boost::json::serialize(expected));
}

TEST_F(SmtpPeerTest, ImplicitTlsWithoutLoginReadsNoPassword) {
  const auto& peer = test_peers().smtp();
  auto result = test_smtp("acc-1", settings(peer.tls_port, ConnectionSecurity::tls, false), std::nullopt);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->at("authentication"), nullptr);
  EXPECT_EQ(result->at("starttls"), false);
  EXPECT_EQ(keychain.reads(), 0);
}

TEST_F(SmtpPeerTest, ImplicitTlsWithATypedPasswordLogsIn) {
  const auto& peer = test_peers().smtp();
  auto result = test_smtp(std::nullopt, settings(peer.tls_port, ConnectionSecurity::tls), user.password);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->at("authentication"), "PLAIN");
  EXPECT_EQ(result->at("starttls"), false);
}

TEST_F(SmtpPeerTest, RefusalsAreNamed) {
  const auto& peer = test_peers().smtp();
  auto wrong = test_smtp("acc-1", settings(peer.starttls_port, ConnectionSecurity::starttls), "not-the-password");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), error_new(code::auth_failed, "Identifiant ou mot de passe refusé par le serveur."));

  auto plain = test_smtp("acc-1", settings(peer.plain_port, ConnectionSecurity::starttls), std::nullopt);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().code, code::starttls_unavailable);

  auto unknown = test_smtp("acc-9", settings(peer.starttls_port, ConnectionSecurity::starttls), std::nullopt);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().code, code::not_found);

  SmtpSettings bad = settings(peer.starttls_port, ConnectionSecurity::starttls);
  bad.host = "";
  auto refused = test_smtp("acc-1", bad, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, code::invalid_configuration);
}

}  // namespace
}  // namespace mervok::send
