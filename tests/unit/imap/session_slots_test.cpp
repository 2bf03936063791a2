// The session-reuse rule against scripted peers: which connections are opened, which
// commands reach each one, and what stays in the slot.
#include "engine/imap/session_slots.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/accounts/memory_credential_store.hpp"
#include "engine/imap/account_imap.hpp"
#include "fake/fake_server.hpp"
#include "test_helpers.hpp"

namespace mervok::imap {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::FakeTls;
using test::Transcript;

constexpr const char* kAccount = "acc-1";

// A CAPABILITY exchange stands for any operation.
Task<Result<int>> capability_op(ImapSession& session) {
  // The filter keeps only CAPABILITY data, so the returned number is how many such responses
  // arrived, which is 1 with the scripts below.
  Command capability = Capability{};
  Retention retention = keep_kinds<CapabilityData>();
  auto answer =
      co_await run_with_limit(session, std::chrono::milliseconds(500), std::move(capability), std::move(retention));
  if (!answer) co_return map_imap_error(answer.error());
  co_return static_cast<int>(answer->untagged.size());
}

// Fails without touching the connection, so the session is still usable afterwards.
Task<Result<int>> not_found_op(ImapSession&) { co_return error_not_found("Message"); }

// The slots and the credential cache belong to the fixture, while a new context is made for each
// call. That is how a session left by one call is there for the next one.
class SessionRule : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so two tests of this fixture do not share an
    // accounts.json.
    dir_ = std::filesystem::temp_directory_path() /
           ("mervok-slots-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The account list with one account on the scripted server.
  std::unique_ptr<AccountStore> accounts_on(std::uint16_t port) {
    AccountConfig account;
    account.id = kAccount;
    account.email = "marie@example.org";
    account.imap = ImapSettings{"127.0.0.1", port, ConnectionSecurity::tls, "marie"};
    // The file has to be written before the store is made from it.
    EXPECT_TRUE(accounts_write(dir_ / "accounts.json", {account}).has_value());
    return std::make_unique<AccountStore>(dir_ / "accounts.json");
  }

  SessionContext context(const AccountStore& accounts) {
    SessionContext ctx{accounts, cache_, store_, slots_, client_tls()};
    // Half a second for each limit, so a step that gets no answer ends the test soon.
    ctx.connect_limits.connect_step = std::chrono::milliseconds(500);
    ctx.connect_limits.login = std::chrono::milliseconds(500);
    ctx.noop_limit = std::chrono::milliseconds(500);
    return ctx;
  }

  // Tests that do not call this run without a stored password.
  void SetPassword() {
    asio::io_context io;
    run_task(io, store_.keychain_password_set(kAccount, "pw"));
  }

  std::filesystem::path dir_;
  MemoryCredentialStore store_;
  CredentialsCache cache_;
  SessionSlots slots_;
};

// Greeting and LOGIN of a new connection.
Transcript logged_in() {
  // LOGIN takes tag m1, so the first command of an operation is m2. The name and password must
  // match those in accounts_on and SetPassword.
  return Transcript().send_line("* OK ready").expect("m1 LOGIN \"marie\" \"pw\"").send_line("m1 OK in");
}

// One CAPABILITY exchange with the tag the client uses.
Transcript& capability(Transcript& t, const std::string& tag) {
  // Extends the transcript it is given and returns that same object for chaining, so callers pass
  // a named variable.
  return t.expect(tag + " CAPABILITY").send_line("* CAPABILITY IMAP4rev1").send_line(tag + " OK");
}

// One transcript per connection, in order. TLS starts at once, to match ConnectionSecurity::tls in
// accounts_on.
FakeServer serve(std::vector<Transcript> connections) {
  return FakeServer(std::move(connections), server_tls(), FakeTls::implicit);
}

void expect_done(FakeServer& server) {
  // Transcripts that end in expect_close need the client to hang up first, so a test with a kept
  // session removes its slot before calling this.
  ASSERT_TRUE(server.wait_until_closed(5s)) << server.verdict();
  EXPECT_EQ(server.verdict(), "");
}

TEST_F(SessionRule, KeepsTheSessionAndChecksItWithNoop) {
  SetPassword();
  Transcript t = logged_in();
  // The first call sends its command straight after the login; the second finds the session in the
  // slot and must send NOOP as m3 before its own m4.
  capability(t, "m2").expect("m3 NOOP").send_line("m3 OK");
  capability(t, "m4").expect_close();
  FakeServer server = serve({t});
  auto accounts = accounts_on(server.port());
  // Both calls run on one io_context, since an Asio socket stays bound to the executor it was made
  // with.
  asio::io_context io;
  for (int call = 0; call < 2; ++call) {
    auto result = run_task(io, with_session<int>(context(*accounts), kAccount, capability_op));
    // Two layers are checked: the first is what run_task returns, the second is the operation's
    // own Result.
    ASSERT_TRUE(result && *result) << call;
    EXPECT_EQ(**result, 1);
  }
  ASSERT_TRUE(slots_.get(kAccount)->session.has_value());
  // Gives up the kept session, which closes the connection the transcript waits to see closed.
  slots_.remove(kAccount);
  expect_done(server);
}

TEST_F(SessionRule, ReplacesASessionTheServerClosedWhileIdle) {
  SetPassword();
  Transcript first = logged_in();
  // The server hangs up after the first answer, while the session lies in the slot. The second
  // call must log in again, with tags starting over at m1, and still succeed.
  capability(first, "m2").close();
  Transcript second = logged_in();
  capability(second, "m2").expect_close();
  FakeServer server = serve({first, second});
  auto accounts = accounts_on(server.port());
  asio::io_context io;
  for (int call = 0; call < 2; ++call) {
    auto result = run_task(io, with_session<int>(context(*accounts), kAccount, capability_op));
    ASSERT_TRUE(result && *result) << call << " " << (*result ? "" : result->error().message);
  }
  slots_.remove(kAccount);
  expect_done(server);
}

// The kept session answers NOOP, then breaks during the operation.
Transcript breaks_after_noop() {
  Transcript t = logged_in();
  capability(t, "m2").expect("m3 NOOP").send_line("m3 OK").expect("m4 CAPABILITY").close();
  return t;
}

TEST_F(SessionRule, RetriesOnceOnAFreshSessionAfterAReusedOneBroke) {
  SetPassword();
  Transcript second = logged_in();
  capability(second, "m2").expect_close();
  // The reused session passes its NOOP and fails at m4, so the whole operation runs again as m2 on
  // the second connection. The caller sees only the success.
  FakeServer server = serve({breaks_after_noop(), second});
  auto accounts = accounts_on(server.port());
  asio::io_context io;
  ASSERT_TRUE(*run_task(io, with_session<int>(context(*accounts), kAccount, capability_op)));
  auto retried = run_task(io, with_session<int>(context(*accounts), kAccount, capability_op));
  ASSERT_TRUE(retried && *retried) << retried->error().message;
  slots_.remove(kAccount);
  expect_done(server);
}

TEST_F(SessionRule, NeverRetriesAnOperationThatMustRunOnce) {
  SetPassword();
  FakeServer server = serve({breaks_after_noop()});  // a second connection would be a fault
  auto accounts = accounts_on(server.port());
  asio::io_context io;
  // The first call opens the session; only the second one reuses it and meets the break.
  ASSERT_TRUE(*run_task(io, with_session_once<int>(context(*accounts), kAccount, capability_op)));
  auto second = run_task(io, with_session_once<int>(context(*accounts), kAccount, capability_op));
  ASSERT_TRUE(second && !*second);
  // The same break that with_session hides by retrying is reported here as a network error.
  EXPECT_EQ(second->error().code, code::network);
  EXPECT_FALSE(slots_.get(kAccount)->session.has_value()) << "a broken session is dropped";
  expect_done(server);
}

TEST_F(SessionRule, KeepsTheSessionAfterAnErrorOfTheOperation) {
  SetPassword();
  // After the login the server expects nothing but the close, as not_found_op sends no command.
  FakeServer server = serve({logged_in().expect_close()});
  auto accounts = accounts_on(server.port());
  asio::io_context io;
  auto result = run_task(io, with_session<int>(context(*accounts), kAccount, not_found_op));
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error().code, code::not_found);
  // An error from the operation itself says nothing against the connection, so the session stays
  // for the next call.
  EXPECT_TRUE(slots_.get(kAccount)->session.has_value());
  slots_.remove(kAccount);
  expect_done(server);
}

TEST_F(SessionRule, RefusesAnUnknownAccountWithoutASlot) {
  asio::io_context io;
  // No scripted server runs in this test: the account lookup has to fail before any connection is
  // tried.
  auto accounts = accounts_on(1);
  auto result = run_task(io, with_session<int>(context(*accounts), "acc-404", capability_op));
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error(), error_not_found("Compte"));
  EXPECT_FALSE(slots_.contains("acc-404"));
}

TEST_F(SessionRule, ReportsAMissingPasswordAndLeavesTheSlotEmpty) {
  asio::io_context io;
  auto accounts = accounts_on(1);
  auto result = run_task(io, with_session<int>(context(*accounts), kAccount, capability_op));
  ASSERT_TRUE(result && !*result);
  EXPECT_EQ(result->error().code, code::credential_missing);
  // Unlike an unknown account, this one does have a slot, but no session was put into it.
  EXPECT_FALSE(slots_.get(kAccount)->session.has_value());
}

// account_test_imap uses a stored password only for an account that exists: "acc-1:smtp"
// names the keychain item of that account's SMTP password, not an account.
TEST_F(SessionRule, TestsALoginWithTheStoredPasswordOfAnExistingAccountOnly) {
  SetPassword();
  {
    asio::io_context io;
    run_task(io, store_.keychain_password_set("acc-1:smtp", "smtp-secret"));
  }
  // Only one connection is scripted, so the two refused calls below must fail before connecting.
  // The LOGIN line expects "pw", which would not match the SMTP password.
  FakeServer server = serve({logged_in().expect("m2 LOGOUT").send("* BYE\r\nm2 OK bye\r\n").expect_close()});
  auto accounts = accounts_on(server.port());
  // The host has spaces around it, and the last call must still reach the server.
  const ImapSettings typed{" 127.0.0.1 ", server.port(), ConnectionSecurity::tls, "marie"};
  auto limits = context(*accounts).connect_limits;
  asio::io_context io;

  auto made_up = run_task(io, account_test_imap(*accounts, cache_, store_, client_tls(), std::string("acc-1:smtp"),
                                                typed, std::nullopt, limits));
  ASSERT_TRUE(made_up && !*made_up);
  EXPECT_EQ(made_up->error(), error_not_found("Compte"));

  // With no account to take a stored password from, an empty one counts as missing.
  auto none = run_task(
      io, account_test_imap(*accounts, cache_, store_, client_tls(), std::nullopt, typed, std::string(), limits));
  ASSERT_TRUE(none && !*none);
  EXPECT_EQ(none->error(), error_new(code::invalid_configuration, "Mot de passe IMAP manquant."));

  // Here the empty password makes the call use the one stored for the account.
  auto stored = run_task(io, account_test_imap(*accounts, cache_, store_, client_tls(), std::string(kAccount), typed,
                                               std::string(), limits));
  ASSERT_TRUE(stored && *stored) << stored->error().message;
  expect_done(server);  // one connection only, with the account's own password
  EXPECT_FALSE(slots_.contains(kAccount)) << "a test never touches the slots";
}

}  // namespace
}  // namespace mervok::imap
