// The folder operations against scripted servers: exactly what they send, what they ignore,
// and where they stop.

#include <gtest/gtest.h>

#include "../mail/fake_account.hpp"
#include "engine/imap/folder_ops.hpp"

namespace mervok {
// Lets a failed comparison show the code and the message instead of raw bytes.
inline void PrintTo(const EngineError& error, std::ostream* out) { *out << error.code << ": " << error.message; }
}  // namespace mervok

namespace mervok::imap {
namespace {

using namespace mail::test_support;

class FolderOps : public FakeAccountTest {
 protected:
  // Runs one operation on the account's session and removes the outer layer, which says whether
  // the task finished. An unfinished task is recorded as a failure and turned into a cancelled
  // error, so callers can still read a Status without touching an empty value.
  Status run_once(SessionOperation<void> op) {
    auto result = run_task(io_, with_session_once<void>(sessions(), kAccount, std::move(op)));
    EXPECT_TRUE(result.has_value());
    return result ? *result : Status(EngineError{code::cancelled, "did not finish"});
  }
};

// The NO to SUBSCRIBE is swallowed because the folder exists by then. The second CREATE is refused
// itself: its ALREADYEXISTS code becomes the message about a name in use, and no SUBSCRIBE
// follows.
TEST_F(FolderOps, ARefusedSubscribeStillCreates) {
  Transcript t = logged_in();
  t.expect("{tag} CREATE \"Factures\"").send_line("{tag} OK created");
  t.expect("{tag} SUBSCRIBE \"Factures\"").send_line("{tag} NO subscriptions are off");
  noop(t);
  t.expect("{tag} CREATE \"Factures\"").send_line("{tag} NO [ALREADYEXISTS] Mailbox already exists");
  t.expect_close();
  auto server = serve({t});
  SessionOperation<void> create = [](ImapSession& s) { return create_folder_op(s, "Factures"); };
  EXPECT_TRUE(run_once(create).has_value());
  EXPECT_EQ(run_once(create).error(),
            (EngineError{code::server_refused, "Un dossier porte déjà ce nom à cet emplacement."}));
  expect_done(server);
}

TEST_F(FolderOps, ADeleteWhoseCountChangedSendsNothingMore) {
  Transcript t = logged_in();
  // The folder holds 3 messages while the first caller confirmed 2, so the exchange ends with this
  // EXAMINE. The second caller confirms 3: the folder is counted again, left for INBOX, then
  // deleted, and the refused UNSUBSCRIBE does not spoil the success.
  examine(t, "Clients", 3, 7);
  noop(t);
  examine(t, "Clients", 3, 7);
  t.expect("{tag} EXAMINE \"INBOX\"").send_line("{tag} OK [READ-ONLY] done");
  t.expect("{tag} DELETE \"Clients\"").send_line("{tag} OK deleted");
  t.expect("{tag} UNSUBSCRIBE \"Clients\"").send_line("{tag} NO not subscribed");
  // A folder that cannot be selected is not counted: its confirmed count means nothing.
  noop(t);
  t.expect("{tag} EXAMINE \"INBOX\"").send_line("{tag} OK [READ-ONLY] done");
  t.expect("{tag} DELETE \"Vide\"").send_line("{tag} NO [NOPERM] Permission denied");
  t.expect_close();
  auto server = serve({t});
  SessionOperation<void> stale = [](ImapSession& s) { return delete_folder_op(s, "Clients", 2, true); };
  EXPECT_EQ(run_once(stale).error(),
            (EngineError{code::folder_changed,
                         "Ce dossier contient maintenant 3 message(s), et non 2 : rien n’a été "
                         "supprimé. Vérifiez son contenu, puis recommencez."}));
  SessionOperation<void> confirmed = [](ImapSession& s) { return delete_folder_op(s, "Clients", 3, true); };
  EXPECT_TRUE(run_once(confirmed).has_value());
  // With false as the last argument the folder is not examined, so 99 is never compared. The
  // refused DELETE also ends the operation before any UNSUBSCRIBE, and NOPERM selects the message
  // about rights.
  SessionOperation<void> noselect = [](ImapSession& s) { return delete_folder_op(s, "Vide", 99, false); };
  EXPECT_EQ(run_once(noselect).error(),
            (EngineError{code::server_refused,
                         "Le serveur ne vous autorise pas à supprimer ce dossier : vos droits "
                         "sur ce compte ne le permettent pas."}));
  expect_done(server);
}

// A rename, then whether the session still counts a folder as open read-only.
Task<Status> rename_then_check(ImapSession& session) {
  auto renamed = co_await rename_folder_op(session, "Clients/Lyon", "Clients/Nantes");
  // INBOX was the last folder examined, yet the session must report none as open. A leftover is
  // returned as an error, which makes the caller's success check fail.
  if (session.examined()) co_return protocol_error();
  co_return renamed;
}

TEST_F(FolderOps, RenameLeavesTheFolderFirstAndAnEmptyExamineIsAProtocolFault) {
  Transcript t = logged_in();
  // The count opens Clients/Lyon and leaves the session in it, which gives the rename that follows
  // a folder to leave.
  examine(t, "Clients/Lyon", 1, 7);
  noop(t);
  t.expect("{tag} EXAMINE \"INBOX\"").send_line("{tag} OK [READ-ONLY] done");
  t.expect("{tag} RENAME \"Clients/Lyon\" \"Clients/Nantes\"").send_line("{tag} OK renamed");
  t.expect("{tag} UNSUBSCRIBE \"Clients/Lyon\"").send_line("{tag} OK");
  t.expect("{tag} SUBSCRIBE \"Clients/Nantes\"").send_line("{tag} OK");
  noop(t);
  // When INBOX cannot be examined the rename stops there: no RENAME of a to b is scripted, and the
  // caller gets a protocol error.
  t.expect("{tag} EXAMINE \"INBOX\"").send_line("{tag} NO [SERVERBUG] Internal error");
  t.expect_close();  // a protocol failure drops the session
  Transcript again = logged_in();
  // The reply gives a message count but no UIDVALIDITY. The count of 2 is thrown away and a
  // protocol error returned.
  again.expect("{tag} EXAMINE \"Nulle\"").send_line("* 2 EXISTS").send_line("{tag} OK done");
  again.expect_close();
  auto server = serve({t, again});
  SessionOperation<std::uint32_t> count = [](ImapSession& s) { return count_folder_messages(s, "Clients/Lyon"); };
  auto counted = run_task(io_, with_session_once<std::uint32_t>(sessions(), kAccount, count));
  ASSERT_TRUE(counted && *counted);
  EXPECT_EQ(**counted, 1U);
  SessionOperation<void> rename = rename_then_check;
  EXPECT_TRUE(run_once(rename).has_value());
  SessionOperation<void> refused_inbox = [](ImapSession& s) { return rename_folder_op(s, "a", "b"); };
  EXPECT_EQ(run_once(refused_inbox).error(), protocol_error());
  SessionOperation<std::uint32_t> no_validity = [](ImapSession& s) { return count_folder_messages(s, "Nulle"); };
  auto empty = run_task(io_, with_session_once<std::uint32_t>(sessions(), kAccount, no_validity));
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->error(), protocol_error());
  expect_done(server);
}

TEST_F(FolderOps, ANameWithALineBreakIsNeverSentAndASilentServerTimesOut) {
  Transcript t = logged_in();
  t.expect_close();
  Transcript again = logged_in();
  again.expect("{tag} CREATE \"Lent\"").hang();
  auto server = serve({t, again});
  // Sent as it stands, the name would end the CREATE line early and the server would read LOGOUT
  // as a line of its own. The script has nothing after login but the close, which proves the name
  // was stopped on this side.
  SessionOperation<void> broken = [](ImapSession& s) { return create_folder_op(s, "a\r\nLOGOUT"); };
  EXPECT_EQ(run_once(broken).error(), protocol_error());
  SessionOperation<void> slow = [](ImapSession& s) {
    // The server never answers this CREATE, so the 200 ms limit is what ends the wait and keeps
    // the test short.
    return create_folder_op(s, "Lent", FolderOpOptions{std::chrono::milliseconds(200)});
  };
  EXPECT_EQ(run_once(slow).error(), timeout_error());
  // The hanging transcript has no scripted close, so the server's end is awaited here, for ten
  // seconds at most, before its verdict is read.
  ASSERT_TRUE(server->wait_until_done(10s)) << server->verdict();
  EXPECT_EQ(server->verdict(), "");
}

}  // namespace
}  // namespace mervok::imap
