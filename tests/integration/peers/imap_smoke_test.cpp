// Dovecot answers a real LOGIN and LIST over implicit TLS and over STARTTLS, with the
// special-use folders, and each variant announces what it should.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/test_peers.hpp"
#include "smoke_client.hpp"

namespace mervok::test {
namespace {

namespace asio = boost::asio;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Makes an IMAP quoted string: a"b\c becomes "a\"b\\c" with its outer quotes. CR and LF pass
// through unchanged, so the text must not contain them.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string login(const PeerUser& user) { return "LOGIN " + quoted(user.name) + " " + quoted(user.password); }

// Expects the lines of a LIST sent with tag a2. Each entry must equal a whole line, attributes
// included, but extra folders and another order are accepted.
void expect_special_use_folders(const std::vector<std::string>& list) {
  for (const char* entry : {"(\\HasNoChildren \\Sent) \"/\" Sent", "(\\HasNoChildren \\Drafts) \"/\" Drafts",
                            "(\\HasNoChildren \\Trash) \"/\" Trash", "(\\HasNoChildren \\Junk) \"/\" Junk",
                            "(\\HasNoChildren \\Archive) \"/\" Archive", "(\\HasNoChildren) \"/\" INBOX"}) {
    EXPECT_THAT(list, Contains(std::string("* LIST ") + entry));
  }
  EXPECT_THAT(list.back(), StartsWith("a2 OK"));
}

TEST(ImapPeer, LoginAndListOverImplicitTls) {
  const TestPeers& peers = test_peers();
  const PeerUser user = peers.claim_user();
  asio::io_context io;
  auto tls = client_tls(peers.ca_file());
  run_task(io, [&]() -> asio::awaitable<void> {
    LineClient c(io);
    co_await c.connect(peers.imap().host, peers.imap().tls_port);
    // With implicit TLS the handshake precedes the greeting, so nothing may be read before it.
    co_await c.start_tls(tls);
    EXPECT_THAT(co_await c.read_line(), StartsWith("* OK"));
    EXPECT_THAT((co_await c.imap("a1", login(user))).back(), StartsWith("a1 OK"));
    expect_special_use_folders(co_await c.imap("a2", "LIST \"\" \"*\""));
    EXPECT_THAT((co_await c.imap("a3", "LOGOUT")).back(), StartsWith("a3 OK"));
  }());
}

// 127.0.0.2 is not loopback-secured: LOGIN is refused until STARTTLS, then accepted.
TEST(ImapPeer, LoginAndListOverStarttls) {
  const TestPeers& peers = test_peers();
  const PeerUser user = peers.claim_user();
  const PeerEndpoint& at = peers.imap().starttls_required;
  asio::io_context io;
  auto tls = client_tls(peers.ca_file());
  run_task(io, [&]() -> asio::awaitable<void> {
    LineClient c(io);
    co_await c.connect(at.host, at.port);
    EXPECT_THAT(co_await c.read_line(), AllOf(StartsWith("* OK"), HasSubstr("STARTTLS"), HasSubstr("LOGINDISABLED")));
    // The refusal leaves the connection open, so the same session can go on to STARTTLS.
    EXPECT_THAT((co_await c.imap("a0", login(user))).back(), StartsWith("a0 NO [PRIVACYREQUIRED]"));
    EXPECT_THAT((co_await c.imap("a1", "STARTTLS")).back(), StartsWith("a1 OK"));
    co_await c.start_tls(tls);
    // Tag a1 can be used again because the reply to STARTTLS has already been read in full.
    EXPECT_THAT((co_await c.imap("a1", login(user))).back(), StartsWith("a1 OK"));
    expect_special_use_folders(co_await c.imap("a2", "LIST \"\" \"*\""));
  }());
}

TEST(ImapPeer, NoStarttlsVariantRefusesTheUpgrade) {
  const TestPeers& peers = test_peers();
  // No user is claimed, since this test never logs in.
  const PeerEndpoint& at = peers.imap().no_starttls;
  asio::io_context io;
  run_task(io, [&]() -> asio::awaitable<void> {
    LineClient c(io);
    co_await c.connect(at.host, at.port);
    EXPECT_THAT(co_await c.read_line(), AllOf(StartsWith("* OK"), Not(HasSubstr("STARTTLS"))));
    EXPECT_THAT((co_await c.imap("a1", "STARTTLS")).back(), StartsWith("a1 BAD"));
  }());
}

// The loader writes Maildir files behind Dovecot's back; Dovecot numbers them in order.
TEST(ImapPeer, LoaderFillsAFolderInOrder) {
  const TestPeers& peers = test_peers();
  const PeerUser user = peers.claim_user();
  // Loaded before the session opens, so that SELECT counts the 25 messages. "S" is Maildir's seen
  // flag and should surface as \Seen.
  peers.load_maildir(user.name, "Archive/2025", 25, "varied", "S");
  asio::io_context io;
  auto tls = client_tls(peers.ca_file());
  run_task(io, [&]() -> asio::awaitable<void> {
    LineClient c(io);
    co_await c.connect(peers.imap().host, peers.imap().tls_port);
    co_await c.start_tls(tls);
    co_await c.read_line();
    co_await c.imap("a1", login(user));
    EXPECT_THAT(co_await c.imap("a2", "SELECT \"Archive/2025\""), Contains("* 25 EXISTS"));
    // BODY.PEEK does not set \Seen, so the flag found below must come from the loader and not from
    // this fetch.
    auto first = co_await c.imap("a3", "UID FETCH 1 (FLAGS BODY.PEEK[HEADER.FIELDS (MESSAGE-ID)])");
    EXPECT_THAT(first.front(), AllOf(StartsWith("* 1 FETCH (UID 1 FLAGS ("), HasSubstr("\\Seen")));
    // The loader's first message, 0.0, is the one that received UID 1, which shows that numbering
    // follows the order of writing.
    EXPECT_THAT(first, Contains("Message-ID: <0.0@mervok.test>"));
  }());
}

struct VariantCase {
  const char* name;
  // A pointer to member, so the table can name an endpoint before any ImapPeer object is at hand;
  // peers.imap().*v.endpoint resolves it for each case.
  PeerEndpoint ImapPeer::*endpoint;
  std::vector<std::string> missing;
};

TEST(ImapPeer, VariantsLeaveOutTheirExtensions) {
  const TestPeers& peers = test_peers();
  const PeerUser user = peers.claim_user();
  auto tls = client_tls(peers.ca_file());
  for (const VariantCase& v : {VariantCase{"no MOVE", &ImapPeer::no_move, {"MOVE"}},
                               VariantCase{"no UIDPLUS", &ImapPeer::no_uidplus, {"UIDPLUS"}},
                               VariantCase{"no IDLE", &ImapPeer::no_idle, {"IDLE"}},
                               VariantCase{"no MOVE, no UIDPLUS", &ImapPeer::no_move_uidplus, {"MOVE", "UIDPLUS"}}}) {
    SCOPED_TRACE(v.name);
    const PeerEndpoint& at = peers.imap().*v.endpoint;
    asio::io_context io;
    run_task(io, [&]() -> asio::awaitable<void> {
      LineClient c(io);
      co_await c.connect(at.host, at.port);
      co_await c.start_tls(tls);
      co_await c.read_line();
      co_await c.imap("a1", login(user));
      // Asked after login, because a server may announce a different list once the user is
      // authenticated.
      auto lines = co_await c.imap("a2", "CAPABILITY");
      EXPECT_THAT(lines.front(), StartsWith("* CAPABILITY "));
      for (const std::string& missing : v.missing) {
        // The spaces on both sides make this a whole-word search, and the one added at the end
        // lets the last capability match too. A longer name that merely contains "MOVE" does not
        // count.
        EXPECT_THAT(lines.front() + " ", Not(HasSubstr(" " + missing + " ")));
      }
      // Guards the checks above: an empty or truncated list would also lack the extension, so the
      // line must still hold its usual middle and end.
      EXPECT_THAT(lines.front(), AllOf(HasSubstr(" NAMESPACE "), EndsWith(" ACL RIGHTS=texk")));
    }());
  }
}

}  // namespace
}  // namespace mervok::test
