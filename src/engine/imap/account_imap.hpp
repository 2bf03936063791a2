#pragma once
// The IMAP parts of the account commands and of the folder pane: the login test on a
// connection of its own, closing an account's kept session, account_test_imap and the body
// of mail_folders.

#include <optional>
#include <string>

#include "engine/accounts/account_store.hpp"
#include "engine/accounts/credential_store.hpp"
#include "engine/imap/folder_list.hpp"
#include "engine/imap/session_slots.hpp"

namespace mervok::imap {

// The IMAP side of the account mediator: the login test that account_add and account_update
// run before saving, and the close of the kept session when an account changes or goes.
class ImapAccountHooksImpl {
 public:
  ImapAccountHooksImpl(SessionSlots& slots, TlsContextPtr tls, ConnectLimits limits = {})
      : slots_(slots), tls_(std::move(tls)), limits_(limits) {}

  // imap_connect, then LOGOUT within 5 s whatever it answers.
  // Failures: auth_failed, network, timeout, tls_certificate, ...
  boost::asio::awaitable<Status> test_login(ImapSettings imap, std::string password);
  // Takes the account's kept session out of its slot, waiting for an IMAP operation of that
  // account in progress to finish, and logs it out (at most 5 s). Never fails.
  boost::asio::awaitable<void> close_session(std::string account_id);

 private:
  SessionSlots& slots_;
  TlsContextPtr tls_;
  ConnectLimits limits_;
};

// account_test_imap: logs in with the settings being edited and logs out; changes nothing.
// Without a typed password the stored one of `account_id` is used, but only for an id that
// names an existing account: the keychain also holds "{id}:smtp" items, and a made-up id must
// never send one of them to a typed host.
Task<Status> account_test_imap(const AccountStore& accounts, CredentialsCache& cache, CredentialStore& store,
                               TlsContextPtr tls, std::optional<std::string> account_id, ImapSettings imap,
                               std::optional<std::string> password, ConnectLimits limits = {});

// mail_folders: the account's folder list as its compact JSON array.
Task<Result<boost::json::array>> mail_folders(SessionContext ctx, std::string account_id);

}  // namespace mervok::imap
