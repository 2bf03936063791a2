// The pure steps of a folder's synchronisation: summaries from FETCH items, the merge of a
// scan, the merge of a batch, and the list answer.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/mail/folder_sync.hpp"
#include "engine/mail/summary_builder.hpp"
#include "util/json_write.hpp"

namespace mervok::mail {
namespace {

MessageSummary summary(std::uint32_t uid, std::string date = "", bool thread_headers = true) {
  MessageSummary s;
  s.uid = uid;
  s.date = std::move(date);
  s.thread_headers = thread_headers;
  return s;
}

imap::FetchData header_item(std::uint32_t uid, std::vector<std::string> flags, std::string header) {
  imap::FetchData item;
  item.sequence = uid;
  item.uid = uid;
  item.flags = std::move(flags);
  item.internal_date = "17-Jul-1996 02:44:25 +0000";
  item.rfc822_size = 1234;
  item.bodies.push_back(imap::BodySection{"HEADER", std::nullopt, std::move(header)});
  return item;
}

TEST(SummaryFromFetchItem, BuildsEveryField) {
  auto s = summary_from_fetch_item(
      header_item(7, {"\\Seen", "\\Answered", "$important", "Work", "\\SEEN", "$Junk"},
                  "Subject: =?UTF-8?Q?caf=C3=A9?=\r\nFrom: \"  \" <a@example.org>\r\nTo: G: b@example.org;\r\n"
                  "Date: Wed, 01 May 2024 09:30:00 +0000\r\nContent-Type: multipart/mixed; boundary=b\r\n"
                  "Message-ID: <m@x>\r\n\r\n"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->uid, 7U);
  EXPECT_EQ(s->size, 1234U);
  EXPECT_TRUE(s->seen);
  EXPECT_TRUE(s->answered);
  EXPECT_FALSE(s->flagged);
  EXPECT_TRUE(s->important);
  EXPECT_EQ(s->keywords, (std::vector<std::string>{"Work"}));  // "\SEEN" is not a user keyword either
  EXPECT_EQ(s->subject, "café");
  EXPECT_EQ(s->from_name, "a@example.org");
  EXPECT_EQ(s->to, (std::vector<std::string>{"b@example.org"}));
  EXPECT_EQ(s->date, "2024-05-01T09:30:00Z");
  EXPECT_EQ(s->internal_date, "1996-07-17T02:44:25+00:00");
  EXPECT_TRUE(s->has_attachments);
  EXPECT_EQ(s->message_id, "m@x");
  EXPECT_TRUE(s->thread_headers);

  auto undated = summary_from_fetch_item(header_item(8, {}, "Subject: x\r\n\r\n"));
  ASSERT_TRUE(undated);
  EXPECT_EQ(undated->date, "1996-07-17T02:44:25+00:00");
  EXPECT_FALSE(summary_from_fetch_item(header_item(9, {"\\Deleted"}, "")));
  imap::FetchData no_uid = header_item(1, {}, "");
  no_uid.uid.reset();
  EXPECT_FALSE(summary_from_fetch_item(no_uid));
}

imap::FolderScan scan_of(std::uint32_t validity, std::vector<std::uint32_t> uids) {
  imap::FolderScan scan;
  scan.uid_validity = validity;
  scan.exists = static_cast<std::uint32_t>(uids.size());
  scan.uids = std::move(uids);
  return scan;
}

TEST(RefreshMerge, FollowsTheServer) {
  FolderCache cache;
  cache.uid_validity = 5;
  cache.messages = {summary(1), summary(2), summary(3, "", false), summary(4)};
  cache.messages[0].answered = false;
  cache.messages[3].set_keywords({"Old"});
  imap::FolderScan scan = scan_of(5, {1, 3, 4, 6, 7});
  scan.flags = {imap::FlagRecord{1, true, true, true, {"Work"}}, imap::FlagRecord{4, false, false, false, {}}};
  // Newest 3: 7, 6, 4 — 4 is cached with thread headers.
  EXPECT_EQ(refresh_merge(cache, scan, NewestUids{3}), (std::vector<std::uint32_t>{7, 6}));
  EXPECT_EQ(cache.present, 5U);
  ASSERT_EQ(cache.messages.size(), 3U);  // 2 went away
  EXPECT_TRUE(cache.messages[0].seen && cache.messages[0].flagged && cache.messages[0].important);
  EXPECT_EQ(cache.messages[0].keywords(), (std::vector<std::string>{"Work"}));
  EXPECT_FALSE(cache.messages[0].answered);
  EXPECT_TRUE(cache.messages[2].keywords().empty());
  // All: every UID without thread headers, highest first (3 was read from an older file).
  EXPECT_EQ(refresh_merge(cache, scan, AllUids{}), (std::vector<std::uint32_t>{7, 6, 3}));
  scan.since = std::vector<std::uint32_t>{3, 7};
  EXPECT_EQ(refresh_merge(cache, scan, UidsSince{}), (std::vector<std::uint32_t>{7, 3}));
}

TEST(RefreshMerge, UnseenOfALargeFolderAndANewUidValidity) {
  FolderCache cache;
  cache.uid_validity = 5;
  cache.messages = {summary(1), summary(2)};
  cache.messages[0].flagged = true;
  imap::FolderScan scan = scan_of(5, {1, 2});
  scan.unseen = std::vector<std::uint32_t>{2};
  refresh_merge(cache, scan, NewestUids{1});
  EXPECT_TRUE(cache.messages[0].seen);
  EXPECT_TRUE(cache.messages[0].flagged);  // only seen comes from the UNSEEN search
  EXPECT_FALSE(cache.messages[1].seen);

  EXPECT_EQ(refresh_merge(cache, scan_of(6, {1, 2}), NewestUids{5}), (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(cache.uid_validity, 6U);
  EXPECT_TRUE(cache.messages.empty());
  EXPECT_EQ(refresh_merge(cache, scan_of(6, {}), AllUids{}), std::vector<std::uint32_t>{});
  EXPECT_EQ(cache.present, 0U);
}

TEST(RefreshMerge, TellsWhetherTheScanChangedAnything) {
  FolderCache cache;
  imap::FolderScan scan = scan_of(5, {1, 2});
  scan.flags = {imap::FlagRecord{1, true, false, false, {}}, imap::FlagRecord{2, false, false, false, {}}};
  bool changed = false;
  refresh_merge(cache, scan, AllUids{}, &changed);
  EXPECT_TRUE(changed);  // first UIDVALIDITY
  cache.messages = {summary(1), summary(2)};
  cache.messages[0].seen = true;
  refresh_merge(cache, scan, AllUids{}, &changed);
  EXPECT_FALSE(changed);
  scan.flags[1].keywords = {"Work"};
  refresh_merge(cache, scan, AllUids{}, &changed);
  EXPECT_TRUE(changed);
  refresh_merge(cache, scan_of(5, {1}), AllUids{}, &changed);
  EXPECT_TRUE(changed);  // message 2 went away
}

TEST(BatchMerge, InsertsInUidOrderAndReplaces) {
  FolderCache cache;
  cache.uid_validity = 5;
  cache.messages = {summary(10), summary(20, "", false)};
  // Of two items for one UID (new or cached), the later in the server's order counts.
  std::vector<CachedSummary> batch = {summary(30), summary(20, "old"), summary(15, "first"),
                                      summary(5),  summary(20, "new"), summary(15, "last"),
                                      summary(1)};
  EXPECT_EQ(batch_merge(cache, 5, batch), BatchOutcome::merged);
  std::vector<std::uint32_t> uids;
  for (const auto& s : cache.messages) uids.push_back(s.uid);
  EXPECT_EQ(uids, (std::vector<std::uint32_t>{1, 5, 10, 15, 20, 30}));
  EXPECT_EQ(cache.messages[3].date(), "last");
  EXPECT_EQ(cache.messages[4].date(), "new");
}

TEST(BatchMerge, StopsWhenTheCacheHoldsAnotherUidValidity) {
  FolderCache cache;
  cache.uid_validity = 6;  // a refresh in between saw the folder recreated
  cache.messages = {summary(1)};
  EXPECT_EQ(batch_merge(cache, 5, {summary(2)}), BatchOutcome::stop);
  EXPECT_EQ(cache.messages.size(), 1U);
  cache.uid_validity.reset();
  EXPECT_EQ(batch_merge(cache, 5, {summary(2)}), BatchOutcome::stop);
}

TEST(FolderMessagesBuild, SortsByDateTextNewestFirst) {
  FolderCacheEntry entry;
  entry.cache.uid_validity = 3;
  entry.cache.present = 5;
  entry.cache.messages = {summary(1, "2024-05-01T09:30:00Z"), summary(2, ""), summary(3, "2024-05-01T10:00:00+02:00"),
                          summary(4, "2024-05-01T09:30:00Z", false)};
  entry.cache.messages[0].edit([](MessageSummary& s) { s.internal_date = "2024-05-01T09:30:00+00:00"; });
  const std::string text = folder_messages_build(entry);
  EXPECT_EQ(text.rfind("{\"uidValidity\":3,\"total\":5,\"messages\":[", 0), 0U) << text;
  EXPECT_NE(text.find("\"known\":4,\"complete\":false}"), std::string::npos);
  EXPECT_EQ(text.find("internalDate"), std::string::npos);
  std::vector<std::size_t> at;
  for (const char* uid : {"\"uid\":3,", "\"uid\":1,", "\"uid\":4,", "\"uid\":2,"}) at.push_back(text.find(uid));
  EXPECT_TRUE(std::is_sorted(at.begin(), at.end())) << text;
  EXPECT_NE(text.find("\"references\":[],\"threadHeaders\":true}"), std::string::npos);
}

}  // namespace
}  // namespace mervok::mail
