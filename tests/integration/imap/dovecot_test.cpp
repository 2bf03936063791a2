// The IMAP connection, the session-reuse rule and the folder list against Dovecot.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include <boost/asio/io_context.hpp>

#include "engine/accounts/memory_credential_store.hpp"
#include "engine/imap/account_imap.hpp"
#include "engine/imap/folder_list.hpp"
#include "engine/imap/mailbox_name.hpp"
#include "engine/imap/session_slots.hpp"
#include "peers/peers_tls.hpp"
#include "peers/test_peers.hpp"
#include "run/run_task.hpp"

namespace mervok::imap {
namespace {

namespace asio = boost::asio;
using test::peers_tls;
using test::test_peers;

// Sessions are bound to this context: it outlives everything the tests keep.
asio::io_context& io() {
  // Created on first use and shared by all the tests of this file, so a session kept by one call
  // can be used again by the next.
  static asio::io_context context;
  return context;
}

// Runs a task to its end on the shared context and returns its value. A task that does not finish
// throws, which fails the test instead of handing back an empty result.
template <class T>
T run_task(asio::awaitable<T> task) {
  auto out = test_support::run_task(io(), std::move(task));
  if (!out) throw std::runtime_error("task did not finish");
  return std::move(*out);
}

void run_task(asio::awaitable<void> task) { test_support::run_task(io(), std::move(task)); }

ImapSettings settings_for(const test::PeerUser& user, std::string host, std::uint16_t port,
                          ConnectionSecurity security) {
  return ImapSettings{std::move(host), port, security, user.name};
}

TEST(DovecotConnect, LogsInOverImplicitTlsAndOverStarttls) {
  const auto& peers = test_peers();
  const auto user = peers.claim_user();
  const auto& imap = peers.imap();
  for (const ImapSettings& s :
       {settings_for(user, " " + imap.host + " ", imap.tls_port, ConnectionSecurity::tls),
        settings_for(user, imap.starttls_required.host, imap.starttls_required.port, ConnectionSecurity::starttls)}) {
    auto session = run_task(imap_connect(s, user.password, peers_tls()));
    ASSERT_TRUE(session.has_value()) << s.host << ": " << session.error().message;
  }
}

// Each case changes one thing from a login that works, so the error can be traced to a single
// cause: no STARTTLS on the server, a wrong password, or a certificate authority that is not
// trusted.
TEST(DovecotConnect, MapsTheRefusals) {
  const auto& peers = test_peers();
  const auto user = peers.claim_user();
  const auto& imap = peers.imap();
  // Created without the peers' CA file, so the certificate the test server presents cannot be
  // verified.
  auto system_only = runtime::TlsConfig::create();
  ASSERT_TRUE(system_only.has_value());

  auto no_upgrade = run_task(
      imap_connect(settings_for(user, imap.no_starttls.host, imap.no_starttls.port, ConnectionSecurity::starttls),
                   user.password, peers_tls()));
  ASSERT_FALSE(no_upgrade.has_value());
  // With STARTTLS asked for and not offered, connecting must fail with its own error and not go on
  // unencrypted.
  EXPECT_EQ(no_upgrade.error(), starttls_unavailable_error());

  auto wrong = run_task(imap_connect(settings_for(user, imap.host, imap.tls_port, ConnectionSecurity::tls),
                                     "not the password", peers_tls()));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error(), auth_failed_error());

  auto stranger = run_task(
      imap_connect(settings_for(user, imap.host, imap.tls_port, ConnectionSecurity::tls), user.password, *system_only));
  ASSERT_FALSE(stranger.has_value());
  EXPECT_EQ(stranger.error(), tls_certificate_error());
}

// Gives each test a freshly claimed user, an accounts file and a stored password, both under
// "acc-1". Sessions kept in slots_ carry over from one call to the next within a test, which the
// reuse tests depend on.
class DovecotAccount : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto& peers = test_peers();
    user_ = peers.claim_user();
    // Named after the claimed user, so two tests with different users do not share an accounts
    // file.
    dir_ = peers.run_dir() / ("imap-" + user_.name);
    std::filesystem::create_directories(dir_);
    AccountConfig account;
    account.id = "acc-1";
    account.email = user_.name + "@example.org";
    account.imap = settings_for(user_, peers.imap().host, peers.imap().tls_port, ConnectionSecurity::tls);
    ASSERT_TRUE(accounts_write(dir_ / "accounts.json", {account}).has_value());
    accounts_ = std::make_unique<AccountStore>(dir_ / "accounts.json");
    run_task(store_.keychain_password_set("acc-1", user_.password));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  SessionContext context() { return SessionContext{*accounts_, cache_, store_, slots_, tls_}; }

  test::PeerUser user_;
  std::filesystem::path dir_;
  std::unique_ptr<AccountStore> accounts_;
  MemoryCredentialStore store_;
  CredentialsCache cache_;
  SessionSlots slots_;
  TlsContextPtr tls_ = peers_tls();
};

// The path is taken by value because the coroutine may suspend after the caller's copy is gone;
// the session is a reference and must outlive the task.
Task<Result<bool>> create_op(ImapSession& session, std::string path) {
  Command create = MailboxCommand{MailboxVerb::create, std::move(path)};
  auto answer = co_await run_with_limit(session, kOperationLimit, std::move(create));
  if (!answer) co_return map_imap_error(answer.error());
  co_return true;
}

TEST_F(DovecotAccount, ListsSpecialUseFoldersAndDecodesNames) {
  const std::string name = "R\u00e9unions d\u2019\u00e9t\u00e9";
  // The lambda is not itself a coroutine: it passes its captured path on by copy, so the running
  // task does not depend on the lambda staying alive.
  SessionOperation<bool> create = [path = encode_mailbox_name(name)](ImapSession& session) {
    return create_op(session, path);
  };
  auto created = run_task(with_session_once<bool>(context(), "acc-1", create));
  ASSERT_TRUE(created.has_value()) << created.error().message;

  auto folders = run_task(mail_folders(context(), "acc-1"));
  ASSERT_TRUE(folders.has_value()) << folders.error().message;
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& value : *folders) {
    const auto& o = value.as_object();
    // A folder without a role is noted as "-", which keeps ordinary folders comparable in the same
    // list of pairs.
    seen.emplace_back(o.at("role").is_null() ? "-" : std::string(o.at("role").as_string()),
                      std::string(o.at("label").as_string()));
  }
  const std::vector<std::pair<std::string, std::string>> first = {{"inbox", "Réception"},   {"sent", "Envoyés"},
                                                                  {"drafts", "Brouillons"}, {"junk", "Indésirables"},
                                                                  {"trash", "Corbeille"},   {"archive", "Archives"}};
  // Guards the next line, where begin() + 6 would run past the end of a shorter list.
  ASSERT_GE(seen.size(), first.size());
  EXPECT_EQ(std::vector(seen.begin(), seen.begin() + 6), first);
  // The folder was created under its encoded name, so finding the accented label shows that the
  // listing decoded it.
  EXPECT_NE(std::find(seen.begin(), seen.end(), std::pair<std::string, std::string>{"-", name}), seen.end());
}

// An operation that, the first time, makes the server end the session (LOGOUT) and then
// needs it: it fails like a connection the server dropped.
Task<Result<int>> drops_once_op(ImapSession& session, std::shared_ptr<std::atomic<int>> runs) {
  // fetch_add returns the value before the addition, so the first run sees 0 and logs out, and a
  // second run sees 1 and skips to the NOOP.
  if (runs->fetch_add(1) == 0) {
    Command logout = Logout{};
    (void)co_await run_with_limit(session, kOperationLimit, std::move(logout));
  }
  Command noop = Noop{};
  auto answer = co_await run_with_limit(session, kOperationLimit, std::move(noop));
  if (!answer) co_return map_imap_error(answer.error());
  // Reached when the NOOP succeeds; the value is the number of runs so far, which tells the test
  // whether there was a retry.
  co_return runs->load();
}

TEST_F(DovecotAccount, ReplacesADroppedSessionAndRetriesOnce) {
  auto runs = std::make_shared<std::atomic<int>>(0);
  // The counter is shared through a pointer, so copies of the operation, and both of its runs,
  // count on the same number.
  SessionOperation<int> drops = [runs](ImapSession& session) { return drops_once_op(session, runs); };

  // A first call leaves a kept session; the server then ends it under the next operation.
  auto listed = run_task(list_folders(context(), "acc-1"));
  ASSERT_TRUE(listed.has_value()) << listed.error().message;
  // with_session runs the operation again on a new connection after the drop. The first run takes
  // the counter to 1 and fails, the second takes it to 2 and returns it.
  auto result = run_task(with_session<int>(context(), "acc-1", drops));
  ASSERT_TRUE(result.has_value()) << result.error().message;
  EXPECT_EQ(*result, 2) << "run twice: once on the dropped session, once on a new one";

  // The server ends the kept session between calls: the NOOP check finds it and connects again.
  runs->store(0);
  // with_session_once does not retry: with the counter back at 0, the single run logs out, its
  // NOOP fails, and the network error reaches the caller.
  auto once = run_task(with_session_once<int>(context(), "acc-1", drops));
  ASSERT_FALSE(once.has_value());
  EXPECT_EQ(once.error().code, code::network);
  auto after = run_task(list_folders(context(), "acc-1"));
  ASSERT_TRUE(after.has_value()) << after.error().message;
}

// APPEND sends its message as a literal after the server's continuation; the completion
// carries the new UID, and the message is then found by UID.
Task<Result<std::uint32_t>> append_and_find_op(ImapSession& session) {
  // The text {3} followed by a line end looks like the start of an IMAP literal. It must travel as
  // plain content, counted in the length of the message.
  Command append = Append{"INBOX", {"\\Seen"}, "Subject: essai\r\n\r\nBonjour {3}\r\n"};
  auto appended = co_await run_with_limit(session, kOperationLimit, std::move(append));
  if (!appended) co_return map_imap_error(appended.error());
  // The UID comes from the APPENDUID response code, which a server may omit; without it there is
  // nothing to look up.
  const auto* code = appended->completion.code ? std::get_if<CodeAppendUid>(&*appended->completion.code) : nullptr;
  if (code == nullptr) co_return protocol_error();
  // A mailbox must be open before a UID FETCH. EXAMINE opens it read-only, and the body is fetched
  // with PEEK, so the check changes no flags.
  Command examine = MailboxCommand{MailboxVerb::examine, "INBOX"};
  auto opened = co_await run_with_limit(session, kOperationLimit, std::move(examine));
  if (!opened) co_return map_imap_error(opened.error());
  Command fetch =
      Fetch{Addressing::uid, SequenceSet::single(code->uid), {FetchItem::uid, FetchItem::flags, FetchItem::body_peek}};
  // Asks the session to keep the FETCH responses, which the loop below reads from untagged.
  Retention retention = keep_kinds<FetchData>();
  auto fetched = co_await run_with_limit(session, kOperationLimit, std::move(fetch), std::move(retention));
  if (!fetched) co_return map_imap_error(fetched.error());
  for (const Response& response : fetched->untagged) {
    const auto* item = std::get_if<FetchData>(&response);
    // A server may send FETCH data for other messages or without a body, so those are passed over
    // and not taken as a mismatch.
    if (item == nullptr || item->uid != code->uid || item->bodies.empty()) continue;
    if (item->bodies[0].data != "Subject: essai\r\n\r\nBonjour {3}\r\n") co_return protocol_error();
    co_return code->uid;
  }
  co_return error_not_found("Message");
}

TEST_F(DovecotAccount, AppendsAMessageAsALiteral) {
  SessionOperation<std::uint32_t> operation = append_and_find_op;
  auto uid = run_task(with_session_once<std::uint32_t>(context(), "acc-1", operation));
  ASSERT_TRUE(uid.has_value()) << uid.error().message;
  EXPECT_GT(*uid, 0u);
}

// Covers the two hooks in turn: a login test that leaves the slots alone, then the closing of a
// session that an ordinary call has kept.
TEST_F(DovecotAccount, AccountHooksTestALoginAndCloseTheKeptSession) {
  ImapAccountHooksImpl hooks(slots_, tls_);
  const auto& imap = test_peers().imap();
  const ImapSettings settings = settings_for(user_, imap.host, imap.tls_port, ConnectionSecurity::tls);
  EXPECT_TRUE(run_task(hooks.test_login(settings, user_.password)).has_value());
  auto refused = run_task(hooks.test_login(settings, "wrong"));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), auth_failed_error());
  EXPECT_FALSE(slots_.contains("acc-1")) << "a login test never uses the slots";

  ASSERT_TRUE(run_task(list_folders(context(), "acc-1")).has_value());
  // Held across close_session so that the session itself can be checked after its entry has left
  // the slots.
  auto kept = slots_.get("acc-1");
  ASSERT_TRUE(kept->session.has_value());
  run_task(hooks.close_session("acc-1"));
  EXPECT_FALSE(kept->session.has_value());
  EXPECT_FALSE(slots_.contains("acc-1"));
  EXPECT_TRUE(run_task(list_folders(context(), "acc-1")).has_value()) << "the next call connects again";
}

}  // namespace
}  // namespace mervok::imap
