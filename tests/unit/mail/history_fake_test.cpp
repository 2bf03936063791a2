// The history fetch against scripted servers: batches in order with one EXAMINE for the whole
// run, a folder recreated between two batches, a batch that fails after two good ones, and one
// that fails while the summaries before it are still held back from a large cache.

#include <fstream>

#include <gtest/gtest.h>

#include "engine/mail/cache_file.hpp"
#include "engine/mail/history.hpp"
#include "fake_account.hpp"

namespace mervok::mail {
namespace {

using namespace test_support;

class HistoryFake : public FakeAccountTest {
 protected:
  std::optional<Result<HistoryResult>> history(std::string job = "job-1") {
    HistoryProgressSink sink = [this](const boost::json::value& message) {
      done_.push_back(message.at("done").to_number<std::uint32_t>());
    };
    return imap::run_task(io_, mail_history(mail(), kAccount, "INBOX", std::nullopt, std::move(job), std::move(sink)));
  }

  std::vector<std::uint32_t> done_;
};

TEST_F(HistoryFake, ThreeBatchesFollowOneExamine) {
  Transcript t = logged_in();
  small_scan(t, "INBOX", 450, 7);
  for (auto [from, to] : {std::pair{450U, 251U}, std::pair{250U, 51U}, std::pair{50U, 1U}}) {
    noop(t);
    header_batch(t, descending(from, to));
  }
  t.expect_close();
  auto server = serve({t});
  auto result = history();
  ASSERT_TRUE(result && *result) << (result && !*result ? result->error().message : "");
  EXPECT_EQ(done_, (std::vector<std::uint32_t>{0, 200, 400, 450}));
  EXPECT_EQ((*result)->fetched, 450U);
  EXPECT_EQ((*result)->remaining, 0U);
  EXPECT_FALSE((*result)->cancelled);
  EXPECT_EQ((*result)->known, 450U);
  expect_done(server);
  const FolderCache on_disk = folder_cache_load(mail_cache_path(cache_.dir(), kAccount, "INBOX"));
  EXPECT_EQ(on_disk.messages.size(), 450U);
  EXPECT_EQ(on_disk.messages.front().subject(), "message 1");
}

TEST_F(HistoryFake, AFolderRecreatedBetweenTwoBatchesStopsTheFetch) {
  Transcript t = logged_in();
  small_scan(t, "INBOX", 450, 7);
  noop(t);
  header_batch(t, descending(450, 251));
  // Another client deleted and recreated the folder: the server says so on our session.
  t.expect("{tag} NOOP").send_line("* OK [UIDVALIDITY 8] folder recreated").send_line("{tag} OK");
  examine(t, "INBOX", 2, 8);
  t.expect_close();
  auto server = serve({t});
  auto result = history();
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(done_, (std::vector<std::uint32_t>{0, 200}));
  EXPECT_EQ((*result)->fetched, 200U);
  EXPECT_EQ((*result)->remaining, 250U);
  EXPECT_FALSE((*result)->cancelled);
  expect_done(server);
}

TEST_F(HistoryFake, ABatchErrorAfterTwoGoodOnesLeavesTheirSummariesInTheFile) {
  Transcript first = logged_in();
  small_scan(first, "INBOX", 450, 7);
  noop(first);
  header_batch(first, descending(450, 251));
  noop(first);
  header_batch(first, descending(250, 51));
  noop(first);
  const std::string third =
      "{tag} UID FETCH " + uid_list(descending(50, 1)) + " (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])";
  first.expect(third).send_line("{tag} NO [SERVERBUG] internal error").expect_close();
  // The reused session failed: the session rule tries once more on a fresh one.
  Transcript second = logged_in();
  examine(second, "INBOX", 450, 7);
  second.expect(third).send_line("{tag} NO [SERVERBUG] internal error").expect_close();
  auto server = serve({first, second});
  auto result = history();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().code, "protocol");
  EXPECT_EQ(done_, (std::vector<std::uint32_t>{0, 200, 400}));
  const FolderCache on_disk = folder_cache_load(mail_cache_path(cache_.dir(), kAccount, "INBOX"));
  EXPECT_EQ(on_disk.messages.size(), 400U);
  EXPECT_EQ(on_disk.present, 450U);
  // The job's flag went with the job.
  EXPECT_FALSE(cache_.history_flag("job-1")->load());
  expect_done(server);
}

TEST_F(HistoryFake, SummariesHeldBackBesideALargeCacheAreCountedAndKeptWhenABatchFails) {
  // A thousand summaries cached already: one new batch is not worth moving them all for.
  FolderCache cached;
  cached.uid_validity = 7;
  cached.present = 1400;
  for (std::uint32_t uid = 401; uid <= 1400; ++uid) {
    MessageSummary s;
    s.uid = uid;
    s.subject = "cached";
    s.thread_headers = true;
    cached.messages.emplace_back(s);
  }
  const auto path = mail_cache_path(cache_.dir(), kAccount, "INBOX");
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << folder_cache_write(cached);

  Transcript first = logged_in();
  small_scan(first, "INBOX", 1400, 7);
  noop(first);
  header_batch(first, descending(400, 201));
  noop(first);
  const std::string failing =
      "{tag} UID FETCH " + uid_list(descending(200, 1)) + " (UID FLAGS INTERNALDATE RFC822.SIZE BODY.PEEK[HEADER])";
  first.expect(failing).send_line("{tag} NO [SERVERBUG] internal error").expect_close();
  Transcript second = logged_in();
  examine(second, "INBOX", 1400, 7);
  second.expect(failing).send_line("{tag} NO [SERVERBUG] internal error").expect_close();
  auto server = serve({first, second});
  std::vector<std::uint32_t> known;
  HistoryProgressSink sink = [&known](const boost::json::value& message) {
    known.push_back(message.at("known").to_number<std::uint32_t>());
  };
  auto result = imap::run_task(io_, mail_history(mail(), kAccount, "INBOX", std::nullopt, "job-1", std::move(sink)));
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(known, (std::vector<std::uint32_t>{1000, 1200}));
  const FolderCache on_disk = folder_cache_load(path);
  ASSERT_EQ(on_disk.messages.size(), 1200U);
  EXPECT_EQ(on_disk.messages[0].uid, 201U);
  EXPECT_EQ(on_disk.messages[199].subject(), "message 400");
  EXPECT_EQ(on_disk.messages[200].subject(), "cached");
  expect_done(server);
}

TEST_F(HistoryFake, ADayThatDoesNotExistIsRefusedBeforeAnythingElse) {
  auto server = serve({});  // no connection may come
  for (const char* since : {"2024-13-01", "2023-02-29", "", "2024-1-05", "05/01/2024"}) {
    asio::io_context io;
    auto result = imap::run_task(io, mail_history(mail(), kAccount, "INBOX", std::string(since), "job", nullptr));
    ASSERT_TRUE(result) << since;
    ASSERT_FALSE(*result) << since;
    EXPECT_EQ(result->error(), (EngineError{code::invalid_configuration, "Date invalide."})) << since;
  }
  EXPECT_TRUE(history_date_parse("2024-02-29"));
  EXPECT_EQ(server->verdict(), "");
}

}  // namespace
}  // namespace mervok::mail
