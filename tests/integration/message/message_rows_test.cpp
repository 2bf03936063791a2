// mail_message and mail_open_attachment on a real Engine against Dovecot: the page, the inline
// images and the attachment list of a message appended by another client, \Seen left unset,
// and attachments saved byte for byte under free names.

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>

#include <boost/json/parse.hpp>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "commands/fake_host.hpp"
#include "engine/accounts/memory_credential_store.hpp"
#include "engine/imap/connect.hpp"
#include "peers/test_peers.hpp"
#include "util/base64.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

// A host with a Downloads folder of its own that records what it opens and reveals.
class DesktopHost final : public CommandHost {
 public:
  // Both references must outlive the host; the fixture declares rt and engine ahead of it, so they
  // are destroyed after it.
  DesktopHost(runtime::Runtime& rt, Engine& engine, std::filesystem::path downloads)
      : rt_(rt), engine_(engine), downloads_(std::move(downloads)) {}
  Engine* engine() noexcept override { return &engine_; }
  QuitState* quit_state() noexcept override { return nullptr; }
  // Tasks run on the runtime's threads rather than the test's, which is why call() waits on a
  // future for the reply.
  void spawn(boost::asio::awaitable<void> task) override { rt_.spawn(std::move(task)); }
  Status emit(std::string_view, const boost::json::value&) override { return {}; }
  runtime::BlockingPool* blocking_pool() noexcept override { return &rt_.blocking(); }
  Result<std::filesystem::path> downloads_dir() override { return downloads_; }
  // Reports success without launching anything. The body has no co_await, so the lock is not held
  // across a suspension.
  boost::asio::awaitable<bool> open_file(std::filesystem::path file) override {
    std::lock_guard lock(mutex_);
    opened.push_back(file);
    co_return true;
  }
  boost::asio::awaitable<void> reveal_file(std::filesystem::path file) override {
    std::lock_guard lock(mutex_);
    revealed.push_back(file);
    co_return;
  }
  std::vector<std::filesystem::path> opened;
  std::vector<std::filesystem::path> revealed;

 private:
  runtime::Runtime& rt_;
  Engine& engine_;
  std::filesystem::path downloads_;
  std::mutex mutex_;
};

// Binary mode keeps CRLF and high bytes as stored. A file that cannot be opened reads as an empty
// string, so a missing download shows up as a mismatch with kCsv.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// 27 bytes in all. \xe9 and \xee followed by ASCII letters are not valid UTF-8, so re-encoding the
// text on its way to disk would change the bytes.
const std::string kCsv = "nom;ville\r\nEl\xe9onore;N\xeemes\r\n";  // windows-1252, as sent

// Nests a multipart/related (the HTML, then images logo@x and photo@x) in a multipart/mixed that
// ends with the CSV. Only the photo has a name, which decides whether an inline image is listed as
// an attachment. The CSV part declares utf-8 although kCsv is not, so a save that converted by the
// header would damage it.
std::string related_message() {
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(16, '\1');
  // The HTML has an event handler, a script and a remote image, which the page must not keep,
  // beside two cid: images that match the Content-ID headers further down.
  return "From: \"Alice\" <alice@example.org>\r\nTo: bob@example.org\r\nSubject: Vue\r\n"
         "Date: Tue, 01 Jul 2025 10:00:00 +0200\r\nMessage-ID: <vue@example.org>\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=m\r\n\r\n"
         "--m\r\nContent-Type: multipart/related; boundary=r\r\n\r\n"
         "--r\r\nContent-Type: text/html; charset=utf-8\r\n\r\n"
         "<p onclick=x()>Bonjour <img src=\"cid:logo@x\"><img src=\"cid:photo@x\">"
         "<img src=\"https://tracker.example/p.gif\"><script>alert(1)</script></p>\r\n"
         "--r\r\nContent-Type: image/png\r\nContent-ID: <logo@x>\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         base64_encode(png) +
         "\r\n--r\r\nContent-Type: image/png; name=\"photo.png\"\r\nContent-ID: <photo@x>\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" +
         base64_encode(png) +
         "\r\n--r--\r\n--m\r\nContent-Type: text/csv; charset=utf-8\r\n"
         "Content-Disposition: attachment; filename=\"Liste.CSV\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         base64_encode(kCsv) + "\r\n--m--\r\n";
}

class MessageRowsOnPeersTest : public ::testing::Test {
 protected:
  // The account file is written before the engine is built on the same directory, and the password
  // is stored under the account id that the commands later pass as accountId. A failed ASSERT here
  // keeps the test body from running.
  void SetUp() override {
    AccountConfig a;
    a.id = "acc-1";
    a.display_name = user.name;
    a.email = user.name + "@example.org";
    a.imap = ImapSettings{peers.imap().host, peers.imap().tls_port, ConnectionSecurity::tls, user.name};
    // Kept so that append() can log in to the same mailbox over a connection of its own.
    settings_ = a.imap;
    ASSERT_TRUE(accounts_write(dir.path() / "accounts.json", {a}));
    auto tls = runtime::TlsConfig::create(runtime::TlsTrust{{}, {peers.ca_file()}});
    ASSERT_TRUE(tls);
    tls_ = *tls;
    auto keychain = std::make_shared<MemoryCredentialStore>();
    keychain->put(a.id, user.password);
    engine.emplace(engine_paths(dir.path()), keychain, *tls);
    std::filesystem::create_directories(downloads());
    host.emplace(rt, *engine, downloads());
  }

  std::filesystem::path downloads() const { return dir.path() / "Downloads"; }

  // Delivers a message through a separate IMAP session and blocks until the server has answered.
  // The lambda captures nothing because the closure is gone once spawn returns; what the coroutine
  // needs is moved into its parameters. Only the promise is passed by reference, which works
  // because result.get() keeps this frame alive until a value is set, on the connect failure path
  // too.
  void append(std::string message) {
    std::promise<Status> done;
    auto result = done.get_future();
    rt.spawn([](ImapSettings settings, std::string password, std::shared_ptr<runtime::TlsConfig> tls, std::string text,
                std::promise<Status>& out) -> runtime::Task<void> {
      auto connecting = imap::imap_connect(std::move(settings), std::move(password), std::move(tls));
      auto session = co_await std::move(connecting);
      if (!session) {
        out.set_value(session.error());
        co_return;
      }
      imap::Command command = imap::Append{"INBOX", {}, std::move(text)};
      auto running = session->run(std::move(command));
      auto ran = co_await std::move(running);
      out.set_value(ran ? Status{} : Status(imap::map_imap_error(ran.error())));
    }(settings_, user.password, tls_, std::move(message), done));
    ASSERT_TRUE(result.get().has_value());
  }

  // The reply as the front end receives it: ok and the value, or the refusal.
  std::pair<bool, boost::json::value> call(std::string name, boost::json::value args) {
    // The callback refers to this local promise, so the function must not return before
    // reply.get() has delivered.
    std::promise<CommandReply> replied;
    auto reply = replied.get_future();
    CommandCall c{std::move(name), std::move(args), "main", [&](CommandReply r) { replied.set_value(std::move(r)); }};
    EXPECT_TRUE(table->dispatch(*host, c));
    CommandReply r = reply.get();
    return {r.ok, r.value};
  }

  const test::TestPeers& peers = test::test_peers();
  const test::PeerUser user = peers.claim_user();
  // Members are destroyed in reverse order: host, then engine, then the temporary directory, then
  // the runtime. Keep rt and dir above engine and host, which use them.
  runtime::Runtime rt{runtime::Runtime::Options{2, 2}};
  util_test::TempDir dir;
  std::shared_ptr<runtime::TlsConfig> tls_;
  ImapSettings settings_;
  std::optional<Engine> engine;
  std::optional<DesktopHost> host;
  std::unique_ptr<CommandTable> table = command_table_build();
};

TEST_F(MessageRowsOnPeersTest, ShowsTheMessageSafelyWithoutMarkingItRead) {
  append(related_message());
  // The uid is 1 because the appended message is the first in this user's INBOX.
  boost::json::object args{{"accountId", "acc-1"}, {"folder", "INBOX"}, {"uid", 1}};
  auto [ok, value] = call("mail_message", args);
  ASSERT_TRUE(ok) << value;
  const auto& detail = value.as_object();
  std::vector<std::string> keys;
  for (const auto& entry : detail) keys.emplace_back(entry.key());
  // A JSON object iterates in insertion order, so this pins the order of the keys as well as their
  // names.
  EXPECT_EQ(keys, (std::vector<std::string>{"uid", "subject", "fromName", "fromAddress", "to", "cc", "date", "seen",
                                            "flagged", "html", "text", "attachments", "blockedRemoteImages",
                                            "remoteImagesLoaded", "preview", "messageId", "references", "replyTo"}));
  std::string html(detail.at("html").as_string());
  // rfind with position 0 can match only at the start, so this is a prefix test: the policy has to
  // stand in the head, ahead of the message's own markup.
  EXPECT_EQ(
      html.rfind("<!doctype html><html><head><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\"", 0),
      0u);
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("onclick"), std::string::npos);
  EXPECT_NE(html.find("<img src=\"data:image/png;base64,"), std::string::npos);
  EXPECT_EQ(html.find("tracker.example"), std::string::npos);
  // Counts the tracker image alone; the two cid: images are embedded and do not add to it.
  EXPECT_EQ(detail.at("blockedRemoteImages").to_number<std::int64_t>(), 1);
  EXPECT_EQ(detail.at("seen").as_bool(), false);
  EXPECT_EQ(detail.at("subject").as_string(), "Vue");
  // The sender's +0200 offset is kept, not converted to UTC or local time.
  EXPECT_EQ(detail.at("date").as_string(), "2025-07-01T10:00:00+02:00");
  EXPECT_EQ(detail.at("messageId").as_string(), "<vue@example.org>");
  // The unnamed inline logo is left out; the named photo and the CSV stay, with their indexes.
  const auto& attachments = detail.at("attachments").as_array();
  ASSERT_EQ(attachments.size(), 2u);
  EXPECT_EQ(attachments[0].at("name").as_string(), "photo.png");
  // First in the list yet index 1: the index is not the position in this array.
  // mail_open_attachment takes the index, so the CSV at position 1 is requested as 2.
  EXPECT_EQ(attachments[0].at("index").to_number<std::int64_t>(), 1);
  EXPECT_EQ(attachments[1].at("name").as_string(), "Liste.CSV");
  EXPECT_EQ(attachments[1].at("index").to_number<std::int64_t>(), 2);
  EXPECT_EQ(attachments[1].at("mimeType").as_string(), "text/csv");
  // The decoded size, 27, not the 36 characters of its base64 form.
  EXPECT_EQ(attachments[1].at("size").to_number<std::int64_t>(), static_cast<std::int64_t>(kCsv.size()));

  // Viewing did not set \Seen: the next fetch still reports the message unread.
  auto again = call("mail_message", args);
  ASSERT_TRUE(again.first);
  EXPECT_EQ(again.second.at("seen").as_bool(), false);
}

TEST_F(MessageRowsOnPeersTest, SavesAttachmentsAsSentUnderFreeNames) {
  append(related_message());
  boost::json::object args{{"accountId", "acc-1"}, {"folder", "INBOX"}, {"uid", 1}, {"index", 2}};
  auto first = call("mail_open_attachment", args);
  ASSERT_TRUE(first.first) << first.second;
  EXPECT_EQ(first.second.at("fileName").as_string(), "Liste.CSV");
  EXPECT_EQ(first.second.at("opened").as_bool(), true);
  EXPECT_EQ(read_file(downloads() / "Liste.CSV"), kCsv);
  auto second = call("mail_open_attachment", args);
  ASSERT_TRUE(second.first);
  // A taken name gets a counter that starts at 2, and the extension comes out in lower case,
  // whereas the free name above kept its .CSV.
  EXPECT_EQ(second.second.at("fileName").as_string(), "Liste (2).csv");
  EXPECT_EQ(read_file(downloads() / "Liste (2).csv"), kCsv);
  EXPECT_EQ(host->opened.size(), 2u);

  // Far past the last index, 2. The refusal carries its code and message in the value.
  args["index"] = 9;
  auto missing = call("mail_open_attachment", args);
  ASSERT_FALSE(missing.first);
  EXPECT_EQ(missing.second.at("code").as_string(), "not_found");
  EXPECT_EQ(missing.second.at("message").as_string(), "Pièce jointe introuvable.");
}

TEST_F(MessageRowsOnPeersTest, TextOnlyMessageHasNoPage) {
  append("From: a@example.org\r\nSubject: Texte\r\n\r\nSeulement du texte.\r\n");
  // Asking for remote images must be harmless when there is no HTML to load them into: html is
  // null and the count is 0.
  auto [ok, value] =
      call("mail_message",
           boost::json::object{{"accountId", "acc-1"}, {"folder", "INBOX"}, {"uid", 1}, {"remoteImages", true}});
  ASSERT_TRUE(ok) << value;
  EXPECT_TRUE(value.at("html").is_null());
  // The text keeps its final CRLF while the preview is trimmed.
  EXPECT_EQ(value.at("text").as_string(), "Seulement du texte.\r\n");
  EXPECT_EQ(value.at("remoteImagesLoaded").to_number<std::int64_t>(), 0);
  EXPECT_EQ(value.at("preview").as_string(), "Seulement du texte.");
}

}  // namespace
}  // namespace mervok
