// The message lists and the history fetch against Dovecot: what the cache holds after each
// command, what another client's changes do to it, and what the history reports.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <future>

#include <boost/json/parse.hpp>

#include "engine/accounts/memory_credential_store.hpp"
#include "engine/imap/connect.hpp"
#include "engine/mail/history.hpp"
#include "peers/peers_tls.hpp"
#include "peers/test_peers.hpp"
#include "run/run_task.hpp"
#include "runtime/runtime.hpp"
#include "util/json_write.hpp"

namespace mervok::mail {
namespace {

using test::peers_tls;
using test::test_peers;
constexpr const char* kAccount = "acc-1";

using test_support::run_task;

// Commands another mail client sends on a connection of its own.
runtime::Task<Status> other_client(ImapSettings settings, std::string password, std::vector<imap::Command> commands) {
  auto connecting = imap::imap_connect(std::move(settings), std::move(password), peers_tls());
  auto session = co_await std::move(connecting);
  if (!session) co_return session.error();
  for (imap::Command& command : commands) {
    auto running = session->run(std::move(command));
    auto ran = co_await std::move(running);
    if (!ran) co_return imap::map_imap_error(ran.error());
  }
  co_return Status{};
}

imap::Command append_to(std::string folder, std::string subject) {
  return imap::Append{std::move(folder),
                      {},
                      "From: Autre <autre@example.org>\r\nSubject: " + subject +
                          "\r\nDate: Mon, 01 Jan 2035 10:00:00 +0000\r\nMessage-ID: <" + subject +
                          "@example.org>\r\n\r\nBonjour.\r\n"};
}

class MailDovecot : public ::testing::Test {
 protected:
  MailDovecot() : user_(test_peers().claim_user()) {}

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("mervok-mail-dovecot-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    settings_ =
        ImapSettings{test_peers().imap().host, test_peers().imap().tls_port, ConnectionSecurity::tls, user_.name};
    AccountConfig account;
    account.id = kAccount;
    account.email = "test@example.org";
    account.imap = settings_;
    ASSERT_TRUE(accounts_write(dir_ / "accounts.json", {account}).has_value());
    accounts_ = std::make_unique<AccountStore>(dir_ / "accounts.json");
    ASSERT_TRUE(run_task(rt_, store_.keychain_password_set(kAccount, user_.password)));
    cache_ = std::make_unique<MailCache>(dir_ / "mail-cache");
  }
  void TearDown() override {
    slots_.clear();
    std::filesystem::remove_all(dir_);
  }

  MailContext mail() {
    return MailContext{*cache_, imap::SessionContext{*accounts_, credentials_, store_, slots_, peers_tls()}};
  }

  boost::json::value list(const std::string& folder, std::uint32_t limit) {
    auto listed = run_task(rt_, mail_messages(mail(), kAccount, folder, limit));
    EXPECT_TRUE(listed) << (listed ? "" : listed.error().message);
    return listed ? boost::json::parse(*listed) : boost::json::value();
  }

  void elsewhere(std::vector<imap::Command> commands) {
    auto done = run_task(rt_, other_client(settings_, user_.password, std::move(commands)));
    ASSERT_TRUE(done) << done.error().message;
  }

  std::vector<std::uint32_t> progress_;
  Result<HistoryResult> history(const std::string& folder, std::optional<std::string> since, const std::string& job,
                                std::function<void(std::uint32_t)> on_done = nullptr) {
    HistoryProgressSink sink = [this, on_done](const boost::json::value& message) {
      const auto done = message.at("done").to_number<std::uint32_t>();
      progress_.push_back(done);
      if (on_done) on_done(done);
    };
    return run_task(rt_, mail_history(mail(), kAccount, folder, std::move(since), job, std::move(sink)));
  }

  test::PeerUser user_;
  std::filesystem::path dir_;
  ImapSettings settings_;
  runtime::Runtime rt_;
  MemoryCredentialStore store_;
  CredentialsCache credentials_;
  imap::SessionSlots slots_;
  std::unique_ptr<AccountStore> accounts_;
  std::unique_ptr<MailCache> cache_;
};

const boost::json::array& messages_of(const boost::json::value& list) { return list.at("messages").as_array(); }

const boost::json::object* message_with_subject(const boost::json::value& list, std::string_view subject) {
  for (const auto& m : messages_of(list)) {
    if (m.at("subject").as_string() == subject) return &m.as_object();
  }
  return nullptr;
}

TEST_F(MailDovecot, ListsAFolderWithoutMarkingItReadAndListsItAgainAfterARestart) {
  test_peers().load_maildir(user_.name, "INBOX", 30, "varied");
  EXPECT_EQ(mail_cached(*cache_, kAccount, "INBOX"), "null");

  const boost::json::value first = list("INBOX", 50);
  ASSERT_TRUE(first.is_object());
  const auto& object = first.as_object();
  std::vector<std::string> keys;
  for (const auto& member : object) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"uidValidity", "total", "messages", "known", "complete"}));
  EXPECT_EQ(object.at("known").to_number<int>(), 30);
  EXPECT_TRUE(object.at("complete").as_bool());
  std::string previous = "\xff";
  for (const auto& m : messages_of(first)) {
    const std::string date(m.at("date").as_string());
    EXPECT_LE(date, previous);
    previous = date;
    EXPECT_FALSE(m.at("seen").as_bool());
    EXPECT_TRUE(m.at("threadHeaders").as_bool());
    EXPECT_FALSE(m.as_object().contains("internalDate"));
  }
  // Listing again reads the flags the server now has: nothing was marked read.
  const boost::json::value second = list("INBOX", 50);
  for (const auto& m : messages_of(second)) EXPECT_FALSE(m.at("seen").as_bool());

  cache_ = std::make_unique<MailCache>(dir_ / "mail-cache");
  EXPECT_EQ(mail_cached(*cache_, kAccount, "INBOX"), json_write_compact(second));
}

TEST_F(MailDovecot, FollowsWhatAnotherClientChanges) {
  test_peers().load_maildir(user_.name, "INBOX", 5, "plain");
  const boost::json::value before = list("INBOX", 10);
  ASSERT_EQ(messages_of(before).size(), 5U);
  elsewhere({append_to("INBOX", "arrived"), imap::MailboxCommand{imap::MailboxVerb::select, "INBOX"},
             imap::Store{imap::Addressing::uid,
                         imap::SequenceSet::single(1),
                         imap::StoreMode::add,
                         imap::StoreReply::silent,
                         {"\\Flagged", "Work"}},
             imap::Store{imap::Addressing::uid,
                         imap::SequenceSet::single(2),
                         imap::StoreMode::add,
                         imap::StoreReply::silent,
                         {"\\Answered"}},
             imap::Store{imap::Addressing::uid,
                         imap::SequenceSet::single(3),
                         imap::StoreMode::add,
                         imap::StoreReply::silent,
                         {"\\Deleted"}},
             imap::Expunge{}});
  const boost::json::value after = list("INBOX", 10);
  EXPECT_EQ(after.at("known").to_number<int>(), 5);
  EXPECT_NE(message_with_subject(after, "arrived"), nullptr);
  std::map<std::uint32_t, const boost::json::object*> by_uid;
  for (const auto& m : messages_of(after)) by_uid[m.at("uid").to_number<std::uint32_t>()] = &m.as_object();
  EXPECT_FALSE(by_uid.contains(3));
  ASSERT_TRUE(by_uid.contains(1) && by_uid.contains(2));
  EXPECT_TRUE(by_uid[1]->at("flagged").as_bool());
  EXPECT_EQ(by_uid[1]->at("keywords").as_array().size(), 1U);
  EXPECT_FALSE(by_uid[2]->at("answered").as_bool());  // a refresh never changes answered
}

TEST_F(MailDovecot, AFolderDeletedAndRecreatedReloadsUnderItsNewUidValidity) {
  test_peers().load_maildir(user_.name, "Projets", 4, "plain");
  const boost::json::value before = list("Projets", 10);
  ASSERT_EQ(messages_of(before).size(), 4U);
  elsewhere({imap::MailboxCommand{imap::MailboxVerb::delete_, "Projets"},
             imap::MailboxCommand{imap::MailboxVerb::create, "Projets"}, append_to("Projets", "neuf")});
  const boost::json::value after = list("Projets", 10);
  EXPECT_NE(after.at("uidValidity"), before.at("uidValidity"));
  ASSERT_EQ(messages_of(after).size(), 1U);
  EXPECT_EQ(messages_of(after)[0].at("subject").as_string(), "neuf");
}

TEST_F(MailDovecot, HistoryOfFourHundredFiftyMessagesReportsEachBatch) {
  test_peers().load_maildir(user_.name, "Archive", 450, "plain");
  auto result = history("Archive", std::nullopt, "job-1");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(progress_, (std::vector<std::uint32_t>{0, 200, 400, 450}));
  EXPECT_EQ(result->fetched, 450U);
  EXPECT_EQ(result->remaining, 0U);
  EXPECT_FALSE(result->cancelled);
  EXPECT_EQ(result->known, 450U);
  EXPECT_EQ(result->present, 450U);
  // Everything is cached with thread headers: a second run fetches nothing.
  progress_.clear();
  auto again = history("Archive", std::nullopt, "job-1");
  ASSERT_TRUE(again);
  EXPECT_EQ(progress_, std::vector<std::uint32_t>{0});
  EXPECT_EQ(again->fetched, 0U);
}

TEST_F(MailDovecot, HistoryCancelledBeforeItStartsOrAfterTheSecondBatch) {
  test_peers().load_maildir(user_.name, "Archive", 450, "plain");
  mail_history_cancel(*cache_, "early");
  auto early = history("Archive", std::nullopt, "early");
  ASSERT_TRUE(early);
  EXPECT_EQ(progress_, std::vector<std::uint32_t>{0});
  EXPECT_TRUE(early->cancelled);
  EXPECT_EQ(early->fetched, 0U);
  EXPECT_EQ(early->remaining, 450U);

  progress_.clear();
  auto later = history("Archive", std::nullopt, "later", [this](std::uint32_t done) {
    if (done == 400) mail_history_cancel(*cache_, "later");
  });
  ASSERT_TRUE(later);
  EXPECT_EQ(progress_, (std::vector<std::uint32_t>{0, 200, 400}));
  EXPECT_TRUE(later->cancelled);
  EXPECT_EQ(later->fetched, 400U);
  EXPECT_EQ(later->remaining, 50U);
}

TEST_F(MailDovecot, HistorySinceADayFetchesOnlyWhatTheServerDatesFromThen) {
  test_peers().load_maildir(user_.name, "INBOX", 3, "plain");
  elsewhere({append_to("INBOX", "today")});
  // Messages the loader wrote are dated 2025; the appended one arrives now.
  auto result = history("INBOX", "2026-01-01", "job-since");
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_EQ(result->fetched, 1U);
  EXPECT_EQ(result->known, 1U);
  EXPECT_EQ(result->present, 4U);
}

}  // namespace
}  // namespace mervok::mail
