/*
 * Reads the JSON file that describes the servers started for a test run and gives tests typed
 * access to endpoints, users, delivered mail and mailbox tools. test_peers() loads the file once
 * per process through TestPeers::load(), where the read_ functions turn JSON objects into structs.
 * A server that is absent from the file is no error until a test asks for it. Problems found here
 * are thrown as PeersUnavailable with a text that says what was missing. Test processes share the
 * claims folder in the run directory, through which claim_user() hands out users.
 */
#include "peers/test_peers.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>

#include "util/files.hpp"
#include "util/json.hpp"

// POSIX leaves this declaration to the program. run_tool() passes it on, so the tools see the same
// environment as the test.
extern char** environ;

namespace mervok::test {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;

// Where claim_user() records its claims, one empty file per claimed user.
constexpr std::string_view kClaimsFolder = "claims";

// Being noreturn lets user() and claim_user() end in this call without a return value.
[[noreturn]] void unavailable(std::string text) { throw PeersUnavailable("test peers: " + std::move(text)); }

// The result has two layers: a read error, and an empty optional for a file that does not exist.
// Both become exceptions here, so callers get the contents or nothing.
std::string read_whole(const fs::path& path) {
  auto read = read_file_if_exists(path);
  if (!read) unavailable("cannot read " + path.string() + ": " + file_error_text(read.error()));
  if (!*read) unavailable(path.string() + " does not exist");
  return std::move(**read);
}

// The key of the port is a parameter because the file names it by its use: "tlsPort",
// "starttlsPort" or plain "port".
JsonResult<PeerEndpoint> read_endpoint(const json::object& o, std::string_view port_key) {
  PeerEndpoint e;
  JsonFields f;
  f.get(json_required<std::string>(o, "host"), e.host);
  f.get(json_required<std::uint16_t>(o, port_key), e.port);
  return f.finish(std::move(e));
}

// Fixes the port key, to give the one-argument reader that the record functions take. The lambda
// holds a view of the key, so the key must outlive it; the string literals used here do.
auto endpoint_reader(std::string_view port_key) {
  return [port_key](const json::object& o) { return read_endpoint(o, port_key); };
}

JsonResult<ImapPeer> read_imap(const json::object& o) {
  ImapPeer p;
  std::string root, log;
  JsonFields f;
  f.get(json_required<std::string>(o, "host"), p.host);
  f.get(json_required<std::uint16_t>(o, "tlsPort"), p.tls_port);
  f.get(json_required<std::uint16_t>(o, "starttlsPort"), p.starttls_port);
  // The one optional entry of this section. The server variants below must be present whenever
  // "imap" is.
  f.get(json_optional_record(o, "ipv6", endpoint_reader("tlsPort")), p.ipv6_tls);
  f.get(json_required_record(o, "starttlsRequired", endpoint_reader("starttlsPort")), p.starttls_required);
  f.get(json_required_record(o, "noStarttls", endpoint_reader("port")), p.no_starttls);
  f.get(json_required_record(o, "noMove", endpoint_reader("tlsPort")), p.no_move);
  f.get(json_required_record(o, "noUidplus", endpoint_reader("tlsPort")), p.no_uidplus);
  f.get(json_required_record(o, "noIdle", endpoint_reader("tlsPort")), p.no_idle);
  f.get(json_required_record(o, "noMoveUidplus", endpoint_reader("tlsPort")), p.no_move_uidplus);
  f.get(json_required<std::string>(o, "capability"), p.capability);
  f.get(json_required<std::string>(o, "separator"), p.separator);
  f.get(json_required<std::string>(o, "sharedPrefix"), p.shared_prefix);
  f.get(json_required<std::string>(o, "maildirRoot"), root);
  f.get(json_required<std::uint32_t>(o, "mailUid"), p.mail_uid);
  f.get(json_required<std::uint32_t>(o, "mailGid"), p.mail_gid);
  f.get(json_required<std::string>(o, "log"), log);
  // JSON gives strings, so the paths go through locals and have to be assigned before p is moved
  // into the result.
  p.maildir_root = root;
  p.log = log;
  return f.finish(std::move(p));
}

JsonResult<SmtpPeer> read_smtp(const json::object& o) {
  SmtpPeer p;
  std::string spool, log;
  JsonFields f;
  f.get(json_required<std::string>(o, "host"), p.host);
  f.get(json_required<std::uint16_t>(o, "starttlsPort"), p.starttls_port);
  f.get(json_required<std::uint16_t>(o, "tlsPort"), p.tls_port);
  f.get(json_required<std::uint16_t>(o, "plainPort"), p.plain_port);
  f.get(json_required<std::uint64_t>(o, "maxSize"), p.max_size);
  f.get(json_required<std::string>(o, "spoolDir"), spool);
  f.get(json_required<std::string>(o, "log"), log);
  p.spool_dir = spool;
  p.log = log;
  return f.finish(std::move(p));
}

JsonResult<DavPeer> read_dav(const json::object& o) {
  DavPeer p;
  std::string storage, log;
  JsonFields f;
  f.get(json_required<std::string>(o, "host"), p.host);
  f.get(json_required<std::uint16_t>(o, "httpsPort"), p.https_port);
  f.get(json_required<std::uint16_t>(o, "httpPort"), p.http_port);
  f.get(json_required<std::string>(o, "httpsUrl"), p.https_url);
  f.get(json_required<std::string>(o, "httpUrl"), p.http_url);
  f.get(json_required<std::string>(o, "storageDir"), storage);
  f.get(json_required<std::string>(o, "log"), log);
  p.storage_dir = storage;
  p.log = log;
  return f.finish(std::move(p));
}

JsonResult<KeyringPeer> read_keyring(const json::object& o) {
  KeyringPeer p;
  JsonFields f;
  f.get(json_required<std::string>(o, "dbusAddress"), p.dbus_address);
  f.get(json_required<std::string>(o, "password"), p.password);
  f.get(json_required<std::string>(o, "collection"), p.collection);
  return f.finish(std::move(p));
}

JsonResult<PeerUser> read_user(const json::object& o) {
  PeerUser u;
  JsonFields f;
  f.get(json_required<std::string>(o, "name"), u.name);
  f.get(json_required<std::string>(o, "password"), u.password);
  return f.finish(std::move(u));
}

// Only this tool's path is read; share_folder() derives the path of its own tool from it.
JsonResult<std::string> read_tool(const json::object& o) { return json_required<std::string>(o, "loadMaildir"); }

// Turns an absent server into an exception that names the command to start it. The name therefore
// has to be the one the start script accepts. The reference points into the TestPeers object and
// is valid as long as that is.
template <class T>
const T& section(const std::optional<T>& peer, std::string_view name) {
  if (!peer) {
    unavailable(std::string(name) + " was not started in this run (scripts/peers/start <dir> " + std::string(name) +
                ")");
  }
  return *peer;
}

// Reads the envelope only. The message itself is in a separate file, which deliveries() loads into
// data.
JsonResult<SmtpDelivery> read_delivery(const json::object& o) {
  SmtpDelivery d;
  JsonFields f;
  f.get(json_required<std::string>(o, "mailFrom"), d.mail_from);
  f.get(json_required<std::vector<std::string>>(o, "rcptTo"), d.rcpt_to);
  f.get(json_required<std::vector<std::string>>(o, "mailOptions"), d.mail_options);
  f.get(json_required<bool>(o, "smtputf8"), d.smtputf8);
  f.get(json_optional<std::string>(o, "authUser"), d.auth_user);
  f.get(json_optional<std::string>(o, "tls"), d.tls);
  return f.finish(std::move(d));
}

}  // namespace

// Only composes the path, for example <root>/user1/Maildir, without checking that it exists.
fs::path ImapPeer::maildir(std::string_view user) const { return maildir_root / fs::path(user) / "Maildir"; }

std::vector<SmtpDelivery> SmtpPeer::deliveries(std::string_view user) const {
  std::vector<fs::path> envelopes;
  std::error_code ec;
  // With the error code given, a spool folder that cannot be opened yields no entries, so a user
  // without a folder has an empty list of deliveries.
  for (const auto& entry : fs::directory_iterator(spool_dir / fs::path(user), ec)) {
    if (entry.path().extension() == ".json") envelopes.push_back(entry.path());
  }
  // A directory is listed in no defined order. Sorting by path makes the result repeatable and
  // puts deliveries in the order of their file names.
  std::sort(envelopes.begin(), envelopes.end());
  std::vector<SmtpDelivery> out;
  for (const auto& path : envelopes) {
    auto doc = json_parse(read_whole(path));
    if (!doc) unavailable(path.string() + ": " + json_error_text(doc.error()));
    auto delivery = json_as_record(*doc, read_delivery);
    if (!delivery) unavailable(path.string() + ": " + json_error_text(delivery.error()));
    fs::path message = path;
    // The message lies beside its envelope: 1.json goes with 1.eml. A missing message file throws,
    // so it has to be in place before the envelope can be seen.
    message.replace_extension(".eml");
    delivery->data = read_whole(message);
    out.push_back(std::move(*delivery));
  }
  return out;
}

std::string DavPeer::calendar_path(std::string_view user) { return "/" + std::string(user) + "/calendar/"; }
std::string DavPeer::tasks_path(std::string_view user) { return "/" + std::string(user) + "/tasks/"; }
std::string DavPeer::contacts_path(std::string_view user) { return "/" + std::string(user) + "/contacts/"; }

// Users and tools are required, while the four server sections are optional, because a run may
// start just some of them.
TestPeers TestPeers::load(const fs::path& file) {
  auto doc = json_parse(read_whole(file));
  if (!doc) unavailable(file.string() + ": " + json_error_text(doc.error()));
  auto top = json_as_object(*doc);
  if (!top) unavailable(file.string() + ": " + json_error_text(top.error()));
  const json::object& o = **top;

  TestPeers peers;
  std::string run_dir, ca_file, tool;
  JsonFields f;
  f.get(json_required<std::string>(o, "runDir"), run_dir);
  f.get(json_required<std::string>(o, "caFile"), ca_file);
  f.get(json_required_record_list(o, "users", read_user), peers.users_);
  f.get(json_required_record(o, "tools", read_tool), tool);
  f.get(json_optional_record(o, "imap", read_imap), peers.imap_);
  f.get(json_optional_record(o, "smtp", read_smtp), peers.smtp_);
  f.get(json_optional_record(o, "dav", read_dav), peers.dav_);
  f.get(json_optional_record(o, "keyring", read_keyring), peers.keyring_);
  // The fields are checked together here, and nothing read above may be used before this test has
  // passed.
  if (!f.ok()) unavailable(file.string() + ": " + json_error_text(*f.error()));
  peers.run_dir_ = run_dir;
  peers.ca_file_ = ca_file;
  peers.load_maildir_tool_ = tool;
  return peers;
}

std::string TestPeers::ca_pem() const { return read_whole(ca_file_); }

// Names must match exactly. The reference points into users_, whereas claim_user() returns a copy.
const PeerUser& TestPeers::user(std::string_view name) const {
  for (const auto& u : users_) {
    if (u.name == name) return u;
  }
  unavailable("no test user named " + std::string(name));
}

// Gives the caller a user that no other test of this run gets. Users are tried in file order, so
// with user1 taken the next call returns user2, also within the same process. Nothing here removes
// a claim, so a user stays taken for as long as the run directory keeps its file.
PeerUser TestPeers::claim_user() const {
  const fs::path claims = run_dir_ / kClaimsFolder;
  std::error_code ec;
  // A folder that already exists is not an error, so parallel tests can all make this call.
  fs::create_directories(claims, ec);
  if (ec) unavailable("cannot create " + claims.string() + ": " + ec.message());
  for (const auto& u : users_) {
    // Only names with this prefix belong to the pool. Other users are reached by name through
    // user() and are never handed out.
    if (!u.name.starts_with("user")) continue;
    // O_EXCL makes the claim atomic across the test processes that ctest runs in parallel.
    int fd = ::open((claims / u.name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // The existence of the file is the whole claim, so it is closed without writing to it.
    if (fd >= 0) {
      ::close(fd);
      return u;
    }
    // EEXIST means that the user is taken, and the next one is tried. Other errors, such as a
    // missing permission, concern the folder and would be reported wrongly as a used-up pool if
    // the loop went on.
    if (errno != EEXIST) unavailable("cannot claim a user in " + claims.string() + ": " + std::strerror(errno));
  }
  unavailable("every pool user of this run is claimed; raise POOL_SIZE in scripts/peers/peerlib/users.py");
}

const ImapPeer& TestPeers::imap() const { return section(imap_, "imap"); }
const SmtpPeer& TestPeers::smtp() const { return section(smtp_, "smtp"); }
const DavPeer& TestPeers::dav() const { return section(dav_, "dav"); }
const KeyringPeer& TestPeers::keyring() const { return section(keyring_, "keyring"); }

namespace {

// Runs one of the peers' tools and waits for it; throws when it fails.
void run_tool(std::vector<std::string> args, const std::string& what) {
  // The pointers refer to the strings in args, which must stay unchanged until the spawn has
  // returned. The list ends with a null pointer, as exec requires.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Takes argv[0] as a path without searching PATH. The error number is the return value, not
  // errno, hence strerror(rc) below.
  int rc = ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) unavailable("cannot run " + args[0] + ": " + std::strerror(rc));
  int status = 0;
  // A signal can interrupt the wait while the child still runs. Giving up then would let the test
  // go on before the tool has finished.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) unavailable("waiting for " + args[0] + ": " + std::strerror(errno));
  }
  // The exit status has a meaning only after a normal exit, so that is tested first. A tool killed
  // by a signal counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) unavailable(args[0] + " failed for " + what);
}

}  // namespace

void TestPeers::load_maildir(std::string_view user, std::string_view folder, std::size_t count, std::string_view kind,
                             std::string_view flags) const {
  std::vector<std::string> args = {
      load_maildir_tool_.string(), run_dir_.string(), std::string(user), std::string(folder),
      std::to_string(count),       "--kind",          std::string(kind)};
  // The option is left out when there are no flags, so the tool never receives an empty value for
  // it.
  if (!flags.empty()) {
    args.push_back("--flags");
    args.push_back(std::string(flags));
  }
  run_tool(std::move(args), std::string(user) + "/" + std::string(folder));
}

void TestPeers::share_folder(std::string_view owner, std::string_view folder, std::string_view reader,
                             const std::vector<std::string>& rights) const {
  // The tool is expected in the same folder as the maildir tool: /t/load gives /t/share-folder.
  // Each right is an argument of its own at the end of the list.
  std::vector<std::string> args = {(load_maildir_tool_.parent_path() / "share-folder").string(), run_dir_.string(),
                                   std::string(owner), std::string(folder), std::string(reader)};
  args.insert(args.end(), rights.begin(), rights.end());
  run_tool(std::move(args), std::string(owner) + "/" + std::string(folder));
}

// Loads on the first call and gives every later caller the same object, also when threads call at
// once. A PeersUnavailable is kept as text rather than left to escape from call_once, which would
// run the load again on the next call. So after one such failure every call throws the same
// message.
const TestPeers& test_peers() {
  static std::once_flag once;
  static std::optional<TestPeers> peers;
  static std::string failure;
  std::call_once(once, [] {
    const char* file = std::getenv("MERVOK_TEST_PEERS");
    // An empty value is treated like an unset variable, and the message tells how to get the peers
    // running.
    if (file == nullptr || *file == '\0') {
      failure =
          "test peers: MERVOK_TEST_PEERS is not set. Run this test through ctest (fixture \"peers\"), or start "
          "the peers with scripts/peers/start <dir> and set MERVOK_TEST_PEERS=<dir>/peers.json";
      return;
    }
    try {
      peers = TestPeers::load(file);
    } catch (const PeersUnavailable& e) {
      failure = e.what();
    }
  });
  if (!peers) throw PeersUnavailable(failure);
  return *peers;
}

// Replaces the session bus address for this process and for children started later. Call it before
// anything connects to the session bus, since an open connection stays with the old one, and while
// no other thread may be reading the environment.
void use_keyring_bus(const KeyringPeer& keyring) {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", keyring.dbus_address.c_str(), 1);
}

}  // namespace mervok::test
