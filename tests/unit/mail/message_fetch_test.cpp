// The fetch operations and the folder scan against scripted servers: what the client writes,
// and what it keeps of what the server answers.

#include <gtest/gtest.h>

#include "engine/imap/folder_scan.hpp"
#include "engine/imap/message_fetch.hpp"
#include "fake_account.hpp"

namespace mervok::mail {
namespace {

using namespace test_support;

class FetchOps : public FakeAccountTest {
 protected:
  template <class T>
  std::optional<Result<T>> run_op(imap::SessionContext ctx, imap::SessionOperation<T> op) {
    return imap::run_task(io_, imap::with_session<T>(ctx, kAccount, std::move(op)));
  }
};

TEST_F(FetchOps, AMessageOverFortyMegabytesIsRefusedBeforeItsBodyIsAskedFor) {
  Transcript t = logged_in();
  examine(t, "INBOX", 3, 7);
  t.expect("{tag} UID FETCH 5 (UID RFC822.SIZE)")
      .send_line("* 2 FETCH (UID 5 RFC822.SIZE 41943041)")
      .send_line("{tag} OK")
      .expect_close();
  auto server = serve({t});
  imap::SessionOperation<imap::RawMessage> op = [](imap::ImapSession& s) {
    return imap::fetch_message_op(s, "INBOX", 5);
  };
  auto result = run_op(sessions(), op);
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().code, "too_large");
  EXPECT_EQ(result->error().message, "Ce message est trop volumineux pour être affiché.");
  expect_done(server);
}

TEST_F(FetchOps, AMessageOfExactlyFortyMegabytesIsFetchedWithoutSettingSeen) {
  Transcript t = logged_in();
  examine(t, "INBOX", 3, 7);
  t.expect("{tag} UID FETCH 5 (UID RFC822.SIZE)")
      .send_line("* 2 FETCH (UID 5 RFC822.SIZE 41943040)")
      .send_line("{tag} OK")
      .expect("{tag} UID FETCH 5 (UID FLAGS BODY.PEEK[])")
      .send("* 2 FETCH (UID 5 FLAGS (\\Flagged) BODY[] {4}\r\nbody)\r\n")
      .send_line("{tag} OK")
      .expect_close();
  auto server = serve({t});
  imap::SessionOperation<imap::RawMessage> op = [](imap::ImapSession& s) {
    return imap::fetch_message_op(s, "INBOX", 5);
  };
  auto result = run_op(sessions(), op);
  ASSERT_TRUE(result && *result);
  EXPECT_EQ((*result)->bytes, "body");
  EXPECT_FALSE((*result)->seen);
  EXPECT_TRUE((*result)->flagged);
  expect_done(server);
}

TEST_F(FetchOps, AHeaderAnswerKeepsOnlyTheItemsItAskedFor) {
  Transcript t = logged_in();
  examine(t, "INBOX", 200, 7);
  t.expect("{tag} UID FETCH 10,11 (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])")
      .send(header_line(1, 10))
      .send_line("* 5 FETCH (UID 123 FLAGS (\\Seen))")  // another client's change, unasked
      .send(header_line(9, 99))                         // a UID nobody asked for
      .send_line("* 6 FETCH (FLAGS (\\Seen))")
      .send(header_line(2, 11))
      .send_line("{tag} OK")
      .expect_close();
  auto server = serve({t});
  imap::SessionOperation<imap::HeaderFetch> op = [](imap::ImapSession& s) {
    return imap::fetch_headers_op(s, "INBOX", {10, 11}, 7);
  };
  auto result = run_op(sessions(), op);
  ASSERT_TRUE(result && *result);
  const auto* items = std::get_if<std::vector<imap::FetchData>>(&**result);
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->size(), 2U);
  EXPECT_EQ(items->at(0).uid, 10U);
  EXPECT_EQ(items->at(1).uid, 11U);
  expect_done(server);
}

TEST_F(FetchOps, AFolderWithoutItsExpectedUidValiditySendsNoFetch) {
  Transcript t = logged_in();
  t.expect("{tag} EXAMINE \"INBOX\"").send_line("* 4 EXISTS").send_line("{tag} OK done");
  noop(t);
  examine(t, "INBOX", 4, 8);
  t.expect_close();
  auto server = serve({t});
  for (int call = 0; call < 2; ++call) {
    imap::SessionOperation<imap::HeaderFetch> op = [](imap::ImapSession& s) {
      return imap::fetch_headers_op(s, "INBOX", {1}, 7);
    };
    auto result = run_op(sessions(), op);
    ASSERT_TRUE(result && *result) << call;
    EXPECT_TRUE(std::holds_alternative<imap::ValidityChanged>(**result)) << call;
  }
  expect_done(server);
}

TEST_F(FetchOps, TheScanReadsEveryFlagUpToFiveThousandMessagesAndSearchesBeyond) {
  Transcript t = logged_in();
  examine(t, "Big", 5000, 3);
  t.expect("{tag} FETCH 1:* (UID FLAGS)")
      .send_line("* 1 FETCH (UID 4 FLAGS (\\Seen $important \\SEEN))")
      .send_line("* 2 FETCH (UID 9 FLAGS (\\Deleted))")
      .send_line("{tag} OK");
  noop(t);
  examine(t, "Big", 5001, 3);
  t.expect("{tag} UID SEARCH UNDELETED")
      .send_line("* SEARCH 9 4 12")
      .send_line("{tag} OK")
      .expect("{tag} FETCH 3002:* (UID FLAGS)")
      .send_line("* 3002 FETCH (UID 12 FLAGS (Work))")
      .send_line("{tag} OK")
      .expect("{tag} UID SEARCH UNSEEN")
      .send_line("* SEARCH 12")
      .send_line("{tag} OK")
      .expect("{tag} UID SEARCH SINCE 5-Apr-2024")
      .send_line("* SEARCH 12")
      .send_line("{tag} OK")
      .expect_close();
  auto server = serve({t});

  imap::SessionOperation<imap::FolderScan> small = [](imap::ImapSession& s) {
    return imap::refresh_folder_op(s, "Big", std::nullopt);
  };
  auto first = run_op(sessions(), small);
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->uids, std::vector<std::uint32_t>{4});
  ASSERT_EQ((*first)->flags.size(), 1U);
  EXPECT_EQ((*first)->flags[0], (imap::FlagRecord{4, true, false, true, {}}));
  EXPECT_FALSE((*first)->unseen);

  imap::SessionOperation<imap::FolderScan> large = [](imap::ImapSession& s) {
    return imap::refresh_folder_op(
        s, "Big", std::chrono::year_month_day{std::chrono::year(2024), std::chrono::April, std::chrono::day(5)});
  };
  auto second = run_op(sessions(), large);
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->uids, (std::vector<std::uint32_t>{4, 9, 12}));
  EXPECT_EQ((*second)->unseen, std::vector<std::uint32_t>{12});
  EXPECT_EQ((*second)->since, std::vector<std::uint32_t>{12});
  ASSERT_EQ((*second)->flags.size(), 1U);
  EXPECT_EQ((*second)->flags[0].keywords, std::vector<std::string>{"Work"});
  expect_done(server);
}

TEST_F(FetchOps, BatchesOfAFolderKeptOpenSkipTheirExamineUntilAnotherFolderIsSelected) {
  Transcript t = logged_in();
  examine(t, "INBOX", 3, 7);
  t.expect("{tag} UID FETCH 3 (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])")
      .send(header_line(3, 3))
      .send_line("{tag} OK");
  noop(t);
  header_batch(t, {2});
  noop(t);
  header_batch(t, {1});
  noop(t);
  t.expect("{tag} SELECT \"Other\"").send_line("* OK [UIDVALIDITY 1] ok").send_line("{tag} OK [READ-WRITE] done");
  noop(t);
  examine(t, "INBOX", 3, 7);
  header_batch(t, {3});
  t.expect_close();
  auto server = serve({t});
  for (std::uint32_t uid : {3U, 2U, 1U}) {
    imap::SessionOperation<imap::HeaderFetch> op = [uid](imap::ImapSession& s) {
      return imap::fetch_headers_op(s, "INBOX", {uid}, 7);
    };
    auto result = run_op(sessions(), op);
    ASSERT_TRUE(result && *result) << uid;
  }
  imap::SessionOperation<int> select_other = [](imap::ImapSession& s) -> imap::Task<Result<int>> {
    imap::Command select = imap::MailboxCommand{imap::MailboxVerb::select, "Other"};
    auto answer = co_await s.run(std::move(select));
    if (!answer) co_return imap::map_imap_error(answer.error());
    co_return 0;
  };
  ASSERT_TRUE(run_op(sessions(), select_other));
  imap::SessionOperation<imap::HeaderFetch> again = [](imap::ImapSession& s) {
    return imap::fetch_headers_op(s, "INBOX", {3}, 7);
  };
  auto result = run_op(sessions(), again);
  ASSERT_TRUE(result && *result);
  expect_done(server);
}

}  // namespace
}  // namespace mervok::mail
