// A server that floods a command with untagged data it did not ask for, or more of what it
// asked for than the command may keep: the command ends in protocol and the connection is
// dropped, whatever the command.
#include "engine/imap/session.hpp"

#include <gtest/gtest.h>

#include "engine/imap/connect.hpp"
#include "engine/imap/folder_list.hpp"
#include "fake/fake_server.hpp"
#include "test_helpers.hpp"

namespace mervok::imap {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::FakeTls;
using test::Transcript;

constexpr auto kDone = 10s;
constexpr RetentionBudget kSmallBudget{64 * 1024, 100, 64 * 1024};
constexpr const char* kLogin = "m1 LOGIN \"marie\" \"pw\"";

ConnectLimits limits() {
  ConnectLimits l;
  l.connect_step = 5s;
  l.login = 5s;
  l.untagged = kSmallBudget;
  return l;
}

ImapSettings settings(const FakeServer& server, ConnectionSecurity security) {
  return ImapSettings{server.host(), server.port(), security, "marie"};
}

Task<Result<int>> connect_only(ImapSettings s) {
  auto session = co_await imap_connect(std::move(s), "pw", client_tls(), limits());
  if (!session) co_return session.error();
  co_return 0;
}

Task<Result<int>> capability_after_login(ImapSettings s) {
  auto session = co_await imap_connect(std::move(s), "pw", client_tls(), limits());
  if (!session) co_return session.error();
  Command capability = Capability{};
  Retention retention = keep_kinds<CapabilityData>(kSmallBudget);
  auto answer = co_await run_with_limit(*session, 5s, std::move(capability), std::move(retention));
  if (!answer) {
    if (session->is_open()) co_return error_new(code::cancelled, "the session was kept after the flood");
    co_return map_imap_error(answer.error());
  }
  co_return static_cast<int>(answer->untagged.size());
}

Task<Result<int>> list_after_login(ImapSettings s) {
  auto session = co_await imap_connect(std::move(s), "pw", client_tls(), limits());
  if (!session) co_return session.error();
  auto folders = co_await list_folders_op(*session, 5s, kSmallBudget);
  if (!folders) {
    if (session->is_open()) co_return error_new(code::cancelled, "the session was kept after the flood");
    co_return folders.error();
  }
  co_return static_cast<int>(folders->size());
}

struct FloodCase {
  const char* name;
  ConnectionSecurity security;
  Transcript transcript;
  Task<Result<int>> (*run)(ImapSettings);
};

TEST(ImapSession, AnEndlessFloodEndsTheCommandInProtocol) {
  const auto tls = ConnectionSecurity::tls;
  const auto logged_in = Transcript().send_line("* OK ready").expect(kLogin).send_line("m1 OK in");
  const FloodCase cases[] = {
      {"EXISTS before the STARTTLS answer", ConnectionSecurity::starttls,
       Transcript().send_line("* OK ready").expect("m1 STARTTLS").flood("* 1 EXISTS\r\n"), connect_only},
      {"a greeting that never ends", ConnectionSecurity::starttls, Transcript().send("* OK ").flood("ready "),
       connect_only},
      {"EXISTS during LOGIN", tls, Transcript().send_line("* OK ready").expect(kLogin).flood("* 1 EXISTS\r\n"),
       connect_only},
      {"EXISTS during CAPABILITY", tls, Transcript(logged_in).expect("m2 CAPABILITY").flood("* 1 EXISTS\r\n"),
       capability_after_login},
      {"CAPABILITY during CAPABILITY", tls,
       Transcript(logged_in).expect("m2 CAPABILITY").flood("* CAPABILITY IMAP4rev1 IDLE\r\n"), capability_after_login},
      {"EXISTS during LIST", tls, Transcript(logged_in).expect("m2 LIST \"\" *").flood("* 1 EXISTS\r\n"),
       list_after_login},
      {"folders without end during LIST", tls,
       Transcript(logged_in).expect("m2 LIST \"\" *").flood("* LIST () \"/\" INBOX\r\n"), list_after_login},
  };
  for (const FloodCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServer server({c.transcript}, server_tls(), c.security == tls ? FakeTls::implicit : FakeTls::none);
    asio::io_context io;
    auto result = run_task(io, c.run(settings(server, c.security)));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().code, code::protocol) << result->error().message;
    finish(io);
    ASSERT_TRUE(server.wait_until_closed(kDone)) << server.verdict();
    EXPECT_EQ(server.verdict(), "");
  }
}

TEST(ImapSession, AFolderNameOfAMebibyteIsRefused) {
  const std::string huge(1 << 20, 'a');
  const auto logged_in = Transcript().send_line("* OK ready").expect(kLogin).send_line("m1 OK in");
  const Transcript transcripts[] = {
      Transcript(logged_in).expect("m2 LIST \"\" *").send("* LIST () \"/\" {1048576}\r\n").send(huge).hang(),
      Transcript(logged_in).expect("m2 LIST \"\" *").send("* LIST () \"/\" \"" + huge + "\"\r\n").hang(),
  };
  for (const Transcript& transcript : transcripts) {
    FakeServer server({transcript}, server_tls(), FakeTls::implicit);
    asio::io_context io;
    auto result = run_task(io, list_after_login(settings(server, ConnectionSecurity::tls)));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().code, code::protocol) << result->error().message;
    finish(io);
    ASSERT_TRUE(server.wait_until_closed(kDone)) << server.verdict();
  }
}

TEST(ImapSession, KeepsWhatTheCommandAsksForAndFoldsCounters) {
  FakeServer server({Transcript()
                         .send_line("* OK ready")
                         .expect(kLogin)
                         .send_line("m1 OK in")
                         .expect("m2 NOOP")
                         .send("* 3 EXISTS\r\n* 1 RECENT\r\n* 2 EXPUNGE\r\n* CAPABILITY IMAP4rev1\r\n"
                               "* OK still here\r\n* 4 EXISTS\r\nm2 OK done\r\n")
                         .expect_close()},
                    server_tls(), FakeTls::implicit);
  asio::io_context io;
  auto answer = run_task(io, [](ImapSettings s) -> Task<LayerResult<ServerReply>> {
    auto session = co_await imap_connect(std::move(s), "pw", client_tls(), limits());
    if (!session) co_return ImapFailure::of(FailureKind::closed);
    Command noop = Noop{};
    Retention retention = keep_kinds<CapabilityData>();
    auto answer = co_await run_with_limit(*session, 5s, std::move(noop), std::move(retention));
    co_return answer;
  }(settings(server, ConnectionSecurity::tls)));
  ASSERT_TRUE(answer.has_value());
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ((*answer)->untagged, std::vector<Response>{CapabilityData{{"IMAP4rev1"}}});
  EXPECT_EQ((*answer)->counters, (MailboxCounters{4, 1, 1}));
  EXPECT_EQ((*answer)->dropped, 1u);
  finish(io);
  ASSERT_TRUE(server.wait_until_closed(kDone)) << server.verdict();
  EXPECT_EQ(server.verdict(), "");
}

}  // namespace
}  // namespace mervok::imap
