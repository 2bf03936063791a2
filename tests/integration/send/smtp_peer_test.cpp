// The account form's SMTP test against the real SMTP peer: STARTTLS, implicit TLS, a refused
// password, a server without STARTTLS, an id that names no account.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/serialize.hpp>

#include "engine/accounts/memory_credential_store.hpp"
#include "engine/send/account_smtp.hpp"
#include "peers/peers_tls.hpp"
#include "peers/test_peers.hpp"
#include "run/run_task.hpp"
#include "util/temp_dir.hpp"  // tests/unit/util

namespace mervok::send {
namespace {

namespace asio = boost::asio;
using test::peers_tls;
using test::test_peers;

using test_support::run_task;

// Runs the account form's SMTP test against the shared peer with a new user for each test. The
// constructor saves one account and its password, and test_smtp then varies the id, the settings
// and the password as the form would.
class SmtpPeerTest : public ::testing::Test {
 protected:
  // ASSERT macros cannot be used in a constructor, so a failed write is recorded with EXPECT and
  // construction goes on. The store is an optional so that it can be opened after accounts.json
  // exists.
  SmtpPeerTest() : user(test_peers().claim_user()) {
    AccountConfig account;
    account.id = "acc-1";
    account.email = user.name + "@example.org";
    account.imap = {"127.0.0.1", 993, ConnectionSecurity::tls, user.name};
    EXPECT_TRUE(accounts_write(dir.path() / "accounts.json", {account}));
    accounts.emplace(dir.path() / "accounts.json");
    keychain.put("acc-1", user.password);
  }

  // An id without a password makes the test use the stored one, and a password without an id
  // stands for an account not saved yet. The settings come from the caller, not from the saved
  // account.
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
  // The comparison is on serialized text, and a Boost.JSON object keeps insertion order, so the
  // order of the keys is checked along with their values.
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
  // The key must be present with a JSON null, since at() throws when it is absent.
  EXPECT_EQ(result->at("authentication"), nullptr);
  EXPECT_EQ(result->at("starttls"), false);
  EXPECT_EQ(keychain.reads(), 0);
}

TEST_F(SmtpPeerTest, ImplicitTlsWithATypedPasswordLogsIn) {
  const auto& peer = test_peers().smtp();
  // There is no account id here, so the typed password is the one that logs in.
  auto result = test_smtp(std::nullopt, settings(peer.tls_port, ConnectionSecurity::tls), user.password);
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(result->at("authentication"), "PLAIN");
  EXPECT_EQ(result->at("starttls"), false);
}

TEST_F(SmtpPeerTest, RefusalsAreNamed) {
  const auto& peer = test_peers().smtp();
  // The keychain holds the right password for "acc-1", so this refusal shows that a typed password
  // takes precedence over the stored one.
  auto wrong = test_smtp("acc-1", settings(peer.starttls_port, ConnectionSecurity::starttls), "not-the-password");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), error_new(code::auth_failed, "Identifiant ou mot de passe refusé par le serveur."));

  // This port offers no STARTTLS, and the test must end with an error rather than go on
  // unencrypted.
  auto plain = test_smtp("acc-1", settings(peer.plain_port, ConnectionSecurity::starttls), std::nullopt);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().code, code::starttls_unavailable);

  auto unknown = test_smtp("acc-9", settings(peer.starttls_port, ConnectionSecurity::starttls), std::nullopt);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().code, code::not_found);

  // Everything but the empty host is valid, so the host alone causes this refusal.
  SmtpSettings bad = settings(peer.starttls_port, ConnectionSecurity::starttls);
  bad.host = "";
  auto refused = test_smtp("acc-1", bad, std::nullopt);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().code, code::invalid_configuration);
}

}  // namespace
}  // namespace mervok::send
