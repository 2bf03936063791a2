// The cache's compact summary: every field comes back as it went in, whatever the texts hold
// (empty, present but empty, long enough to need several length bytes, NUL bytes, bytes that
// are not UTF-8), and the size its writer announces is the size it writes.

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/mail/cache_file.hpp"

namespace mervok::mail {
namespace {

MessageSummary every_field() {
  MessageSummary s;
  s.uid = 4294967295U;
  s.subject = "Réunion \"jeudi\"\n";
  s.from_name = "Renée";
  s.from_address = "renee@example.org";
  s.to = {"Bob <bob@example.org>", "", "c@example.org"};
  s.cc = {"d@example.org"};
  s.date = "2024-05-01T10:00:00+02:00";
  s.seen = true;
  s.flagged = true;
  s.answered = true;
  s.size = 123456;
  s.has_attachments = true;
  s.important = true;
  s.keywords = {"Work", "Projet-X"};
  s.message_id = "m1@example.org";
  s.in_reply_to = "r2@x";
  s.references = {"r1@x", "r2@x"};
  s.thread_headers = true;
  s.internal_date = "2024-05-01T08:00:00+00:00";
  return s;
}

std::vector<MessageSummary> cases() {
  std::vector<MessageSummary> all;
  all.push_back(MessageSummary{});
  all.push_back(every_field());
  MessageSummary empty_but_present;
  empty_but_present.uid = 7;
  empty_but_present.message_id = "";
  empty_but_present.in_reply_to = "";
  empty_but_present.internal_date = "";
  empty_but_present.keywords = {""};
  all.push_back(empty_but_present);
  MessageSummary long_texts = every_field();
  long_texts.subject = std::string(127, 's') + "|" + std::string(200, 't');  // two length bytes
  long_texts.from_name = std::string(20000, 'n');                            // three
  long_texts.date = std::string("a\0b", 3);
  long_texts.from_address = "\xC3(\x80\xE9";  // not UTF-8: written as U+FFFD
  long_texts.to.assign(300, "x@example.org");
  long_texts.internal_date.reset();
  all.push_back(long_texts);
  return all;
}

TEST(CachedSummary, KeepsEveryFieldAndWritesTheSizeItAnnounces) {
  for (const MessageSummary& s : cases()) {
    const CachedSummary cached(s);
    EXPECT_EQ(cached.summary(), s);
    EXPECT_EQ(cached.uid, s.uid);
    EXPECT_EQ(cached.date(), s.date);
    EXPECT_EQ(cached.subject(), s.subject);
    EXPECT_EQ(cached.from_address(), s.from_address);
    EXPECT_EQ(cached.to(), s.to);
    EXPECT_EQ(cached.references(), s.references);
    EXPECT_EQ(cached.message_id().has_value(), s.message_id.has_value());
    EXPECT_EQ(cached.internal_date().has_value(), s.internal_date.has_value());

    const CachedSummary copy = cached;  // NOLINT(performance-unnecessary-copy-initialization)
    EXPECT_EQ(copy, cached);
    std::string text;
    message_summary_write(text, cached);
    EXPECT_EQ(message_summary_json_size(cached), text.size()) << text.substr(0, 200);
  }
}

TEST(CachedSummary, TellsSummariesApartByAnyField) {
  const CachedSummary base(every_field());
  const std::vector<void (*)(MessageSummary&)> changes = {
      [](MessageSummary& s) { s.subject += "x"; },
      [](MessageSummary& s) { s.to.pop_back(); },
      [](MessageSummary& s) { s.cc.clear(); },
      [](MessageSummary& s) { s.keywords = {"Work"}; },
      [](MessageSummary& s) { s.message_id.reset(); },
      [](MessageSummary& s) { s.in_reply_to = ""; },
      [](MessageSummary& s) { s.internal_date.reset(); },
      [](MessageSummary& s) { s.seen = false; },
      [](MessageSummary& s) { s.size = 1; },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    MessageSummary changed = every_field();
    changes[i](changed);
    EXPECT_FALSE(CachedSummary(changed) == base) << i;
  }
}

TEST(CachedSummary, NewKeywordsLeaveTheOtherFieldsAlone) {
  CachedSummary cached(every_field());
  cached.seen = false;  // changed in place, as a refresh does
  cached.set_keywords({"Autre"});
  MessageSummary expected = every_field();
  expected.seen = false;
  expected.keywords = {"Autre"};
  EXPECT_EQ(cached.summary(), expected);
  cached.set_keywords({});
  EXPECT_TRUE(cached.keywords().empty());
  EXPECT_EQ(cached.subject(), expected.subject);
}

TEST(CachedSummary, ACopyKeepsItsTextsWhenTheOriginalChangesOrGoes) {
  // Copies share the buffer of texts: a snapshot taken for a flush must not see later changes.
  auto original = std::make_unique<CachedSummary>(every_field());
  const CachedSummary copy = *original;
  CachedSummary assigned;
  assigned = copy;
  original->set_keywords({"Autre"});
  original->edit([](MessageSummary& s) { s.subject = "changé"; });
  EXPECT_EQ(original->subject(), "changé");
  EXPECT_EQ(copy.summary(), every_field());
  original.reset();
  EXPECT_EQ(assigned.summary(), every_field());
  CachedSummary moved = std::move(assigned);
  assigned = moved;  // assigned again after the move
  EXPECT_EQ(assigned, copy);
}

}  // namespace
}  // namespace mervok::mail
