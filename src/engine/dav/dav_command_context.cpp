#include "engine/dav/dav_command_context.hpp"

namespace mervok::dav {

Task<Result<std::string>> dav_account_password(DavCommandContext& ctx, const std::string& account_id) {
  if (ctx.credential_store == nullptr) co_return keychain_error();
  auto password = co_await credentials_get(ctx.credentials_cache, *ctx.credential_store, account_id);
  if (!password) co_return password.error();
  co_return text_value(**password);
}

}  // namespace mervok::dav
