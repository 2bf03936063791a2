/*
 * Tests IMAP logins on connections opened for that purpose alone, and hands session closing and
 * folder listing on to the slot and listing code. Both login tests take the same path: connect
 * with the given settings, return a connect error unchanged, otherwise log out and answer success.
 */
#include "engine/imap/account_imap.hpp"

namespace mervok::imap {

boost::asio::awaitable<Status> ImapAccountHooksImpl::test_login(ImapSettings imap, std::string password) {
  auto session = co_await imap_connect(std::move(imap), std::move(password), tls_, limits_);
  if (!session) co_return session.error();
  co_await session_logout(*session);
  co_return Status();
}

boost::asio::awaitable<void> ImapAccountHooksImpl::close_session(std::string account_id) {
  co_await session_close(slots_, std::move(account_id));
}

Task<Status> account_test_imap(const AccountStore& accounts, CredentialsCache& cache, CredentialStore& store,
                               TlsContextPtr tls, std::optional<std::string> account_id, ImapSettings imap,
                               std::optional<std::string> password, ConnectLimits limits) {
  std::string chosen;
  // An empty typed password counts as none and falls through to the stored one. A non-empty one
  // wins even when an account id is given, and no account is looked up then.
  if (password && !password->empty()) {
    chosen = std::move(*password);
  } else if (account_id) {
    auto account = account_find(accounts, *account_id);
    if (!account) co_return account.error();
    // The key is the id of the record just found, so an unknown id has already ended the call
    // before the credential store is asked.
    auto stored = co_await credentials_get(cache, store, account->id);
    if (!stored) co_return stored.error();
    chosen = **stored;
  } else {
    co_return error_new(code::invalid_configuration, "Mot de passe IMAP manquant.");
  }
  auto session = co_await imap_connect(std::move(imap), std::move(chosen), std::move(tls), limits);
  if (!session) co_return session.error();
  co_await session_logout(*session);
  co_return Status();
}

Task<Result<boost::json::array>> mail_folders(SessionContext ctx, std::string account_id) {
  auto folders = co_await list_folders(ctx, std::move(account_id));
  if (!folders) co_return folders.error();
  co_return folders_to_json(*folders);
}

}  // namespace mervok::imap
