// The Sent copy against scripted IMAP servers: a slow link, a stalled one, no Sent folder, and
// a connection lost after the APPEND was sent, which must never file a second copy.
#include "engine/send/sent_copy.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/accounts/memory_credential_store.hpp"
#include "fake/fake_server.hpp"
#include "imap/test_helpers.hpp"
#include "runtime/net_connect.hpp"

namespace mervok::send {
namespace {

using namespace std::chrono_literals;
using imap::client_tls;
using imap::server_tls;
using test::FakeServer;
using test::FakeTls;
using test::Transcript;
namespace asio = boost::asio;

// Runs the filing of a sent message against IMAP scripts, at two levels. append_over_plain calls
// append_sent_copy directly on a plain socket to observe its time limit. The FileSentCopy fixture
// calls file_sent_copy over TLS with an account file, a credential store and session slots, to
// observe login, session reuse and retry. In both, the script is fixed before the client runs, and
// the server's verdict is read after waiting for the server; an empty verdict means that the
// script was followed.
constexpr const char* kAccount = "acc-1";
// Bounds a lack of progress, not the whole append: the steady reader below needs more than twice
// as long and still succeeds.
constexpr auto kLimit = 300ms;

// The \Sent flag marks the folder. The label that comes back is "Envoyés", not the server's name
// for it.
const char* const kSentList = "* LIST (\\HasNoChildren) \"/\" INBOX\r\n* LIST (\\HasNoChildren \\Sent) \"/\" Sent\r\n";

// A message of `size` bytes in lines of 78.
std::string message_of(std::size_t size) {
  std::string line(76, 'x');
  line += "\r\n";
  std::string out = "Subject: gros\r\n\r\n";
  while (out.size() < size) out += line;
  // Only whole lines are added, so the result can be longer than asked: 1000 gives 17 + 13 * 78 =
  // 1031 bytes. Callers therefore announce copy.size().
  return out;
}

// LIST answered with a Sent folder, then the APPEND line and the server's "+".
Transcript& list_then_append(Transcript& t, const std::string& list_tag, const std::string& append_tag,
                             std::size_t size) {
  // The tags are parameters because they count the commands of a connection: LIST is m1 without a
  // login, m2 right after one and m4 after two NOOPs.
  t.expect(list_tag + " LIST \"\" *").send(kSentList).send_line(list_tag + " OK");
  return t.expect(append_tag + " APPEND \"Sent\" (\\Seen) {" + std::to_string(size) + "}").send_line("+ go");
}

// append_sent_copy on a plain session whose own send buffer is small, so that the client feels
// a slow reader at once. Gives the label or the error, and how long the call took.
struct Appended {
  Result<std::string> label;
  // Set by append_sent_copy through a reference, so it can be read even when the call ends in an
  // error.
  bool started = false;
  runtime::Duration took{};
};

Appended append_over_plain(const FakeServer& server, const std::string& copy) {
  asio::io_context io;
  // The coroutine uses the captures through this closure, so the closure has to outlive it; it
  // stays a named local until run_task returns.
  auto body = [&server, &copy]() -> asio::awaitable<Appended> {
    auto socket = co_await runtime::tcp_connect("127.0.0.1", server.port(), 5s);
    if (!socket) co_return Appended{runtime::net_failure_error(socket.error())};
    socket->set_option(asio::socket_base::send_buffer_size(16 * 1024));
    imap::ImapSession session(std::move(*socket), client_tls());
    Appended out{error_new(code::protocol, "not run")};
    std::string handed = copy;
    // The clock starts after the connection is made, so `took` measures the append alone.
    const auto start = std::chrono::steady_clock::now();
    out.label = co_await append_sent_copy(session, handed, out.started, kLimit);
    out.took = std::chrono::steady_clock::now() - start;
    co_return out;
  };
  auto result = imap::run_task(io, body());
  if (!result) return Appended{error_new(code::protocol, "task did not finish")};
  return std::move(*result);
}

TEST(AppendSentCopy, ASteadySlowReaderTakesLongerThanTheLimitInAll) {
  const std::string copy = message_of(1536 * 1024);
  Transcript t;
  // Some 96 pieces of 16 KiB with 10 ms for each come to about a second, well over 2 * kLimit. The
  // CRLF added to the copy ends the command and is not counted in the literal's size.
  list_then_append(t, "m1", "m2", copy.size()).expect_bytes_slowly(copy + "\r\n", 16 * 1024, 10ms);
  t.send_line("m2 OK APPEND completed").expect_close();
  FakeServer server(t);
  Appended appended = append_over_plain(server, copy);
  ASSERT_TRUE(appended.label.has_value()) << appended.label.error().message;
  EXPECT_EQ(*appended.label, "Envoyés");
  EXPECT_GT(appended.took, 2 * kLimit);
  ASSERT_TRUE(server.wait_until_closed(5s));
  EXPECT_EQ(server.verdict(), "");
}

TEST(AppendSentCopy, AStalledReaderOrAMissingAnswerTimesOut) {
  struct Case {
    const char* name;
    std::size_t size;
    bool literal_read;
  };
  const Case cases[] = {
      {"the server stops reading the literal", 4u << 20, false},
      {"the literal is taken but never answered", 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string copy = message_of(c.size);
    Transcript t;
    list_then_append(t, "m1", "m2", copy.size());
    if (c.literal_read) {
      t.expect_bytes(copy + "\r\n").hang();
    } else {
      t.stall();
    }
    FakeServer server(t);
    Appended appended = append_over_plain(server, copy);
    ASSERT_FALSE(appended.label.has_value());
    EXPECT_EQ(appended.label.error(), error_new(code::timeout, "Le serveur a mis trop de temps à répondre."));
    // Once the APPEND has begun, the server may have filed the message, whatever the error says.
    EXPECT_TRUE(appended.started);
    // A loose bound of 6 s, enough to show that the limit ended the call without failing on a slow
    // machine.
    EXPECT_LT(appended.took, 20 * kLimit);
    ASSERT_TRUE(server.wait_until_done(5s));
    EXPECT_EQ(server.verdict(), "");
  }
}

// A test calls serve first, then keep_a_session if it needs an open session, then file, and
// expect_done last. context() dereferences accounts_, which is null until serve has run.
class FileSentCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("mervok-sent-copy-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    asio::io_context io;
    imap::run_task(io, store_.keychain_password_set(kAccount, "pw"));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void serve(std::vector<Transcript> connections) {
    // The server must be started before the account is written, because its port goes into the
    // account's settings.
    server_.emplace(std::move(connections), server_tls(), FakeTls::implicit);
    account_.id = kAccount;
    account_.email = "marie@example.org";
    account_.imap = ImapSettings{"127.0.0.1", server_->port(), ConnectionSecurity::tls, "marie"};
    ASSERT_TRUE(accounts_write(dir_ / "accounts.json", {account_}).has_value());
    accounts_ = std::make_unique<AccountStore>(dir_ / "accounts.json");
  }

  // Each call makes a new context around the same cache, store and slots; that is how file finds
  // the session that keep_a_session left.
  imap::SessionContext context() {
    imap::SessionContext ctx{*accounts_, cache_, store_, slots_, client_tls()};
    ctx.connect_limits.connect_step = 2s;
    ctx.connect_limits.login = 2s;
    ctx.noop_limit = 2s;
    return ctx;
  }

  // Leaves a logged-in session in the account's slot, as earlier work of the account would.
  void keep_a_session() {
    imap::SessionOperation<int> noop = [](imap::ImapSession& session) -> imap::Task<Result<int>> {
      imap::Command noop_command = imap::Noop{};
      auto answer = co_await imap::run_with_limit(session, 2s, std::move(noop_command));
      if (!answer) co_return imap::map_imap_error(answer.error());
      co_return 0;
    };
    auto kept = imap::run_task(io_, imap::with_session<int>(context(), kAccount, noop));
    ASSERT_TRUE(kept && *kept);
  }

  SentCopyOutcome file(const std::string& copy) {
    auto outcome = imap::run_task(io_, file_sent_copy(context(), account_, copy, 2s));
    // A task that did not finish becomes a failed outcome with a detail that no expectation
    // matches.
    if (!outcome) return SentCopyOutcome{"failed", "task did not finish"};
    return std::move(*outcome);
  }

  void expect_done() {
    // A kept session would hold the connection open and the server would wait in vain for its
    // close. After earlier work the io_context is stopped, so it needs restart before run can
    // carry out what clearing the slots left to do.
    slots_.clear();
    io_.restart();
    io_.run();
    ASSERT_TRUE(server_->wait_until_closed(5s)) << server_->verdict();
    EXPECT_EQ(server_->verdict(), "");
  }

  std::filesystem::path dir_;
  asio::io_context io_;
  std::optional<FakeServer> server_;
  AccountConfig account_;
  std::unique_ptr<AccountStore> accounts_;
  MemoryCredentialStore store_;
  CredentialsCache cache_;
  // Declared after io_, so the sessions in it are destroyed before the io_context that their
  // sockets use.
  imap::SessionSlots slots_;
};

Transcript logged_in() {
  // The login takes tag m1, so the commands that tests add start at m2.
  return Transcript().send_line("* OK ready").expect("m1 LOGIN \"marie\" \"pw\"").send_line("m1 OK in");
}

TEST_F(FileSentCopy, WithoutASentFolderTheCopyFailsAndSaysSo) {
  Transcript t = logged_in();
  // The folder flagged \Sent is also \Noselect and cannot hold messages, so it counts as not
  // found.
  t.expect("m2 LIST \"\" *").send("* LIST () \"/\" INBOX\r\n* LIST (\\Noselect \\Sent) \"/\" Sent\r\n");
  t.send_line("m2 OK").expect_close();
  serve({t});
  SentCopyOutcome outcome = file("Subject: x\r\n\r\nx\r\n");
  EXPECT_EQ(outcome.status, "failed");
  EXPECT_TRUE(outcome.detail.ends_with("Dossier « Envoyés » introuvable.")) << outcome.detail;
  EXPECT_TRUE(outcome.detail.starts_with("Le message est parti, mais sa copie n’a pas pu être enregistrée"));
  expect_done();
}

TEST_F(FileSentCopy, AConnectionLostAfterTheAppendWasSentFilesNoSecondCopy) {
  const std::string copy = "Subject: x\r\n\r\nx\r\n";
  Transcript t = logged_in();
  // m2 is the NOOP of keep_a_session. m3 is the probe sent before a kept session is used again; a
  // fresh login, as in the test above, gets none.
  t.expect("m2 NOOP").send_line("m2 OK").expect("m3 NOOP").send_line("m3 OK");
  // The server closes after taking the whole literal without answering, so the client cannot know
  // whether the copy was filed and must not try again.
  list_then_append(t, "m4", "m5", copy.size()).expect_bytes(copy + "\r\n").close();
  serve({t});  // a second connection would be a fault
  keep_a_session();
  SentCopyOutcome outcome = file(copy);
  EXPECT_EQ(outcome.status, "failed");
  EXPECT_EQ(outcome.detail,
            "Le message est parti, mais sa copie n’a pas pu être enregistrée dans « Envoyés » : Le serveur ne répond "
            "pas. Vérifiez l’adresse, le port et la connexion à Internet.");
  expect_done();
}

TEST_F(FileSentCopy, AKeptSessionLostBeforeTheAppendIsReplacedAndTheCopySaved) {
  const std::string copy = "Subject: x\r\n\r\nx\r\n";
  Transcript first = logged_in();
  // The probe succeeds and the connection drops at LIST. No APPEND has gone out, so a retry cannot
  // file a duplicate.
  first.expect("m2 NOOP").send_line("m2 OK").expect("m3 NOOP").send_line("m3 OK").expect("m4 LIST \"\" *").close();
  Transcript second = logged_in();
  // The new connection counts its tags from m1 again, which makes LIST m2 and APPEND m3.
  list_then_append(second, "m2", "m3", copy.size()).expect_bytes(copy + "\r\n").send_line("m3 OK").expect_close();
  serve({first, second});
  keep_a_session();
  SentCopyOutcome outcome = file(copy);
  EXPECT_EQ(outcome, (SentCopyOutcome{"saved", "Copie enregistrée dans « Envoyés »."}));
  expect_done();
}

}  // namespace
}  // namespace mervok::send
