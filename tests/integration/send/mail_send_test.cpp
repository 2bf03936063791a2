// A whole send against the real peers: delivered once through the SMTP peer, one copy in
// Dovecot's Sent folder, and a repeated send id answered from the registry.
#include <gtest/gtest.h>

#include <filesystem>

#include <boost/asio/io_context.hpp>

#include "engine/accounts/memory_credential_store.hpp"
#include "engine/send/send_message.hpp"
#include "peers/peers_tls.hpp"
#include "peers/test_peers.hpp"
#include "run/run_task.hpp"
#include "util/base64.hpp"

namespace mervok::send {
namespace {

namespace asio = boost::asio;
using test::peers_tls;
using test::test_peers;

asio::io_context& io() {
  static asio::io_context context;
  return context;
}

template <class T>
T run_task(asio::awaitable<T> task) {
  auto out = test_support::run_task(io(), std::move(task));
  if (!out) throw std::runtime_error("task did not finish");
  return std::move(*out);
}

std::size_t count_messages(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for (const char* sub : {"cur", "new"}) {
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator(folder / sub, ec);
         !ec && it != std::filesystem::directory_iterator(); ++it) {
      ++n;
    }
  }
  return n;
}

class MailSendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& peers = test_peers();
    user_ = peers.claim_user();
    dir_ = peers.run_dir() / ("mail-send-" + user_.name);
    std::filesystem::create_directories(dir_);
    AccountConfig account;
    account.id = "acc-1";
    account.display_name = "Compte";
    account.email = user_.name + "@example.org";
    account.imap = ImapSettings{peers.imap().host, peers.imap().tls_port, ConnectionSecurity::tls, user_.name};
    account.smtp =
        SmtpSettings{peers.smtp().host, peers.smtp().starttls_port, ConnectionSecurity::starttls, true, true, ""};
    ASSERT_TRUE(accounts_write(dir_ / "accounts.json", {account}).has_value());
    accounts_ = std::make_unique<AccountStore>(dir_ / "accounts.json");
    store_.put("acc-1", user_.password);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  Result<SendResult> send(OutgoingMessage message) {
    SendContext ctx{imap::SessionContext{*accounts_, cache_, store_, slots_, tls_}, registry_};
    return run_task(send_message(ctx, "acc-1", std::move(message)));
  }

  std::filesystem::path sent_folder() const {
    const auto root = test_peers().imap().maildir(user_.name);
    return std::filesystem::exists(root / ".Sent") ? root / ".Sent" : root / "Sent";
  }

  test::PeerUser user_;
  std::filesystem::path dir_;
  std::unique_ptr<AccountStore> accounts_;
  MemoryCredentialStore store_;
  CredentialsCache cache_;
  imap::SessionSlots slots_;
  imap::TlsContextPtr tls_ = peers_tls();
  SendRegistry registry_;
};

TEST_F(MailSendTest, DeliversOnceFilesOneCopyAndAnswersARepeatFromTheRegistry) {
  OutgoingMessage m;
  m.send_id = "  envoi-1 ";
  m.from_name = "Frédérique Dupré";
  m.to = {"a@example.org"};
  m.cc = {" A@EXAMPLE.org ", "b@example.org"};
  m.bcc = {"cache@example.org"};
  m.subject = "Réunion\r\nBcc: victime@example.org";
  m.text = "Bonjour,\n.ligne\n";
  m.attachments = {{"été.bin", "application/octet-stream", base64_encode(std::string("\0\1\2\xff", 4))}};
  auto sent = send(m);
  ASSERT_TRUE(sent.has_value()) << sent.error().message;
  EXPECT_EQ(sent->copy.status, "saved") << sent->copy.detail;

  const auto deliveries = test_peers().smtp().deliveries(user_.name);
  ASSERT_EQ(deliveries.size(), 1u);
  const auto& d = deliveries[0];
  EXPECT_EQ(d.mail_from, user_.name + "@example.org");
  EXPECT_EQ(d.rcpt_to, (std::vector<std::string>{"a@example.org", "b@example.org", "cache@example.org"}));
  EXPECT_EQ(d.tls, "starttls");
  // The line break in the subject is gone: "Bcc:" stays text inside the Subject header.
  EXPECT_FALSE(d.data.starts_with("Bcc"));
  EXPECT_EQ(d.data.find("\nBcc"), std::string::npos);
  EXPECT_EQ(d.data.find("cache@example.org"), std::string::npos);
  EXPECT_NE(d.data.find("Message-ID: " + sent->message_id), std::string::npos);
  EXPECT_EQ(count_messages(sent_folder()), 1u);

  auto repeated = send(m);
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(*repeated, *sent);
  EXPECT_EQ(test_peers().smtp().deliveries(user_.name).size(), 1u);
  EXPECT_EQ(count_messages(sent_folder()), 1u);
}

TEST_F(MailSendTest, RefusalsBeforeAnyConnectionFreeTheId) {
  OutgoingMessage m;
  m.send_id = "envoi-2";
  auto none = send(m);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), error_new(code::invalid_address, "Aucun destinataire."));
  EXPECT_FALSE(registry_.in_flight("envoi-2"));
  m.send_id = "envoi_2";
  EXPECT_EQ(send(m).error().code, code::invalid_configuration);
  EXPECT_TRUE(test_peers().smtp().deliveries(user_.name).empty());
}

}  // namespace
}  // namespace mervok::send
