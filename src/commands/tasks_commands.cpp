// Rows of the task commands: each finds the account, reads its password, takes the account's
// DAV lock where it synchronises or writes, and runs the tasks library's work.

#include <fmt/format.h>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/dav/dav_command_context.hpp"
#include "engine/dav_tasks/task_snapshot.hpp"
#include "engine/dav_tasks/task_sync.hpp"
#include "engine/dav_tasks/task_write.hpp"

namespace mervok {
namespace {

// Shown to the user when a save or a delete is asked of an account with CalDAV off. The sync row
// does not use it, as it falls back to the cache instead.
constexpr std::string_view kCaldavOff = "CalDAV n’est pas activé pour ce compte.";

using Answer = boost::asio::awaitable<CommandAnswer>;

// Shared by the cached and the sync rows, so the front end gets the same JSON form whether the
// tasks come from disk or from the server.
CommandAnswer snapshot_answer(Result<dav::TaskSnapshot> snapshot) {
  return text_answer_from(std::move(snapshot),
                          [](const dav::TaskSnapshot& s) { return dav::task_snapshot_write_json(s); });
}

// The account with CalDAV on, and its password: what every network task command starts with.
boost::asio::awaitable<Result<dav::TaskAccount>> task_account(Engine& engine, const AccountConfig& account) {
  // The CalDAV switch is not tested in this function. Callers do it first, through caldav_account
  // or, in the sync row, by hand.
  dav::DavCommandContext ctx{engine.accounts.accounts, engine.accounts.credentials_cache,
                             engine.accounts.credential_store.get(), engine.dav,
                             dav::DavClientOptions{engine.tls_config}};
  auto password = co_await dav::dav_account_password(ctx, account.id);
  if (!password) co_return password.error();
  dav::TaskAccount out;
  out.account_id = account.id;
  // The CalDAV user is the IMAP username; this function reads no separate DAV user name.
  out.user = account.imap.username;
  out.password = std::move(*password);
  out.base_url = account.caldav.base_url;
  out.client = dav::DavClientOptions{engine.tls_config};
  co_return out;
}

// An unknown id gives the error of account_find, and a known account with CalDAV off gives
// invalid_configuration. On success the caller gets its own copy of the account, which it can keep
// across its awaits.
Result<AccountConfig> caldav_account(const Engine& engine, const std::string& account_id) {
  auto account = account_find(engine.accounts.accounts, account_id);
  if (!account) return account.error();
  if (!account->caldav.enabled) return error_new(code::invalid_configuration, kCaldavOff);
  return account;
}

// Reads the cache only: no password, no lock and no network, so it also answers for an account
// with CalDAV off. It awaits nothing but is still a coroutine, which is why it is added as async.
Answer dav_tasks_cached_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  // The account found is not used further. The lookup makes an unknown id an error instead of a
  // snapshot for an account that does not exist.
  auto account = account_find((*engine)->accounts.accounts, *account_id);
  if (!account) co_return account.error();
  co_return snapshot_answer(dav::task_snapshot_from_cache((*engine)->dav.dav_dir, *account_id, dav::local_time_zone()));
}

Answer dav_tasks_sync_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto force = call.args().optional_boolean("force");
  if (!force) co_return std::move(force).error();
  Engine& e = **engine;
  auto account = account_find(e.accounts.accounts, *account_id);
  if (!account) co_return account.error();
  // With CalDAV off a sync is not an error: it answers what the cache holds, before any password
  // is read or lock taken.
  if (!account->caldav.enabled)
    co_return snapshot_answer(dav::task_snapshot_from_cache(e.dav.dav_dir, *account_id, dav::local_time_zone()));
  // The password is fetched before the lock, so a slow or failed read does not hold up other work
  // on the account.
  auto prepared = co_await task_account(e, *account);
  if (!prepared) co_return prepared.error();
  // The lock is chosen by account id, so sync, save and delete of one account take turns while
  // other accounts go on. Both locals last until the coroutine ends, and held, declared last, is
  // released before the lock it came from.
  auto lock = dav::account_dav_lock(e.dav.dav_locks, *account_id);
  auto held = co_await lock->lock();
  co_return snapshot_answer(co_await dav::dav_tasks_sync(e.dav.dav_dir, *prepared, *force));
}

Answer dav_task_save_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto write = call.args().record("task", dav::dav_task_write_read);
  if (!write) co_return std::move(write).error();
  Engine& e = **engine;
  auto account = caldav_account(e, *account_id);
  if (!account) co_return account.error();
  // task_account takes the account by reference and awaits inside, so the account must remain a
  // local of this row until it returns.
  auto prepared = co_await task_account(e, *account);
  if (!prepared) co_return prepared.error();
  // Checked before the lock, so an invalid task neither waits for a running sync nor reaches the
  // save. It comes after the account and password steps, whose errors are therefore reported
  // first.
  if (auto valid = dav::dav_task_validate(*write); !valid) co_return valid.error();
  auto lock = dav::account_dav_lock(e.dav.dav_locks, *account_id);
  auto held = co_await lock->lock();
  // The time is taken once the lock is held, so a wait behind a long sync does not make it stale.
  auto saved =
      co_await dav::dav_task_save(e.dav.dav_dir, *prepared, std::move(*write), std::chrono::system_clock::now());
  // The URL of the saved task is returned as "resourceId", the same name under which the delete
  // row expects it.
  co_return answer_from(std::move(saved), [](std::string url) {
    return boost::json::value(boost::json::object{{"resourceId", std::move(url)}});
  });
}

Answer dav_task_delete_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto list_id = call.args().text("listId");
  if (!list_id) co_return std::move(list_id).error();
  auto resource_id = call.args().text("resourceId");
  if (!resource_id) co_return std::move(resource_id).error();
  // The etag may be absent, unlike the list and resource ids, and is then passed on as an empty
  // optional.
  auto etag = call.args().optional_text("etag");
  if (!etag) co_return std::move(etag).error();
  Engine& e = **engine;
  auto account = caldav_account(e, *account_id);
  if (!account) co_return account.error();
  auto prepared = co_await task_account(e, *account);
  if (!prepared) co_return prepared.error();
  auto lock = dav::account_dav_lock(e.dav.dav_locks, *account_id);
  auto held = co_await lock->lock();
  co_return answer_from(co_await dav::dav_task_delete(e.dav.dav_dir, *prepared, *list_id, *resource_id, *etag));
}

}  // namespace

void add_tasks_command_rows(CommandTable& table) {
  table.add_async("dav_tasks_cached", dav_tasks_cached_row);
  table.add_async("dav_tasks_sync", dav_tasks_sync_row);
  table.add_async("dav_task_save", dav_task_save_row);
  table.add_async("dav_task_delete", dav_task_delete_row);
}

}  // namespace mervok
