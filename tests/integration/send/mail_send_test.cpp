// A whole send against the real peers: delivered once through the SMTP peer and read back by
// an independent parser, one copy in Dovecot's Sent folder, forwarding, and a send id sent once
// however often and however concurrently it is asked for.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>

#include "engine/accounts/memory_credential_store.hpp"
#include "engine/send/send_message.hpp"
#include "fake/fake_server.hpp"
#include "peers/peers_tls.hpp"
#include "peers/test_peers.hpp"
#include "run/run_task.hpp"
#include "util/base64.hpp"
#include "util/json.hpp"

namespace mervok::send {
namespace {

namespace asio = boost::asio;
using test::peers_tls;
using test::test_peers;

// One context serves all the tests of this file. It is created on first use and lives until the
// program exits, so a session left in a fixture's slots after one run_task call still has its
// context in the next call and when the fixture is destroyed.
asio::io_context& io() {
  static asio::io_context context;
  return context;
}

// Runs a coroutine to its end on the shared context and hands back its value. ASSERT macros need a
// function returning void, so an unfinished task is reported by an exception, which GoogleTest
// turns into a test failure.
template <class T>
T run_task(asio::awaitable<T> task) {
  auto out = test_support::run_task(io(), std::move(task));
  if (!out) throw std::runtime_error("task did not finish");
  return std::move(*out);
}

// Lists both Maildir subfolders, since a message may sit in "new" or in "cur" depending on whether
// a client has seen the folder. With the error code, a missing directory gives an empty iterator,
// so a folder not yet created counts as zero messages. The order within a directory is
// unspecified.
std::vector<std::filesystem::path> messages_in(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  for (const char* sub : {"cur", "new"}) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder / sub, ec)) out.push_back(entry.path());
  }
  return out;
}

std::size_t count_messages(const std::filesystem::path& folder) { return messages_in(folder).size(); }

// Binary mode keeps line endings as stored, which the byte comparison with the delivered message
// needs. A file that cannot be opened reads as an empty string.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// What Python's email package reads in the message: headers in order with decoded values,
// attachments (name, type, bytes) and the plain text.
struct ReadBack {
  // A list of pairs rather than a map, so that the order of the headers and any repeated header
  // stay visible to the test.
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::tuple<std::string, std::string, std::string>> attachments;
  std::string text;
};

// Writes the message to a file, runs the Python reader on it and turns the JSON it prints into a
// ReadBack. Each call overwrites the same file in dir. The exit status is not looked at: a reader
// that fails shows up as output that is not a JSON object, and the exception carries that output.
ReadBack read_back(const std::filesystem::path& dir, const std::string& bytes) {
  const auto file = dir / "read-back.eml";
  {
    // The inner block closes the stream, so the bytes are on disk before the reader opens the
    // file.
    std::ofstream out(file, std::ios::binary);
    out << bytes;
  }
  const std::string command = std::string("python3 ") + MERVOK_READ_MESSAGE_PY + " '" + file.string() + "'";
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  auto doc = json_parse(output);
  if (!doc || !doc->is_object()) throw std::runtime_error("the reader gave: " + output);
  ReadBack out;
  const auto& o = doc->as_object();
  for (const auto& h : o.at("headers").as_array()) {
    out.headers.emplace_back(h.as_array().at(0).as_string(), h.as_array().at(1).as_string());
  }
  for (const auto& a : o.at("attachments").as_array()) {
    const auto& r = a.as_object();
    // Attachment bytes travel as base64 because JSON strings cannot hold arbitrary bytes. Data
    // that does not decode becomes "?" and a name that is not a string becomes empty, so the
    // comparison in the test shows the difference.
    auto data = base64_decode(std::string(r.at("data").as_string()));
    out.attachments.emplace_back(r.at("name").is_string() ? std::string(r.at("name").as_string()) : "",
                                 std::string(r.at("type").as_string()), data ? *data : "?");
  }
  if (o.at("text").is_string()) out.text = std::string(o.at("text").as_string());
  return out;
}

// Maildir keeps bare line feeds.
std::string lf_only(std::string text) {
  // Only the carriage return is erased, and the search resumes at the line feed left in its place:
  // "a\r\nb" is found at 1 and becomes "a\nb". A carriage return without a line feed stays.
  for (std::size_t at = 0; (at = text.find("\r\n", at)) != std::string::npos;) text.erase(at, 1);
  return text;
}

using Sent = Result<SendResult>;

// The optional is filled on every normal return, which is why send_at_once dereferences both
// halves without a check.
asio::awaitable<std::optional<Sent>> boxed(asio::awaitable<Sent> task) {
  Sent sent = co_await std::move(task);
  co_return sent;
}

class MailSendTest : public ::testing::Test {
 protected:
  // The tests count deliveries and Sent copies from zero, so each one claims a user of its own and
  // names its directory after it. The password is stored under the same id as the account,
  // "acc-1". A failed ASSERT here keeps the test body from running.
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

  // Built anew for each send over the same fixture members, so the registry, the cache and the
  // session slots carry over from one send to the next. A context made after move_servers_to uses
  // the new account store.
  SendContext context() {
    return SendContext{imap::SessionContext{*accounts_, cache_, store_, slots_, tls_}, registry_};
  }

  // Takes the message by value, so a test can send the same object again or change one field and
  // retry.
  Result<SendResult> send(OutgoingMessage message) {
    return run_task(send_message(context(), "acc-1", std::move(message)));
  }

  // Both sends started at once on one thread: the first runs up to its first wait, then the
  // second starts.
  std::pair<Sent, Sent> send_at_once(const OutgoingMessage& message) {
    using namespace asio::experimental::awaitable_operators;
    auto both = [this, &message]() -> asio::awaitable<std::pair<Sent, Sent>> {
      // The && operator waits for both sends and would cancel one if the other threw. A refused
      // send comes back as a Result value, not an exception, so it leaves the other running.
      auto [a, b] = co_await (boxed(send_message(context(), "acc-1", message)) &&
                              boxed(send_message(context(), "acc-1", message)));
      co_return std::pair<Sent, Sent>{std::move(*a), std::move(*b)};
    };
    return run_task(both());
  }

  // Every server of the account moved to a scripted one that must see no connection.
  void move_servers_to(const test::FakeServer& server) {
    // Rewrites the ports in accounts.json and opens a new store on it, so the next send sees the
    // change. The old store is destroyed here, so no send may be running. Every account must have
    // SMTP settings, as the one from SetUp does.
    auto accounts = accounts_read(dir_ / "accounts.json");
    ASSERT_TRUE(accounts.has_value());
    for (AccountConfig& a : *accounts) {
      a.imap.port = server.port();
      a.smtp->port = server.port();
    }
    ASSERT_TRUE(accounts_write(dir_ / "accounts.json", *accounts).has_value());
    accounts_ = std::make_unique<AccountStore>(dir_ / "accounts.json");
  }

  // Dovecot may keep the folder as ".Sent" or as "Sent", depending on its Maildir layout. When
  // neither exists yet the answer is "Sent", which messages_in reads as empty.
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
  // The explicit length 4 is needed because the data starts with a zero byte: without it the
  // string would be empty.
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
  // Walks the raw message line by line: each must end in CRLF and take at most 1000 bytes with it,
  // the SMTP limit. For "ab\r\n" at 0, end is 3, the byte at 2 is the carriage return, the length
  // is 4 and the next line starts at 4. The check that end is past at keeps end - 1 inside the
  // current line.
  for (std::size_t at = 0; at < d.data.size();) {
    const std::size_t end = d.data.find('\n', at);
    ASSERT_NE(end, std::string::npos);
    ASSERT_GT(end, at);
    EXPECT_EQ(d.data[end - 1], '\r');
    EXPECT_LE(end - at + 1, 1000u);
    at = end + 1;
  }
  // Char may be signed, so the cast is needed for bytes of 0x80 and above to compare as large
  // values.
  for (const char c : d.data) ASSERT_LT(static_cast<unsigned char>(c), 0x80);

  const ReadBack back = read_back(dir_, d.data);
  std::vector<std::string> names;
  for (const auto& [name, value] : back.headers) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"From", "Subject", "Message-ID", "User-Agent", "To", "Cc", "Date",
                                             "MIME-Version", "Content-Type"}));
  EXPECT_EQ(back.headers[0].second, "Frédérique Dupré <" + user_.name + "@example.org>");
  // The line break is removed with nothing put in its place, so the two parts of the subject
  // touch.
  EXPECT_EQ(back.headers[1].second, "RéunionBcc: victime@example.org");
  EXPECT_EQ(back.headers[2].second, sent->message_id);
  EXPECT_EQ(back.headers[4].second, "a@example.org");
  EXPECT_EQ(back.headers[5].second, "A@EXAMPLE.org, b@example.org");
  ASSERT_EQ(back.attachments.size(), 1u);
  EXPECT_EQ(back.attachments[0], std::make_tuple(std::string("été.bin"), std::string("application/octet-stream"),
                                                 std::string("\0\1\2\xff", 4)));
  // SMTP doubles a dot at the start of a line and the receiver takes it off again, so ".ligne"
  // must come back with exactly one dot.
  EXPECT_EQ(back.text, "Bonjour,\n.ligne\n");

  const auto copies = messages_in(sent_folder());
  ASSERT_EQ(copies.size(), 1u);
  // The filed copy is the delivered message byte for byte, with the Bcc line in front and Maildir
  // line endings.
  EXPECT_EQ(read_all(copies[0]), lf_only("Bcc: cache@example.org\r\n" + d.data));

  auto repeated = send(m);
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(*repeated, *sent);
  EXPECT_EQ(test_peers().smtp().deliveries(user_.name).size(), 1u);
  EXPECT_EQ(count_messages(sent_folder()), 1u);
}

TEST_F(MailSendTest, TwoCallsAtOnceWithOneIdDeliverOnceAndARepeatConnectsNowhere) {
  OutgoingMessage m;
  m.send_id = "envoi-3";
  m.to = {"a@example.org"};
  m.text = "Une seule fois.";
  auto [first, second] = send_at_once(m);
  // Exactly one of the two must have succeeded. This has to hold before the references below are
  // chosen, as done is read as a success and refused as an error.
  ASSERT_NE(first.has_value(), second.has_value());
  const Sent& done = first ? first : second;
  const Sent& refused = first ? second : first;
  EXPECT_EQ(done->copy.status, "saved") << done->copy.detail;
  EXPECT_EQ(refused.error(), error_new(code::send_in_progress, "Ce message est déjà en cours d’envoi."));
  EXPECT_EQ(test_peers().smtp().deliveries(user_.name).size(), 1u);
  EXPECT_EQ(count_messages(sent_folder()), 1u);

  // The server has an empty script, so a connection would show in its verdict. The repeat must
  // therefore be answered from the registry alone.
  test::FakeServer nowhere(std::vector<test::Transcript>{});
  move_servers_to(nowhere);
  auto repeated = send(m);
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(*repeated, *done);
  EXPECT_EQ(nowhere.verdict(), "");
  EXPECT_EQ(test_peers().smtp().deliveries(user_.name).size(), 1u);
}

TEST_F(MailSendTest, AForwardCarriesTheAttachmentsOfTheMessageItNames) {
  OutgoingMessage original;
  original.send_id = "envoi-4";
  original.to = {"a@example.org"};
  original.attachments = {{"plan été.pdf", "application/pdf", base64_encode("%PDF-1.4 plan")},
                          {"notes.txt", "text/plain", base64_encode("à lire\r\n")}};
  auto first = send(original);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  // The forward below fetches its attachments from this copy in Sent, so the test stops if it was
  // not filed.
  ASSERT_EQ(first->copy.status, "saved") << first->copy.detail;

  OutgoingMessage forward;
  forward.send_id = "envoi-5";
  forward.to = {"b@example.org"};
  forward.text = "Voici le plan.";
  forward.attachments = {{"mien.bin", "application/octet-stream", base64_encode("own")}};
  // The user is new and has sent one message, so its copy is number 1 in Sent.
  forward.forward = ForwardSource{"Sent", 1};
  auto sent = send(forward);
  ASSERT_TRUE(sent.has_value()) << sent.error().message;
  const auto deliveries = test_peers().smtp().deliveries(user_.name);
  ASSERT_EQ(deliveries.size(), 2u);
  const ReadBack back = read_back(dir_, deliveries[1].data);
  using A = std::tuple<std::string, std::string, std::string>;
  // The forward's own attachment comes first, then those of the original in their order. The CRLF
  // inside notes.txt must survive both trips.
  EXPECT_EQ(back.attachments, (std::vector<A>{{"mien.bin", "application/octet-stream", "own"},
                                              {"plan été.pdf", "application/pdf", "%PDF-1.4 plan"},
                                              {"notes.txt", "text/plain", "à lire\r\n"}}));

  // A new id is needed: under "envoi-5" the registry would answer with the finished send and the
  // missing source would not be looked up.
  forward.send_id = "envoi-6";
  forward.forward = ForwardSource{"Sent", 999};
  auto missing = send(forward);
  ASSERT_FALSE(missing.has_value());
  EXPECT_FALSE(registry_.in_flight("envoi-6"));
  EXPECT_EQ(test_peers().smtp().deliveries(user_.name).size(), 2u);
}

TEST_F(MailSendTest, RefusalsBeforeAnyConnectionFreeTheId) {
  OutgoingMessage m;
  m.send_id = "envoi-2";
  auto none = send(m);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), error_new(code::invalid_address, "Aucun destinataire."));
  EXPECT_FALSE(registry_.in_flight("envoi-2"));
  // Only the underscore differs from the id used before, and that is enough for a refusal with
  // another code.
  m.send_id = "envoi_2";
  EXPECT_EQ(send(m).error().code, code::invalid_configuration);
  // The id refused above is used again. Had it still been held, the answer would be
  // send_in_progress and not invalid_address.
  m.send_id = "envoi-2";
  m.to = {"jerome@exémple.org"};
  auto accented = send(m);
  ASSERT_FALSE(accented.has_value());
  EXPECT_EQ(accented.error().code, code::invalid_address);
  EXPECT_FALSE(registry_.in_flight("envoi-2"));
  EXPECT_TRUE(test_peers().smtp().deliveries(user_.name).empty());
}

}  // namespace
}  // namespace mervok::send
