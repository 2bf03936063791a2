// Marks and keywords against scripted servers: what is refused before any STORE, how the
// chunks go out, and what the cache shows afterwards.

#include <gtest/gtest.h>

#include <numeric>

#include "engine/mail/cache_file.hpp"
#include "engine/mail/message_marks.hpp"
#include "fake_account.hpp"

namespace mervok::mail {
namespace {

using namespace test_support;
using imap::MessageFlag;

const std::string kPermanentRegular = "* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft \\*)] ok";

// SELECT answered with the given untagged lines and completion code.
void select(Transcript& t, const std::string& folder, const std::vector<std::string>& untagged,
            const std::string& completion = "[READ-WRITE]") {
  t.expect("{tag} SELECT \"" + folder + "\"").send_line("* 3 EXISTS");
  for (const std::string& line : untagged) t.send_line(line);
  t.send_line("{tag} OK " + completion + " done");
}

MessageSummary summary(std::uint32_t uid, std::vector<std::string> keywords = {}) {
  MessageSummary s;
  s.uid = uid;
  s.subject = "message " + std::to_string(uid);
  s.seen = true;
  s.keywords = std::move(keywords);
  return s;
}

class Marks : public FakeAccountTest {
 protected:
  void seed(std::vector<MessageSummary> messages) {
    cache_.entry_get(kAccount, "INBOX", [&](FolderCacheEntry& entry) {
      entry.cache.uid_validity = 7;
      entry.cache.present = static_cast<std::uint32_t>(messages.size());
      entry.cache.messages.assign(messages.begin(), messages.end());
    });
  }
  std::filesystem::path cache_file() const { return mail_cache_path(cache_.dir(), kAccount, "INBOX"); }
  FolderCache cached() {
    return cache_.entry_get(kAccount, "INBOX", [](FolderCacheEntry& entry) { return entry.cache; });
  }

  Status set_flags(std::vector<std::uint32_t> uids, MessageFlag flag, bool value, imap::StoreOptions options = {}) {
    auto done =
        imap::run_task(io_, messages_set_flags(mail(), kAccount, "INBOX", std::move(uids), flag, value, options));
    if (!done) return error_new(code::cancelled, "the task did not finish");
    return *done;
  }
  Status set_keyword(std::vector<std::uint32_t> uids, std::string keyword, bool value) {
    auto done = imap::run_task(
        io_, messages_set_keyword(mail(), kAccount, "INBOX", std::move(uids), std::move(keyword), value));
    if (!done) return error_new(code::cancelled, "the task did not finish");
    return *done;
  }
};

TEST_F(Marks, ChunksGoOutInTheOrderGivenAndARefusalStopsTheRest) {
  std::vector<std::uint32_t> uids = {5, 5, 3};
  for (std::uint32_t uid = 4; uids.size() < 450; ++uid) {
    if (uid != 5) uids.push_back(uid);
  }
  const std::vector<std::uint32_t> first(uids.begin(), uids.begin() + 200);
  const std::vector<std::uint32_t> second(uids.begin() + 200, uids.begin() + 400);
  const std::vector<std::uint32_t> third(uids.begin() + 400, uids.end());
  for (const bool refuse_second : {true, false}) {
    SCOPED_TRACE(refuse_second ? "second chunk refused" : "all stored");
    slots_.remove(kAccount);
    seed({summary(3), summary(5), summary(9999)});
    Transcript t = logged_in();
    select(t, "INBOX", {kPermanentRegular});
    t.expect("{tag} UID STORE " + uid_list(first) + " -FLAGS.SILENT (\\Seen)")
        .send_line("* 1 FETCH (UID 5 FLAGS ())")  // answered all the same, dropped
        .send_line("{tag} OK");
    t.expect("{tag} UID STORE " + uid_list(second) + " -FLAGS.SILENT (\\Seen)");
    if (refuse_second) {
      t.send_line("{tag} NO [OVERQUOTA] Quota exceeded\t(mailbox)").expect_close();
    } else {
      t.send_line("{tag} OK").expect("{tag} UID STORE " + uid_list(third) + " -FLAGS.SILENT (\\Seen)");
      t.send_line("{tag} OK").expect_close();
    }
    auto server = serve({t});
    const Status done = set_flags(uids, MessageFlag::seen, false);
    expect_done(server);
    const FolderCache cache = cached();
    if (refuse_second) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().code, code::server_refused);
      EXPECT_EQ(done.error().message, "Le serveur a refusé l’opération. (serveur : Quota exceeded(mailbox))");
      EXPECT_TRUE(cache.messages[0].seen);
      EXPECT_FALSE(std::filesystem::exists(cache_file()));
    } else {
      ASSERT_TRUE(done) << done.error().message;
      EXPECT_FALSE(cache.messages[0].seen);
      EXPECT_FALSE(cache.messages[1].seen);
      EXPECT_TRUE(cache.messages[2].seen);  // not in the list
      EXPECT_EQ(folder_cache_load(cache_file()), cache);
    }
    std::filesystem::remove(cache_file());
    cache_.forget(kAccount, "INBOX");
  }
}

TEST_F(Marks, WhatTheFolderCannotKeepIsRefusedBeforeAnyStore) {
  const EngineError read_only = imap::folder_read_only_error();
  const EngineError important = imap::important_unsupported_error();
  const EngineError keywords = imap::keywords_unsupported_error();
  struct Case {
    const char* name;
    std::vector<std::string> untagged;
    std::string completion;
    std::optional<MessageFlag> flag;  // else the keyword "Projet-X"
    bool value;
    std::optional<EngineError> refusal;  // none: the STORE below is sent
    std::string store;
  };
  const Case cases[] = {
      {"read-only completion", {}, "[READ-ONLY]", MessageFlag::seen, true, read_only, ""},
      {"untagged READ-ONLY, tagged READ-WRITE",
       {"* OK [READ-ONLY] r"},
       "[READ-WRITE]",
       MessageFlag::seen,
       true,
       read_only,
       ""},
      {"favourite not kept",
       {"* OK [PERMANENTFLAGS (\\Seen)] p"},
       "[READ-WRITE]",
       MessageFlag::flagged,
       true,
       read_only,
       ""},
      {"favourite not kept, clearing",
       {"* OK [PERMANENTFLAGS (\\Seen)] p"},
       "",
       MessageFlag::flagged,
       false,
       read_only,
       ""},
      {"read mark, empty list", {"* OK [PERMANENTFLAGS ()] p"}, "", MessageFlag::seen, true, read_only, ""},
      {"read mark kept",
       {"* OK [PERMANENTFLAGS (\\Seen)] p"},
       "",
       MessageFlag::seen,
       true,
       std::nullopt,
       "+FLAGS.SILENT (\\Seen)"},
      {"no PERMANENTFLAGS: favourite", {}, "", MessageFlag::flagged, true, std::nullopt, "+FLAGS.SILENT (\\Flagged)"},
      {"important cleared where not kept",
       {"* OK [PERMANENTFLAGS (\\Seen \\Flagged)] p"},
       "",
       MessageFlag::important,
       false,
       important,
       ""},
      {"no PERMANENTFLAGS: important",
       {},
       "",
       MessageFlag::important,
       false,
       std::nullopt,
       "-FLAGS.SILENT ($Important)"},
      {"keyword added where not kept",
       {"* OK [PERMANENTFLAGS (\\Seen \\Flagged)] p"},
       "",
       std::nullopt,
       true,
       keywords,
       ""},
      {"keyword removed where not kept",
       {"* OK [PERMANENTFLAGS (\\Seen \\Flagged)] p"},
       "",
       std::nullopt,
       false,
       std::nullopt,
       "-FLAGS.SILENT (Projet-X)"},
      {"keyword kept in another case",
       {"* OK [PERMANENTFLAGS (\\Seen projet-x)] p"},
       "",
       std::nullopt,
       true,
       std::nullopt,
       "+FLAGS.SILENT (Projet-X)"},
      {"keyword removed on a read-only folder", {}, "[READ-ONLY]", std::nullopt, false, read_only, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slots_.remove(kAccount);
    Transcript t = logged_in();
    select(t, "INBOX", c.untagged, c.completion);
    if (!c.refusal) t.expect("{tag} UID STORE 4 " + c.store).send_line("{tag} OK");
    t.expect_close();
    auto server = serve({t});
    const Status done = c.flag ? set_flags({4}, *c.flag, c.value) : set_keyword({4}, "Projet-X", c.value);
    expect_done(server);
    if (c.refusal) {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error().message, c.refusal->message);
      EXPECT_EQ(done.error().code, c.refusal->code);
    } else {
      EXPECT_TRUE(done) << done.error().message;
    }
  }
}

TEST_F(Marks, NothingIsSentForAnEmptyListAReadOnlyAccountOrAnInvalidKeyword) {
  auto server = serve({});
  const EngineError invalid = imap::invalid_keyword_error();
  EXPECT_TRUE(set_flags({}, MessageFlag::seen, true));
  EXPECT_TRUE(set_keyword({}, "Projet X", true));
  for (const char* keyword : {"Projet X", "$junk", "\\Seen", "", "é", "a(b"}) {
    const Status done = set_keyword({1}, keyword, true);
    ASSERT_FALSE(done) << keyword;
    EXPECT_EQ(done.error(), invalid) << keyword;
  }
  EXPECT_FALSE(std::filesystem::exists(cache_file()));

  AccountConfig account;
  account.id = kAccount;
  account.email = "marie@example.org";
  account.imap = ImapSettings{"127.0.0.1", server->port(), ConnectionSecurity::tls, "marie"};
  account.read_only = true;
  ASSERT_TRUE(accounts_write(dir_ / "accounts.json", {account}).has_value());
  accounts_ = std::make_unique<AccountStore>(dir_ / "accounts.json");
  for (const Status& done : {set_flags({}, MessageFlag::seen, true), set_keyword({1}, "Projet-X", true)}) {
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().code, code::read_only);
  }
  expect_done(server);
}

TEST_F(Marks, AKeywordEndsUpOnceAtTheEndOfTheCachedList) {
  seed({summary(1, {"Projet-X", "Autre", "Projet-X"}), summary(2, {"projet-x"}), summary(3, {"Autre"})});
  Transcript t = logged_in();
  select(t, "INBOX", {kPermanentRegular});
  t.expect("{tag} UID STORE 1,2,4 +FLAGS.SILENT (Projet-X)").send_line("{tag} OK");
  noop(t);
  select(t, "INBOX", {kPermanentRegular});
  t.expect("{tag} UID STORE 1,3 -FLAGS.SILENT (Autre)").send_line("{tag} OK").expect_close();
  auto server = serve({t});
  ASSERT_TRUE(set_keyword({1, 2, 4}, "Projet-X", true));
  EXPECT_EQ(cached().messages[0].keywords().vector(), (std::vector<std::string>{"Autre", "Projet-X"}));
  EXPECT_EQ(cached().messages[1].keywords().vector(), (std::vector<std::string>{"projet-x", "Projet-X"}));
  ASSERT_TRUE(set_keyword({1, 3}, "Autre", false));
  expect_done(server);
  const FolderCache cache = cached();
  EXPECT_EQ(cache.messages[0].keywords(), (std::vector<std::string>{"Projet-X"}));
  EXPECT_EQ(cache.messages[2].keywords(), (std::vector<std::string>{}));
  EXPECT_EQ(folder_cache_load(cache_file()), cache);
}

TEST_F(Marks, OneMessageMarkSendsItsStoreWhateverTheFolderAndReportsARefusalAsProtocol) {
  Transcript t = logged_in();
  select(t, "INBOX", {"* OK [PERMANENTFLAGS ()] p"}, "[READ-ONLY]");
  t.expect("{tag} UID STORE 8 +FLAGS.SILENT (\\Flagged)").send_line("{tag} NO read-only").expect_close();
  auto server = serve({t});
  auto done = imap::run_task(io_, imap::message_set_flag(sessions(), kAccount, "INBOX", 8, MessageFlag::flagged, true));
  expect_done(server);
  ASSERT_TRUE(done);
  ASSERT_FALSE(*done);
  EXPECT_EQ(done->error(), imap::protocol_error());
}

TEST_F(Marks, TheirSelectEndsTheFolderRememberedAsOpenReadOnly) {
  Transcript t = logged_in();
  examine(t, "INBOX", 3, 7);
  header_batch(t, {1});
  noop(t);
  select(t, "INBOX", {kPermanentRegular});
  t.expect("{tag} UID STORE 1 +FLAGS.SILENT (\\Seen)").send_line("{tag} OK");
  noop(t);
  examine(t, "INBOX", 3, 7);  // opened again: the folder is no longer open read-only
  header_batch(t, {2});
  t.expect_close();
  auto server = serve({t});
  auto headers = [&](std::uint32_t uid) {
    imap::SessionOperation<imap::HeaderFetch> op = [uid](imap::ImapSession& s) {
      return imap::fetch_headers_op(s, "INBOX", {uid}, 7);
    };
    auto fetched = imap::run_task(io_, imap::with_session<imap::HeaderFetch>(sessions(), kAccount, op));
    EXPECT_TRUE(fetched && *fetched);
  };
  headers(1);
  EXPECT_TRUE(set_flags({1}, MessageFlag::seen, true));
  headers(2);
  expect_done(server);
}

TEST(MessageFlagArgument, ReadsANameOrAOneKeyObjectWithNull) {
  struct Case {
    const char* json;
    std::optional<MessageFlag> flag;
  };
  const Case cases[] = {
      {R"("seen")", MessageFlag::seen},
      {R"({"flagged": null})", MessageFlag::flagged},
      {R"("important")", MessageFlag::important},
      {R"("Seen")", std::nullopt},
      {R"({"seen": true})", std::nullopt},
      {R"({"seen": null, "flagged": null})", std::nullopt},
      {R"({"other": null})", std::nullopt},
      {R"(1)", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) {
    auto value = json_parse(c.json);
    ASSERT_TRUE(value) << c.json;
    auto flag = imap::message_flag_from_json(*value);
    if (c.flag) {
      ASSERT_TRUE(flag) << c.json;
      EXPECT_EQ(*flag, *c.flag) << c.json;
    } else {
      EXPECT_FALSE(flag) << c.json;
    }
  }
}

}  // namespace
}  // namespace mervok::mail
