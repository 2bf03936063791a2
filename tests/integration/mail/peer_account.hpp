#pragma once
// One account on the Dovecot peer for the tests that change messages, and what a second
// connection of the same user sees of a folder afterwards.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/accounts/memory_credential_store.hpp"
#include "engine/imap/connect.hpp"
#include "engine/mail/folder_sync.hpp"
#include "peers/peers_tls.hpp"
#include "peers/test_peers.hpp"
#include "run/run_task.hpp"
#include "runtime/runtime.hpp"

namespace mervok::mail::test_support {

inline constexpr const char* kAccount = "acc-1";
using mervok::test_support::run_task;

// Each UID of the folder with its flags, as another connection of the same user reads them.
using ServerFlags = std::map<std::uint32_t, std::vector<std::string>>;

inline runtime::Task<Result<ServerFlags>> read_server_flags(ImapSettings settings, std::string password,
                                                            std::string folder) {
  auto connecting = imap::imap_connect(std::move(settings), std::move(password), test::peers_tls());
  auto session = co_await std::move(connecting);
  if (!session) co_return session.error();
  imap::Command examine = imap::MailboxCommand{imap::MailboxVerb::examine, std::move(folder)};
  auto examined = co_await session->run(std::move(examine));
  if (!examined) co_return imap::map_imap_error(examined.error());
  if (!examined->counters.exists || *examined->counters.exists == 0) co_return ServerFlags{};
  imap::Command fetch = imap::Fetch{imap::Addressing::sequence,
                                    imap::SequenceSet{{imap::SeqRange{1, std::nullopt}}},
                                    {imap::FetchItem::uid, imap::FetchItem::flags}};
  imap::Retention kept = imap::keep_kinds<imap::FetchData>();
  auto fetched = co_await session->run(std::move(fetch), std::move(kept));
  if (!fetched) co_return imap::map_imap_error(fetched.error());
  ServerFlags flags;
  for (const imap::Response& response : fetched->untagged) {
    const auto& item = std::get<imap::FetchData>(response);
    if (item.uid) flags[*item.uid] = item.flags.value_or(std::vector<std::string>{});
  }
  co_return flags;
}

inline bool has_flag(const std::vector<std::string>& flags, std::string_view flag) {
  return std::find(flags.begin(), flags.end(), flag) != flags.end();
}

class PeerAccountTest : public ::testing::Test {
 protected:
  PeerAccountTest() : user_(test::test_peers().claim_user()) {}

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("mervok-peer-account-" + std::to_string(::getpid()) + "-" +
                                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const auto& imap = test::test_peers().imap();
    use_account(user_, test::PeerEndpoint{imap.host, imap.tls_port});
    cache_ = std::make_unique<MailCache>(dir_ / "mail-cache");
  }
  void TearDown() override {
    slots_.clear();
    std::filesystem::remove_all(dir_);
  }

  // The account acc-1 becomes `user` on that address of the peer.
  void use_account(const test::PeerUser& user, const test::PeerEndpoint& at, bool read_only = false) {
    slots_.clear();
    account_user_ = user;
    settings_ = ImapSettings{at.host, at.port, ConnectionSecurity::tls, user.name};
    AccountConfig account;
    account.id = kAccount;
    account.email = "test@example.org";
    account.imap = settings_;
    account.read_only = read_only;
    ASSERT_TRUE(accounts_write(dir_ / "accounts.json", {account}).has_value());
    accounts_ = std::make_unique<AccountStore>(dir_ / "accounts.json");
    ASSERT_TRUE(run_task(rt_, store_.keychain_password_set(kAccount, user.password)));
    run_task(rt_, credentials_.forget(kAccount));
  }

  MailContext mail() {
    return MailContext{*cache_, imap::SessionContext{*accounts_, credentials_, store_, slots_, test::peers_tls()}};
  }

  // Fills the folder's cache as the message list does.
  void list(const std::string& folder) {
    auto listed = run_task(rt_, mail_messages(mail(), kAccount, folder, 100));
    ASSERT_TRUE(listed) << listed.error().message;
  }

  FolderCache cached(const std::string& folder) {
    return cache_->entry_get(kAccount, folder, [](FolderCacheEntry& entry) { return entry.cache; });
  }

  const CachedSummary* cached_summary(const std::string& folder, std::uint32_t uid) {
    cached_copy_ = cached(folder);
    for (const CachedSummary& s : cached_copy_.messages) {
      if (s.uid == uid) return &s;
    }
    return nullptr;
  }

  ServerFlags server_flags(const std::string& folder) {
    auto flags = run_task(rt_, read_server_flags(settings_, account_user_.password, folder));
    EXPECT_TRUE(flags) << (flags ? "" : flags.error().message);
    return flags ? *flags : ServerFlags{};
  }

  test::PeerUser user_;
  test::PeerUser account_user_;
  std::filesystem::path dir_;
  ImapSettings settings_;
  runtime::Runtime rt_;
  MemoryCredentialStore store_;
  CredentialsCache credentials_;
  imap::SessionSlots slots_;
  std::unique_ptr<AccountStore> accounts_;
  std::unique_ptr<MailCache> cache_;
  FolderCache cached_copy_;
};

}  // namespace mervok::mail::test_support
