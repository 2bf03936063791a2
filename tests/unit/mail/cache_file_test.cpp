// The cache file: the exact bytes written, parse(write(x)) == x, and the reader's strictness,
// also when the text arrives in pieces split at every position.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/mail/cache_file.hpp"

namespace mervok::mail {
namespace {

MessageSummary full_summary() {
  MessageSummary s;
  s.uid = 42;
  s.subject = "Réunion \"jeudi\"";
  s.from_name = "Renée";
  s.from_address = "renee@example.org";
  s.to = {"Bob <bob@example.org>", "c@example.org"};
  s.cc = {};
  s.date = "2024-05-01T10:00:00+02:00";
  s.seen = true;
  s.flagged = false;
  s.answered = true;
  s.size = 4294967295U;
  s.has_attachments = true;
  s.important = true;
  s.keywords = {"Work"};
  s.message_id = "m1@example.org";
  s.in_reply_to = std::nullopt;
  s.references = {"r1@x", "r2@x"};
  s.thread_headers = true;
  return s;
}

TEST(CacheFileWriter, WritesCompactJsonInTheFixedKeyOrder) {
  FolderCache cache;
  cache.uid_validity = 7;
  cache.present = 2;
  MessageSummary plain;
  plain.uid = 3;
  plain.internal_date = "2024-05-01T10:00:00+00:00";  // never written
  cache.messages = {plain, full_summary()};
  EXPECT_EQ(folder_cache_write(cache),
            "{\"uidValidity\":7,\"present\":2,\"messages\":["
            "{\"uid\":3,\"subject\":\"\",\"fromName\":\"\",\"fromAddress\":\"\",\"to\":[],\"cc\":[],\"date\":\"\","
            "\"seen\":false,\"flagged\":false,\"answered\":false,\"size\":0,\"hasAttachments\":false,"
            "\"important\":false,\"keywords\":[],\"messageId\":null,\"inReplyTo\":null,\"references\":[]},"
            "{\"uid\":42,\"subject\":\"Réunion \\\"jeudi\\\"\",\"fromName\":\"Renée\",\"fromAddress\":"
            "\"renee@example.org\",\"to\":[\"Bob <bob@example.org>\",\"c@example.org\"],\"cc\":[],"
            "\"date\":\"2024-05-01T10:00:00+02:00\",\"seen\":true,\"flagged\":false,\"answered\":true,"
            "\"size\":4294967295,\"hasAttachments\":true,\"important\":true,\"keywords\":[\"Work\"],"
            "\"messageId\":\"m1@example.org\",\"inReplyTo\":null,\"references\":[\"r1@x\",\"r2@x\"],"
            "\"threadHeaders\":true}]}");
  EXPECT_EQ(folder_cache_write(FolderCache{}), "{\"uidValidity\":null,\"present\":0,\"messages\":[]}");
}

TEST(CacheFileReader, ReadsBackWhatItWrote) {
  FolderCache cache;
  cache.uid_validity = 0;
  cache.present = 4294967295U;
  cache.messages = {MessageSummary{}, full_summary()};
  cache.messages[0].uid = 1;
  const std::string text = folder_cache_write(cache);
  EXPECT_EQ(folder_cache_read(text), cache);
  // In pieces, split at every position.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    FolderCacheReader reader;
    ASSERT_TRUE(reader.feed(std::string_view(text).substr(0, cut)));
    ASSERT_TRUE(reader.feed(std::string_view(text).substr(cut)));
    EXPECT_EQ(reader.finish(), cache) << "cut at " << cut;
  }
}

TEST(CacheFileWriter, ALargeFolderGoesInPiecesBetweenSummaries) {
  FolderCache cache;
  cache.uid_validity = 7;
  cache.present = 3000;
  for (std::uint32_t uid = 1; uid <= 3000; ++uid) {
    MessageSummary s = full_summary();
    s.uid = uid;
    s.subject = std::string(900, 'x') + std::to_string(uid);
    cache.messages.emplace_back(s);
  }
  std::vector<std::string> pieces;
  folder_cache_write_pieces(cache, [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
  ASSERT_GT(pieces.size(), 2U);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    joined += pieces[i];
    if (i + 1 < pieces.size()) {
      EXPECT_TRUE(pieces[i].ends_with("}")) << "piece " << i;
    }
  }
  EXPECT_EQ(joined, folder_cache_write(cache));
  EXPECT_EQ(folder_cache_read(joined), cache);
}

const std::string kSummary =
    "\"uid\":1,\"subject\":\"s\",\"fromName\":\"\",\"fromAddress\":\"\",\"to\":[],\"cc\":[],\"date\":\"\","
    "\"seen\":false,\"flagged\":false,\"answered\":false,\"size\":0,\"hasAttachments\":false";

std::string file_with(const std::string& summary_members) {
  return "{\"uidValidity\":5,\"present\":1,\"messages\":[{" + summary_members + "}]}";
}

TEST(CacheFileReader, DefaultsAndSkippedKeys) {
  auto empty = folder_cache_read("{}");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, FolderCache{});
  auto present_only = folder_cache_read(" {\"present\":3} \n");
  ASSERT_TRUE(present_only);
  EXPECT_EQ(present_only->present, 3U);
  EXPECT_FALSE(present_only->uid_validity);

  auto with_extras = folder_cache_read(
      file_with(kSummary + ",\"internalDate\":\"2024-01-01T00:00:00+00:00\",\"x\":{\"a\":[1,{\"b\":null}]},"
                           "\"threadHeaders\":false"));
  ASSERT_TRUE(with_extras);
  const CachedSummary& s = with_extras->messages.at(0);
  EXPECT_EQ(s.internal_date(), "2024-01-01T00:00:00+00:00");
  EXPECT_FALSE(s.thread_headers);
  EXPECT_FALSE(s.important);
  EXPECT_TRUE(s.keywords().empty());
  EXPECT_FALSE(s.message_id());
  // internalDate is read but never written back.
  EXPECT_EQ(folder_cache_write(*with_extras).find("internalDate"), std::string::npos);
}

TEST(CacheFileReader, RefusesTheWholeFileForAnyFault) {
  const std::vector<std::string> unusable = {
      "",
      "[]",
      "null",
      "{\"present\":1} x",
      "{\"present\":1}{}",
      "{\"present\":1,\"present\":2}",
      "{\"other\":1,\"other\":2}",
      "{\"x\":{\"a\":1,\"a\":2}}",
      "{\"present\":-1}",
      "{\"present\":4294967296}",
      "{\"present\":1.0}",
      "{\"present\":\"1\"}",
      "{\"uidValidity\":true}",
      "{\"messages\":{}}",
      "{\"messages\":[1]}",
      "{\"present\":1",
      "{\"present\":1 /* c */}",
      file_with(kSummary + ",\"uid\":2"),
      file_with("\"uid\":1,\"subject\":\"s\",\"fromName\":\"\",\"fromAddress\":\"\",\"to\":[],\"cc\":[],"
                "\"date\":\"\",\"seen\":false,\"flagged\":false,\"answered\":false,\"size\":0"),
      file_with(kSummary + ",\"to\":[1]"),
      file_with(kSummary + ",\"keywords\":\"Work\""),
      file_with(kSummary + ",\"messageId\":1"),
      file_with(kSummary + ",\"important\":null"),
      file_with(kSummary + ",\"x\":1,\"x\":1"),
  };
  for (const std::string& text : unusable) EXPECT_FALSE(folder_cache_read(text)) << text;
}

TEST(CacheFileReader, PutsAHandEditedListInUidOrder) {
  auto read = folder_cache_read("{\"messages\":[{" + kSummary + "},{" + std::string(kSummary).replace(6, 1, "9") +
                                "},{" + std::string(kSummary).replace(6, 1, "5") + "}]}");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->messages.size(), 3U);
  EXPECT_EQ(read->messages[0].uid, 1U);
  EXPECT_EQ(read->messages[1].uid, 5U);
  EXPECT_EQ(read->messages[2].uid, 9U);
}

}  // namespace
}  // namespace mervok::mail
