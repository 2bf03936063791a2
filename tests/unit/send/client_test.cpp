// Opening an SMTP session against scripted peers, the capabilities it reads and the
// credentials it chooses.
#include "engine/send/smtp/client.hpp"

#include <gtest/gtest.h>

#include "engine/accounts/memory_credential_store.hpp"
#include "fake/fake_server.hpp"
#include "smtp_test_helpers.hpp"
#include "util/base64.hpp"
#include "util/temp_dir.hpp"  // tests/unit/util

namespace mervok::smtp {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::FakeTls;
using test::Transcript;

// The client names itself by the loopback address as an address literal. The scripts expect this
// exact line, before a STARTTLS upgrade and again after it.
constexpr std::string_view kEhlo = "EHLO [127.0.0.1]";

TEST(SmtpCapabilities, ReadsKeywordsMechanismsAndSizeInAnyCase) {
  // The first line is the server's greeting, so "mx.example Hello" must leave no keyword behind.
  // The other lines are matched in any case and stored in upper case: "Auth login plain" gives the
  // keyword AUTH and the mechanisms LOGIN and PLAIN.
  const SmtpReply reply{250, {"mx.example Hello", "size 10240000", "Auth login plain", "8BITMIME"}};
  const SmtpCapabilities caps = parse_capabilities(reply);
  EXPECT_EQ(caps.keywords, (std::set<std::string>{"SIZE", "AUTH", "8BITMIME"}));
  EXPECT_EQ(caps.mechanisms, (std::set<std::string>{"LOGIN", "PLAIN"}));
  EXPECT_EQ(caps.maximum_size, 10240000u);

  // A size is kept only when SIZE carries a whole, non-zero number. A bare SIZE, a zero and "12x"
  // all mean that no limit is known. The last SIZE line decides even when it has no number, so
  // SIZE 100 followed by SIZE ends with no limit, and the reverse order ends with 100.
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::uint64_t> size;
  };
  const Case sizes[] = {
      {{"mx", "SIZE"}, std::nullopt},     {{"mx", "SIZE 0"}, std::nullopt},
      {{"mx", "SIZE 12x"}, std::nullopt}, {{"mx", "SIZE 100", "SIZE"}, std::nullopt},  // a later line wins
      {{"mx", "SIZE", "SIZE 100"}, 100u}, {{"mx", "AUTH=PLAIN LOGIN"}, std::nullopt},
  };
  for (const Case& c : sizes) EXPECT_EQ(parse_capabilities({250, c.lines}).maximum_size, c.size);
  // The form with an equals sign is not read as AUTH, so PLAIN and LOGIN on that line do not count
  // as offered.
  EXPECT_TRUE(parse_capabilities({250, {"mx", "AUTH=PLAIN LOGIN"}}).mechanisms.empty());
  EXPECT_EQ(parse_capabilities({250, {"mx only"}}), SmtpCapabilities{});
  // A blank line must not put an empty keyword in the set.
  EXPECT_EQ(parse_capabilities({250, {"mx", "   ", "PIPELINING"}}).keywords, std::set<std::string>{"PIPELINING"});
}

// ---- Credentials ------------------------------------------------------------------------

class SmtpCredentialsTest : public ::testing::Test {
 protected:
  // The keychain holds two items for one account: the bare id for the IMAP password and the id
  // with ":smtp" for the SMTP one. Their values differ, so a test can tell which item was read.
  // The accounts file is written before the store is built on its path, which is why the store is
  // an optional filled in here.
  SmtpCredentialsTest() {
    AccountConfig account;
    account.id = "acc-1";
    account.email = "alice@example.org";
    account.imap = {"imap.example.org", 993, ConnectionSecurity::tls, "alice"};
    EXPECT_TRUE(accounts_write(dir.path() / "accounts.json", {account}));
    store.emplace(dir.path() / "accounts.json");
    keychain.put("acc-1", "imap pass");
    keychain.put("acc-1:smtp", "smtp pass");
  }

  // Runs the lookup to its end on a loop of its own. The outer optional tells whether the task
  // finished and the inner Result is the lookup's own outcome. An unfinished task becomes a
  // protocol error, which no test here expects, so it cannot pass for an expected refusal.
  Result<SmtpTarget> credentials(std::optional<std::string> id, SmtpSettings settings, std::string imap_user,
                                 std::optional<std::string> password) {
    asio::io_context io;
    CredentialSources sources{*store, cache, keychain};
    auto out = run_task(
        io, smtp_credentials(sources, std::move(id), std::move(settings), std::move(imap_user), std::move(password)));
    EXPECT_TRUE(out.has_value());
    if (!out) return error_new(code::protocol, "task did not finish");
    return std::move(*out);
  }

  // Host and user name carry stray blanks on purpose: the target must come out with
  // "smtp.example.org" and "bob".
  static SmtpSettings settings(bool authenticate, bool same) {
    return SmtpSettings{"  smtp.example.org\t", 587, ConnectionSecurity::starttls, authenticate, same, " bob "};
  }

  // Declared before the store, so the directory is destroyed after it.
  util_test::TempDir dir;
  std::optional<AccountStore> store;
  CredentialsCache cache;
  MemoryCredentialStore keychain;
};

// Both passwords are in the keychain and an account id is given, yet a server that wants no login
// must not cause a single keychain call.
TEST_F(SmtpCredentialsTest, NoAuthenticationReadsNothing) {
  auto target = credentials("acc-1", settings(false, true), "alice", std::nullopt);
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(target->host, "smtp.example.org");
  EXPECT_EQ(target->port, 587);
  EXPECT_FALSE(target->user_name);
  EXPECT_FALSE(target->password);
  EXPECT_EQ(keychain.calls(), 0);
}

TEST_F(SmtpCredentialsTest, ChoosesUserAndPasswordByTheSettings) {
  struct Case {
    const char* name;
    bool same;
    std::optional<std::string> given;
    std::string user;
    std::string password;
  };
  // Shared credentials take the IMAP user name and the item "acc-1"; separate ones take the user
  // of the SMTP settings and "acc-1:smtp". A password typed in the form goes before the stored
  // one. User names are trimmed, so "  alice " becomes "alice", but a password is not, since
  // blanks may belong to it.
  const Case cases[] = {
      {"shared, stored", true, std::nullopt, "alice", "imap pass"},
      {"shared, empty given counts as none", true, "", "alice", "imap pass"},
      {"separate, stored", false, std::nullopt, "bob", "smtp pass"},
      {"given kept with its spaces", false, " typed ", "bob", " typed "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto target = credentials("acc-1", settings(true, c.same), "  alice ", c.given);
    ASSERT_TRUE(target.has_value()) << target.error().message;
    EXPECT_EQ(target->user_name, c.user);
    EXPECT_EQ(target->password, c.password);
  }
}

// Without an account id there is no keychain item to look up, so the password has to come from the
// form. The blank one given here counts as none.
TEST_F(SmtpCredentialsTest, WithoutAPasswordOrAnIdIsMissing) {
  auto target = credentials(std::nullopt, settings(true, true), "alice", "");
  ASSERT_FALSE(target.has_value());
  EXPECT_EQ(target.error(), error_new(code::invalid_configuration, "Mot de passe SMTP manquant."));
}

TEST_F(SmtpCredentialsTest, AnIdThatNamesNoAccountReadsNoPassword) {
  // "acc-1:smtp" with shared credentials would otherwise read the keychain item of acc-1's
  // SMTP password, and send it to whatever host the form names.
  for (const bool same : {true, false}) {
    // An id that names no account is an error of its own, not_found, unlike having no id at all,
    // which ends in the missing password message.
    for (const char* id : {"acc-1:smtp", "acc-2", ""}) {
      SCOPED_TRACE(id);
      auto target = credentials(id, settings(true, same), "alice", std::nullopt);
      ASSERT_FALSE(target.has_value());
      EXPECT_EQ(target.error().code, code::not_found);
    }
  }
  // The account is looked up before the keychain is touched, so the count is still zero after all
  // six combinations.
  EXPECT_EQ(keychain.reads(), 0);
}

// ---- Opening a session ------------------------------------------------------------------

SmtpTarget target_for(const FakeServer& server, ConnectionSecurity security, bool login = true) {
  // The blanks around the host make each connection go through the trimming too. The user and
  // password are the ones the scripts expect in their AUTH lines, so they must change together.
  // Without login both stay empty, and the client then sends no AUTH.
  SmtpTarget target{" " + server.host() + " ", server.port(), security, std::nullopt, std::nullopt};
  if (login) {
    target.user_name = "marie";
    target.password = "s3cret";
  }
  return target;
}

// The io_context must outlive the session it gives.
Result<SmtpSession> connect_once(asio::io_context& io, SmtpTarget target) {
  // The task's result has two layers, as with the credentials: whether it finished, then whether
  // the session opened.
  auto result = run_task(io, smtp_connect(std::move(target), client_tls(), fast_limits()));
  EXPECT_TRUE(result.has_value());
  if (!result) return error_new(code::protocol, "task did not finish");
  auto out = std::move(*result);
  io.run();  // the dropped connection reaches the peer
  return out;
}

// The plain start of a STARTTLS session, up to the upgrade.
Transcript plain_start(std::string ehlo = "250-fake\r\n250 STARTTLS") {
  // The script stops just before the STARTTLS command, so that each test can add what follows: an
  // upgrade, a refusal or a close.
  return Transcript().send_line("220 fake ESMTP").expect(std::string(kEhlo)).send_line(ehlo);
}

// The hosts are blank once trimmed, split by a space, holding an empty label, or starting with a
// hyphen. No server is started: the configuration error, rather than a network one, shows that the
// name was refused before a connection was tried.
TEST(SmtpConnect, AnUnusableHostOpensNoConnection) {
  for (const char* host : {"   ", "exa mple.org", "a..b", "-x.org"}) {
    SmtpTarget target{host, 25, ConnectionSecurity::tls, std::nullopt, std::nullopt};
    asio::io_context io;
    auto result = run_task(io, smtp_connect(target, client_tls(), fast_limits()));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error(), error_new(code::invalid_configuration, "Adresse du serveur SMTP invalide."));
  }
}

TEST(SmtpConnect, StartTlsThenLoginWithPlain) {
  // Only the second EHLO, sent inside TLS, may decide what the server can do, because the first
  // reply travelled in clear and could have been altered. The two differ here: the size appears
  // only in the second. LOGIN is listed before PLAIN there, yet the client must choose PLAIN.
  Transcript t = plain_start("250-fake\r\n250-AUTH PLAIN\r\n250 STARTTLS")
                     .expect("STARTTLS")
                     .send_line("220 go ahead")
                     .start_tls()
                     .expect(std::string(kEhlo))
                     .send_line("250-fake\r\n250-size 5000\r\n250 AUTH LOGIN PLAIN")
                     .expect("AUTH PLAIN " + base64_encode(std::string("\0marie\0s3cret", 13)))
                     .send_line("235 ok")
                     .expect_close();
  // The peer starts in clear and turns to TLS at the start_tls step of the script, so the server
  // itself is set to no TLS.
  FakeServer server({t}, server_tls(), FakeTls::none);
  asio::io_context io;
  auto session = connect_once(io, target_for(server, ConnectionSecurity::starttls));
  ASSERT_TRUE(session.has_value()) << session.error().message;
  EXPECT_TRUE(session->starttls);
  EXPECT_EQ(session->authentication, "PLAIN");
  EXPECT_EQ(session->capabilities.maximum_size, 5000u);  // the clear-text announcement is gone
  // Overwriting the result destroys the session and with it the connection. The script ends by
  // expecting that close, so this has to come before the wait for the server.
  session = error_new(code::network, "dropped");
  ASSERT_TRUE(server.wait_until_done(5000ms));
  EXPECT_EQ(server.verdict(), "");
}

// One server script and the error that opening a session against it must give. The security mode
// also decides whether the peer speaks TLS from the first byte.
struct FaultCase {
  const char* name;
  ConnectionSecurity security;
  bool login;
  Transcript transcript;
  EngineError error;
};

// PLAIN sends an empty authorisation identity, the user and the password, separated by NUL bytes.
// The length is spelled out as 1 + 5 + 1 + 6 = 13, because a string built from the bare literal
// would stop at the leading NUL.
const std::string kPlain = "AUTH PLAIN " + base64_encode(std::string("\0marie\0s3cret", 13));
// Cases where the server's own words are shown wrap one of these errors with that text. The others
// must equal them as they stand: bytes after the 220 to STARTTLS give the plain protocol error.
const EngineError kProtocol = error_new(code::protocol, "Réponse inattendue du serveur d’envoi.");
const EngineError kAuthFailed = error_new(code::auth_failed, "Identifiant ou mot de passe refusé par le serveur.");
const EngineError kUnsupported =
    error_new(code::authentication_unsupported, "Le serveur ne propose aucune méthode d’authentification compatible.");
// Used both when STARTTLS is missing and when it is refused. In neither case does the client go on
// in clear.
const EngineError kNoStartTls = error_new(
    code::starttls_unavailable, "Le serveur ne propose pas STARTTLS : la connexion non chiffrée est refusée.");

// The steps are those of plain_start, but the whole exchange runs inside TLS, because the tests
// that use it start the server with implicit TLS.
Transcript tls_ehlo(std::string ehlo) {
  return Transcript().send_line("220 fake ESMTP").expect(std::string(kEhlo)).send_line(std::move(ehlo));
}

// A script that ends in expect_close right after some step also proves that the client said
// nothing more. With STARTTLS missing, for example, AUTH PLAIN is on offer in clear and must still
// not be used.
TEST(SmtpConnect, MapsEachFault) {
  const auto starttls = ConnectionSecurity::starttls;
  const auto tls = ConnectionSecurity::tls;
  // Server text is cleaned before it is shown: the greeting loses its control character and
  // trailing blank. Bytes arriving along with the 220 to STARTTLS came in clear and must not be
  // taken for replies inside TLS. A 504 to AUTH LOGIN means the method is unsupported, as nothing
  // secret was sent yet, while a refusal after the user name or password is a failed login. An
  // unexpected 334 is answered with "*" and its reply is read before the client closes.
  const FaultCase cases[] = {
      {"greeting 554 with its text", tls, true, Transcript().send_line("554 5.3.2 go\x01 away ").expect_close(),
       with_server_detail(kProtocol, "5.3.2 go away")},
      {"greeting never comes", tls, true, Transcript().hang(),
       error_new(code::timeout, "Le serveur a mis trop de temps à répondre.")},
      {"EHLO refused", tls, true, tls_ehlo("502 no").expect_close(), with_server_detail(kProtocol, "no")},
      {"STARTTLS not offered: nothing else said in clear", starttls, true,
       plain_start("250-fake\r\n250 AUTH PLAIN").expect_close(), kNoStartTls},
      {"STARTTLS refused, with the detail", starttls, true,
       plain_start().expect("STARTTLS").send_line("454 4.7.0 TLS not available").expect_close(),
       with_server_detail(kNoStartTls, "4.7.0 TLS not available")},
      {"bytes after the 220 to STARTTLS", starttls, true,
       plain_start().expect("STARTTLS").send("220 go\r\n250 AUTH PLAIN\r\n").expect_close(), kProtocol},
      {"single-line EHLO with a login", tls, true, tls_ehlo("250 fake").expect_close(), kUnsupported},
      {"neither PLAIN nor LOGIN", tls, true, tls_ehlo("250-fake\r\n250 AUTH CRAM-MD5 XOAUTH2").expect_close(),
       kUnsupported},
      {"PLAIN refused", tls, true,
       tls_ehlo("250-fake\r\n250 AUTH PLAIN").expect(kPlain).send_line("535 5.7.8 no").expect_close(), kAuthFailed},
      {"PLAIN answered 334: cancelled with *", tls, true,
       tls_ehlo("250-fake\r\n250 AUTH PLAIN")
           .expect(kPlain)
           .send_line("334 ")
           .expect("*")
           .send_line("501 cancelled")
           .expect_close(),
       kAuthFailed},
      {"AUTH LOGIN answered 504", tls, true,
       tls_ehlo("250-fake\r\n250 AUTH LOGIN").expect("AUTH LOGIN").send_line("504 no").expect_close(), kUnsupported},
      {"LOGIN user name refused", tls, true,
       tls_ehlo("250-fake\r\n250 AUTH LOGIN")
           .expect("AUTH LOGIN")
           .send_line("334 VXNlcm5hbWU6")
           .expect(base64_encode("marie"))
           .send_line("535 no")
           .expect_close(),
       kAuthFailed},
      {"LOGIN password answered 334", tls, true,
       tls_ehlo("250-fake\r\n250 AUTH LOGIN")
           .expect("AUTH LOGIN")
           .send_line("334 VXNlcm5hbWU6")
           .expect(base64_encode("marie"))
           .send_line("334 UGFzc3dvcmQ6")
           .expect(base64_encode("s3cret"))
           .send_line("334 again")
           .expect("*")
           .send_line("501 cancelled")
           .expect_close(),
       kAuthFailed},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    // None of the STARTTLS cases gets as far as a handshake, so a peer without TLS is enough for
    // them.
    FakeServer server({c.transcript}, server_tls(), c.security == tls ? FakeTls::implicit : FakeTls::none);
    asio::io_context io;
    auto session = connect_once(io, target_for(server, c.security, c.login));
    ASSERT_FALSE(session.has_value());
    EXPECT_EQ(session.error(), c.error);
    // Some of these messages carry text from the server, so each one is checked for the password.
    EXPECT_EQ(session.error().message.find("s3cret"), std::string::npos);
    // A failed connect leaves no session to drop, so the close is already under way here.
    ASSERT_TRUE(server.wait_until_closed(5000ms));
    EXPECT_EQ(server.verdict(), "");
  }
}

TEST(SmtpConnect, LoginThenSuccessAndNoLoginWithoutCredentials) {
  {
    // With LOGIN alone on offer the client falls back to it. The user and the password go out
    // separately in base64, each after a 334, and only the final 235 makes the session.
    FakeServer server({tls_ehlo("250-fake\r\n250 AUTH LOGIN")
                           .expect("AUTH LOGIN")
                           .send_line("334 VXNlcm5hbWU6")
                           .expect(base64_encode("marie"))
                           .send_line("334 UGFzc3dvcmQ6")
                           .expect(base64_encode("s3cret"))
                           .send_line("235 ok")
                           .expect_close()},
                      server_tls(), FakeTls::implicit);
    asio::io_context io;
    auto session = connect_once(io, target_for(server, ConnectionSecurity::tls));
    ASSERT_TRUE(session.has_value()) << session.error().message;
    EXPECT_EQ(session->authentication, "LOGIN");
    // The flag tells of an upgrade, not of encryption: a session that is TLS from the start leaves
    // it false.
    EXPECT_FALSE(session->starttls);
    session = error_new(code::network, "dropped");
    ASSERT_TRUE(server.wait_until_closed(5000ms));
    EXPECT_EQ(server.verdict(), "");
  }
  {
    // Offered AUTH is ignored when the account does not authenticate.
    FakeServer server({tls_ehlo("250-fake\r\n250 AUTH PLAIN LOGIN").expect_close()}, server_tls(), FakeTls::implicit);
    asio::io_context io;
    // The script wants a close straight after the EHLO reply, so any AUTH line from the client
    // would break it.
    auto session = connect_once(io, target_for(server, ConnectionSecurity::tls, false));
    ASSERT_TRUE(session.has_value()) << session.error().message;
    EXPECT_FALSE(session->authentication);
    session = error_new(code::network, "dropped");
    ASSERT_TRUE(server.wait_until_closed(5000ms));
    EXPECT_EQ(server.verdict(), "");
  }
}

}  // namespace
}  // namespace mervok::smtp
