// The copy of a sent message in the Sent folder of a real Dovecot account.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/asio/io_context.hpp>

#include "engine/accounts/memory_credential_store.hpp"
#include "engine/send/sent_copy.hpp"
#include "peers/peers_tls.hpp"
#include "peers/test_peers.hpp"
#include "run/run_task.hpp"

namespace mervok::send {
namespace {

namespace asio = boost::asio;
using test::peers_tls;
using test::test_peers;

// Sessions kept in the slots are bound to this context: it outlives everything the tests keep.
asio::io_context& io() {
  static asio::io_context context;
  return context;
}

// Runs the coroutine on the shared context. An unfinished task becomes an exception, which fails
// the test.
template <class T>
T run_task(asio::awaitable<T> task) {
  auto out = test_support::run_task(io(), std::move(task));
  if (!out) throw std::runtime_error("task did not finish");
  return std::move(*out);
}

// A missing folder yields an empty list instead of an error, which lets the first test probe two
// possible folder names.
std::vector<std::filesystem::path> messages_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  for (const char* sub : {"cur", "new"}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder / sub, ec)) out.push_back(entry.path());
  }
  return out;
}

std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SentCopyTest : public ::testing::Test {
 protected:
  // The account is written to accounts.json before the store opens that file. account_ stays in
  // the fixture so that a test can alter its own copy without touching the saved one.
  void SetUp() override {
    const auto& peers = test_peers();
    user_ = peers.claim_user();
    dir_ = peers.run_dir() / ("send-" + user_.name);
    std::filesystem::create_directories(dir_);
    account_.id = "acc-1";
    account_.email = user_.name + "@example.org";
    account_.imap = ImapSettings{peers.imap().host, peers.imap().tls_port, ConnectionSecurity::tls, user_.name};
    ASSERT_TRUE(accounts_write(dir_ / "accounts.json", {account_}).has_value());
    accounts_ = std::make_unique<AccountStore>(dir_ / "accounts.json");
    store_.put("acc-1", user_.password);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  imap::SessionContext context() { return imap::SessionContext{*accounts_, cache_, store_, slots_, peers_tls()}; }

  test::PeerUser user_;
  std::filesystem::path dir_;
  AccountConfig account_;
  std::unique_ptr<AccountStore> accounts_;
  MemoryCredentialStore store_;
  CredentialsCache cache_;
  imap::SessionSlots slots_;
};

TEST_F(SentCopyTest, FilesOneSeenCopyWithTheBccLine) {
  const std::string copy =
      "Bcc: cache@example.org\r\nFrom: moi@example.org\r\nSubject: essai\r\nMessage-ID: "
      "<a@example.org>\r\n\r\nCorps\r\n";
  SentCopyOutcome outcome = run_task(file_sent_copy(context(), account_, copy));
  // The filing reports its outcome as a value with a status and a French detail line, so the
  // detail is printed whenever a check fails.
  EXPECT_EQ(outcome.status, "saved") << outcome.detail;
  // rfind with position 0 can match only at the start, so this is a prefix check. The folder name
  // that follows is left open.
  EXPECT_EQ(outcome.detail.rfind("Copie enregistrée dans « ", 0), 0u) << outcome.detail;

  const auto files = messages_in(test_peers().imap().maildir(user_.name) / ".Sent");
  const auto files_plain = messages_in(test_peers().imap().maildir(user_.name) / "Sent");
  // Dovecot's layout decides between ".Sent" and "Sent", so the one holding messages is used. If
  // both are empty, the size check below fails.
  const auto& found = files.empty() ? files_plain : files;
  ASSERT_EQ(found.size(), 1u);
  std::string stored_form = copy;  // Maildir keeps bare line feeds
  for (std::size_t at = 0; (at = stored_form.find("\r\n", at)) != std::string::npos;) stored_form.erase(at, 1);
  EXPECT_EQ(read_all(found[0]), stored_form);
  const std::string name = found[0].filename().string();
  // Maildir puts a message's flags after ":2," in the file name, and S means seen. The search for
  // S starts at that marker because the part before it, which may contain the host name, can hold
  // a capital S of its own.
  const auto info = name.find(":2,");
  ASSERT_NE(info, std::string::npos) << name;
  EXPECT_NE(name.find('S', info), std::string::npos) << name;
}

TEST_F(SentCopyTest, AReadOnlyAccountIsSkippedWithoutAnyConnection) {
  // Only the account passed in is marked read-only, while the saved one is not, so the skip
  // follows from the argument.
  account_.read_only = true;
  SentCopyOutcome outcome = run_task(file_sent_copy(context(), account_, "Subject: x\r\n\r\nx\r\n"));
  EXPECT_EQ(outcome, (SentCopyOutcome{"skipped",
                                      "Mode consultation : aucune copie n’a été déposée dans « Envoyés ». Pour "
                                      "l’autoriser : Réglages › Comptes › Général."}));
  // No password was read from the store, so no login can have been prepared.
  EXPECT_EQ(store_.reads(), 0);
}

TEST_F(SentCopyTest, AnAccountGoneMeanwhileFailsTheCopyOnly) {
  // The id passed in is not in the store, as if the account had been deleted during the send. The
  // outcome is a "failed" status whose text says that the message itself has left.
  account_.id = "acc-gone";
  SentCopyOutcome outcome = run_task(file_sent_copy(context(), account_, "Subject: x\r\n\r\nx\r\n"));
  EXPECT_EQ(outcome.status, "failed");
  EXPECT_EQ(outcome.detail,
            "Le message est parti, mais sa copie n’a pas pu être enregistrée dans « Envoyés » : Compte introuvable.");
}

}  // namespace
}  // namespace mervok::send
