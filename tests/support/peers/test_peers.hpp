#pragma once
// The real test peers of this run (Dovecot, the SMTP server, Radicale, gnome-keyring), as
// scripts/peers/start described them in peers.json. ctest's "peers" fixture starts them and
// sets MERVOK_TEST_PEERS to that file for every integration test.
//
// Nothing here skips a test: a missing file, a peer that was not started or a malformed
// entry throws PeersUnavailable, which GoogleTest reports as a failure of the test.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mervok::test {

class PeersUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct PeerUser {
  std::string name;
  std::string password;
};

struct PeerEndpoint {
  std::string host;
  std::uint16_t port = 0;
};

// Dovecot. Every address below is loopback; the certificate names all of them.
struct ImapPeer {
  std::string host;                      // 127.0.0.1
  std::uint16_t tls_port = 0;            // implicit TLS
  std::uint16_t starttls_port = 0;       // STARTTLS (loopback also allows LOGIN without it)
  std::optional<PeerEndpoint> ipv6_tls;  // ::1, implicit TLS, when the machine has IPv6
  PeerEndpoint starttls_required;        // 127.0.0.2: STARTTLS, LOGIN refused before it
  PeerEndpoint no_starttls;              // 127.0.0.3: plain, STARTTLS not offered
  PeerEndpoint no_move;                  // implicit TLS, MOVE not announced
  PeerEndpoint no_uidplus;               // implicit TLS, UIDPLUS not announced
  PeerEndpoint no_idle;                  // implicit TLS, IDLE not announced
  PeerEndpoint no_move_uidplus;          // implicit TLS, neither MOVE nor UIDPLUS announced
  std::string capability;                // what the full server announces after LOGIN
  std::string separator;                 // "/"
  std::string shared_prefix;             // "shared/": other users' folders, shared/<user>/...
  std::filesystem::path maildir_root;
  std::uint32_t mail_uid = 0;
  std::uint32_t mail_gid = 0;
  std::filesystem::path log;

  // <maildir root>/<user>/Maildir; folder "A/B" is the sub-folder A/B of it.
  std::filesystem::path maildir(std::string_view user) const;
};

// One message the SMTP server accepted, with its envelope.
struct SmtpDelivery {
  std::string mail_from;
  std::vector<std::string> rcpt_to;
  std::vector<std::string> mail_options;  // e.g. "SIZE=1234", "SMTPUTF8", "BODY=8BITMIME"
  bool smtputf8 = false;
  std::optional<std::string> auth_user;  // absent when the client did not authenticate
  std::optional<std::string> tls;        // "starttls", "implicit", or absent (plain)
  std::string data;                      // the message as received, dot-stuffing undone
};

struct SmtpPeer {
  std::string host;
  std::uint16_t starttls_port = 0;  // STARTTLS offered and required before MAIL
  std::uint16_t tls_port = 0;       // implicit TLS
  std::uint16_t plain_port = 0;     // STARTTLS not offered
  std::uint64_t max_size = 0;       // announced as SIZE
  std::filesystem::path spool_dir;
  std::filesystem::path log;

  // Every message stored for `user` ("anonymous" for unauthenticated ones), oldest first.
  // The server stores a message before it answers DATA, so what a client sent is there.
  std::vector<SmtpDelivery> deliveries(std::string_view user) const;
};

struct DavPeer {
  std::string host;
  std::uint16_t https_port = 0;
  std::uint16_t http_port = 0;
  std::string https_url;  // "https://127.0.0.1:<port>/"
  std::string http_url;   // the same collections over plain HTTP
  std::filesystem::path storage_dir;
  std::filesystem::path log;

  // Collections every user starts with: "/<user>/calendar/" (events), "/<user>/tasks/"
  // (tasks), "/<user>/contacts/" (address book).
  static std::string calendar_path(std::string_view user);
  static std::string tasks_path(std::string_view user);
  static std::string contacts_path(std::string_view user);
};

struct KeyringPeer {
  std::string dbus_address;  // the private session bus the keyring is on
  std::string password;      // unlocks the "login" collection
  std::string collection;    // "login", libsecret's default collection
};

class TestPeers {
 public:
  // Reads a peers.json; throws PeersUnavailable naming what is missing or malformed.
  static TestPeers load(const std::filesystem::path& file);

  const std::filesystem::path& run_dir() const { return run_dir_; }
  const std::filesystem::path& ca_file() const { return ca_file_; }
  // The run's certificate authority in PEM: the only one a test client should trust.
  std::string ca_pem() const;

  const std::vector<PeerUser>& users() const { return users_; }
  // A named user ("alice", "bob", "carol", "odd", "user1" ...); throws when unknown.
  const PeerUser& user(std::string_view name) const;
  // A pool user ("userN") that no other test process of this run has claimed, so that tests
  // running in parallel never share a mailbox, a spool folder or a calendar.
  PeerUser claim_user() const;

  // Each throws PeersUnavailable when that peer was not started in this run.
  const ImapPeer& imap() const;
  const SmtpPeer& smtp() const;
  const DavPeer& dav() const;
  const KeyringPeer& keyring() const;

  // Fills a folder of `user` with `count` generated messages (scripts/peers/load-maildir):
  // kind "varied" cycles through plain, HTML, alternative, attachment, inline image,
  // several charsets and malformed messages; "plain" gives small text messages. `flags` are
  // Maildir letters ("S" seen, "F" flagged ...). Throws when the loader fails.
  void load_maildir(std::string_view user, std::string_view folder, std::size_t count, std::string_view kind = "varied",
                    std::string_view flags = "") const;

  // Gives `reader` the acl plugin's rights (doveadm's names: "lookup", "read", "write-seen",
  // "insert" ...) on a folder of `owner`; the reader sees it as shared/<owner>/<folder>
  // (scripts/peers/share-folder). Throws when doveadm fails.
  void share_folder(std::string_view owner, std::string_view folder, std::string_view reader,
                    const std::vector<std::string>& rights) const;

 private:
  std::filesystem::path run_dir_;
  std::filesystem::path ca_file_;
  std::filesystem::path load_maildir_tool_;
  std::vector<PeerUser> users_;
  std::optional<ImapPeer> imap_;
  std::optional<SmtpPeer> smtp_;
  std::optional<DavPeer> dav_;
  std::optional<KeyringPeer> keyring_;
};

// The peers of this run, read once from the file named by MERVOK_TEST_PEERS. Throws
// PeersUnavailable (the test fails, never skips) when that is unset or unreadable.
const TestPeers& test_peers();

// Points this process's D-Bus session bus at the keyring's private bus. libsecret (through
// GLib) reads DBUS_SESSION_BUS_ADDRESS on first use; left unset, GLib would start a bus of
// its own. Call before the first libsecret call of the process.
void use_keyring_bus(const KeyringPeer& keyring);

}  // namespace mervok::test
