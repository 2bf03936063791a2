// Opening a folder for writing against scripted servers (what is sent, what the answer means),
// and the two pure rules beside it: which flags a folder keeps, and how a refusal reads.
#include "engine/imap/folder_select.hpp"
#include <functional>

#include <gtest/gtest.h>

#include "engine/imap/connect.hpp"
#include "fake/fake_server.hpp"
#include "test_helpers.hpp"

namespace mervok::imap {
namespace {

using namespace std::chrono_literals;
using test::FakeServer;
using test::FakeTls;
using test::Transcript;

// The opening that every scripted session shares. It uses up the tag m1, which is why each SELECT
// below is m2. The name and password must match those given in select_on and login_and_select.
Transcript logged_in() {
  return Transcript().send_line("* OK ready").expect("m1 LOGIN \"marie\" \"pw\"").send_line("m1 OK in");
}

// The parameters are taken by value because a coroutine can still be running when the caller's
// arguments are gone; references could dangle.
Task<Result<FolderSelection>> login_and_select(ImapSettings settings, std::string folder) {
  ConnectLimits limits;
  // No transcript here waits for a timeout, so the limits only have to be wide enough for a slow
  // machine.
  limits.connect_step = 5s;
  limits.login = 5s;
  auto session = co_await imap_connect(std::move(settings), "pw", client_tls(), limits);
  if (!session) co_return session.error();
  // The session stays in the coroutine's frame while select_folder uses it and is destroyed when
  // the coroutine ends. That closes the connection, as expect_close() demands.
  co_return co_await select_folder(*session, std::move(folder));
}

// Runs one whole session, login included, and checks the peer's side itself, so callers only look
// at the selection or the error.
Result<FolderSelection> select_on(const Transcript& transcript, std::string folder) {
  FakeServer server({transcript}, server_tls(), FakeTls::implicit);
  asio::io_context io;
  auto result =
      run_task(io, login_and_select(ImapSettings{server.host(), server.port(), ConnectionSecurity::tls, "marie"},
                                    std::move(folder)));
  EXPECT_TRUE(server.wait_until_closed(10s)) << server.verdict();
  EXPECT_EQ(server.verdict(), "");
  // No case expects the cancelled code, so a task that did not finish cannot pass for an expected
  // failure.
  if (!result) return error_new(code::cancelled, "the task did not finish");
  return std::move(*result);
}

using Flags = std::vector<std::string>;

TEST(SelectFolder, ReadsTheAnswerUpToItsOwnCompletion) {
  struct Case {
    const char* name;
    std::string folder;
    std::string sent;  // the SELECT line expected
    std::string answer;
    FolderSelection expected;
  };
  // An untagged READ-ONLY sticks even when the completion says READ-WRITE. "PERMANENTFLAGS ()"
  // gives an empty list, which differs from no value, where the server did not name its flags. In
  // the last row the completion tagged x7 belongs to another command: it neither ends the wait nor
  // makes the folder read-only, and the final list with only \Seen replaces the earlier one.
  const Case cases[] = {
      {"quote and backslash escaped once each, tab sent", "a\"b\\c\td", "m2 SELECT \"a\\\"b\\\\c\td\"",
       "* OK [PERMANENTFLAGS (\\Seen \\*)] ok\r\nm2 OK [READ-WRITE] done\r\n",
       FolderSelection{false, Flags{"\\Seen", "\\*"}}},
      {"untagged READ-ONLY is not cleared by a tagged READ-WRITE", "INBOX", "m2 SELECT \"INBOX\"",
       "* OK [READ-ONLY] no rights\r\nm2 OK [READ-WRITE] done\r\n", FolderSelection{true, std::nullopt}},
      {"READ-ONLY on the tagged completion", "shared/bob/Lu", "m2 SELECT \"shared/bob/Lu\"",
       "* OK [PERMANENTFLAGS ()] none\r\nm2 OK [READ-ONLY] done\r\n", FolderSelection{true, Flags{}}},
      {"the last PERMANENTFLAGS wins, other data ignored, a left-over completion skipped", "INBOX",
       "m2 SELECT \"INBOX\"",
       "* FLAGS (\\Seen \\Flagged)\r\n* 3 EXISTS\r\n* OK [PERMANENTFLAGS (\\Seen \\Flagged \\*)] a\r\n"
       "* OK [UIDVALIDITY 9] v\r\nx7 OK [READ-ONLY] an older command\r\n* NO [PERMANENTFLAGS ()] odd\r\n"
       "* OK [PERMANENTFLAGS (\\Seen)] b\r\nm2 OK done\r\n",
       FolderSelection{false, Flags{"\\Seen"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transcript t = logged_in();
    // The whole answer goes out in a single send(), so several lines may arrive together and the
    // client must still take them one at a time up to m2.
    t.expect(c.sent).send(c.answer).expect_close();
    auto selected = select_on(t, c.folder);
    ASSERT_TRUE(selected) << selected.error().message;
    EXPECT_EQ(*selected, c.expected);
  }
}

TEST(SelectFolder, RefusalsAndFailures) {
  struct Case {
    const char* name;
    std::string folder;
    // Adds what the peer does after the login, so a row can expect a SELECT or none at all.
    std::function<void(Transcript&)> after_login;
    EngineError expected;
  };
  const EngineError refused = error_new(code::server_refused, "Le serveur a refusé d’ouvrir ce dossier.");
  // The peer expects the connection to close right after the login, so a SELECT sent with a
  // forbidden name would show in the verdict.
  const auto nothing = [](Transcript& t) { t.expect_close(); };
  // CR, LF and NUL cannot stand in a quoted string, so the name is refused before anything is
  // written. The NUL name is built with an explicit length, as a plain literal would stop at "a".
  // The text of a NO is quoted without its bracketed code, and a text of only spaces and controls
  // leaves the bare sentence. A lost connection is a network error, not a refusal.
  const Case cases[] = {
      {"line feed: nothing sent", "a\nb", nothing, invalid_folder_name_error()},
      {"carriage return: nothing sent", "a\rb", nothing, invalid_folder_name_error()},
      {"NUL: nothing sent", std::string("a\0b", 3), nothing, invalid_folder_name_error()},
      {"NO with a text", "Absent",
       [](Transcript& t) {
         t.expect("m2 SELECT \"Absent\"").send_line("m2 NO [NONEXISTENT] Mailbox doesn't exist: Absent").expect_close();
       },
       error_new(code::server_refused,
                 "Le serveur a refusé d’ouvrir ce dossier. (serveur : Mailbox doesn't exist: Absent)")},
      {"BAD with only spaces and controls", "X",
       [](Transcript& t) { t.expect("m2 SELECT \"X\"").send("m2 BAD  \x01\t \r\n").expect_close(); }, refused},
      {"connection ends before the completion", "INBOX",
       [](Transcript& t) { t.expect("m2 SELECT \"INBOX\"").send_line("* 1 EXISTS").close(); }, network_error()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Transcript t = logged_in();
    c.after_login(t);
    auto selected = select_on(t, c.folder);
    ASSERT_FALSE(selected);
    EXPECT_EQ(selected.error(), c.expected);
  }
}

TEST(FlagStorable, FollowsThePermanentFlags) {
  struct Case {
    std::optional<Flags> permanent;
    const char* flag;
    bool storable;
  };
  // No list means the server set no limit, so any flag may be stored; an empty list means none.
  // "\\*" admits flags that are not listed, but a bare "*" does not. Names match without regard to
  // case and are not trimmed, so "$Important " with its trailing space does not match.
  const Case cases[] = {
      {std::nullopt, "\\Flagged", true},
      {std::nullopt, "Projet-X", true},
      {Flags{}, "\\Seen", false},
      {Flags{"\\Seen"}, "\\Seen", true},
      {Flags{"\\Seen"}, "\\Flagged", false},
      {Flags{"\\Seen", "\\*"}, "Projet-X", true},
      {Flags{"\\Seen", "\\*"}, "\\Flagged", true},
      {Flags{"$important"}, "$Important", true},
      {Flags{"$Important "}, "$Important", false},
      {Flags{"\\Seen", "\\Deleted"}, "$Important", false},
      {Flags{"*"}, "Projet-X", false},
  };
  for (const Case& c : cases) {
    // Read-only is false in each row, so the result depends on the flag list alone.
    EXPECT_EQ(flag_storable(FolderSelection{false, c.permanent}, c.flag), c.storable) << c.flag;
  }
}

TEST(MapServerRefusal, QuotesTheServerOnlyForNoAndBad) {
  auto answered = [](FailureKind kind, std::string text) {
    ImapFailure failure = ImapFailure::of(kind);
    failure.text = std::move(text);
    return failure;
  };
  // Brackets that are part of the text itself stay in the message; the text is not parsed again
  // for a code.
  EXPECT_EQ(map_server_refusal(answered(FailureKind::no, "[NOPERM] Permission denied")),
            error_new(code::server_refused, "Le serveur a refusé l’opération. (serveur : [NOPERM] Permission denied)"));
  // Of 300 characters the first 200 are quoted, and the line break at the end is gone.
  EXPECT_EQ(
      map_server_refusal(answered(FailureKind::bad, std::string(300, 'x') + "\r\n")),
      error_new(code::server_refused, "Le serveur a refusé l’opération. (serveur : " + std::string(200, 'x') + ")"));
  // A blank text adds no empty parentheses.
  EXPECT_EQ(map_server_refusal(answered(FailureKind::no, " ")),
            error_new(code::server_refused, "Le serveur a refusé l’opération."));
  // These kinds carry no answer from the server, so there is nothing to quote and each maps to its
  // own general error.
  EXPECT_EQ(map_server_refusal(ImapFailure::of(FailureKind::closed)), network_error());
  EXPECT_EQ(map_server_refusal(ImapFailure::of(FailureKind::timed_out)), timeout_error());
  EXPECT_EQ(map_server_refusal(ImapFailure::of(FailureKind::parse)), protocol_error());
}

}  // namespace
}  // namespace mervok::imap
