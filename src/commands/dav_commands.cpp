// Rows of the calendar commands: the snapshot from the cache alone, the synchronisation that
// refreshes it first, and the event writes. Each DAV command of an account but dav_cached
// holds the account's DAV lock from before the cache is loaded until after it is saved.

#include <boost/json/parse.hpp>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/dav/dav_snapshot.hpp"
#include "util/time.hpp"

namespace mervok {
namespace {

using dav::DavCache;
using dav::DavPeriod;

CommandAnswer snapshot_answer(const dav::DavSnapshot& snapshot) {
  const std::string text = dav::dav_snapshot_write_json(snapshot);
  return CommandAnswer(std::in_place_type<boost::json::value>, boost::json::parse(text));
}

CommandAnswer error_answer(EngineError error) {
  return CommandAnswer(std::in_place_type<EngineError>, std::move(error));
}

boost::asio::awaitable<CommandAnswer> dav_cached_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto start_text = call.args().text("start");
  if (!start_text) co_return std::move(start_text).error();
  auto end_text = call.args().text("end");
  if (!end_text) co_return std::move(end_text).error();
  Engine& e = **engine;

  auto account = account_find(e.accounts.accounts, *account_id);
  if (!account) co_return error_answer(std::move(account).error());
  auto start = dav::dav_period_parse(*start_text);
  if (!start) co_return error_answer(std::move(start).error());
  auto end = dav::dav_period_parse(*end_text);
  if (!end) co_return error_answer(std::move(end).error());
  auto cache = dav::dav_cache_load(e.dav.dav_dir, *account_id);
  if (!cache) co_return error_answer(std::move(cache).error());
  co_return snapshot_answer(
      dav::dav_snapshot_build(*account_id, *cache, DavPeriod{*start, *end}, {}, dav::local_time_zone()));
}

boost::asio::awaitable<CommandAnswer> dav_sync_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto start_text = call.args().text("start");
  if (!start_text) co_return std::move(start_text).error();
  auto end_text = call.args().text("end");
  if (!end_text) co_return std::move(end_text).error();
  auto sync_calendars = call.args().boolean("syncCalendars");
  if (!sync_calendars) co_return std::move(sync_calendars).error();
  auto sync_contacts = call.args().boolean("syncContacts");
  if (!sync_contacts) co_return std::move(sync_contacts).error();
  Engine& e = **engine;

  auto account = account_find(e.accounts.accounts, *account_id);
  if (!account) co_return error_answer(std::move(account).error());
  const bool calendars = *sync_calendars && account->caldav.enabled;
  const bool contacts = *sync_contacts && account->carddav.enabled;
  std::string password;
  if (calendars || contacts) {
    auto got = co_await credentials_get(e.accounts.credentials_cache, *e.accounts.credential_store, *account_id);
    if (!got) co_return error_answer(std::move(got).error());
    password = **got;
  }

  auto mutex = dav::account_dav_lock(e.dav.dav_locks, *account_id);
  auto held = co_await mutex->lock();

  auto start = dav::dav_period_parse(*start_text);
  if (!start) co_return error_answer(std::move(start).error());
  auto end = dav::dav_period_parse(*end_text);
  if (!end) co_return error_answer(std::move(end).error());
  if (*start >= *end) co_return error_answer(error_new(code::invalid_configuration, dav::kDavPeriodInvalid));
  const DavPeriod period{*start, *end};
  auto cache = dav::dav_cache_load(e.dav.dav_dir, *account_id);
  if (!cache) co_return error_answer(std::move(cache).error());

  const date::time_zone& local = dav::local_time_zone();
  std::vector<std::string> errors;
  const auto pass_of = [&](const DavSettings& settings, dav::DavKind kind) {
    dav::DavPass pass;
    pass.account_id = *account_id;
    pass.user = account->imap.username;
    pass.password = password;
    pass.base_url = settings.base_url;
    pass.kind = kind;
    if (kind == dav::DavKind::calendars) {
      pass.period = period;
      pass.occurs_in_period = [&local](std::string_view body, const DavPeriod& p) {
        return dav::vevent_occurs_in(body, p, local);
      };
    }
    pass.client = dav::DavClientOptions{e.tls_config};
    return pass;
  };
  if (calendars) {
    auto done = co_await dav::dav_sync_collections(pass_of(account->caldav, dav::DavKind::calendars), *cache, errors);
    if (!done) errors.push_back(done.error().message);
  }
  if (contacts) {
    auto done =
        co_await dav::dav_sync_collections(pass_of(account->carddav, dav::DavKind::address_books), *cache, errors);
    if (!done) errors.push_back(done.error().message);
  }
  if (errors.empty()) cache->synced_at = rfc3339_utc_now();
  if (auto saved = dav::dav_cache_save(e.dav.dav_dir, *account_id, *cache); !saved) {
    co_return error_answer(std::move(saved).error());
  }
  auto snapshot = dav::dav_snapshot_build(*account_id, *cache, period, std::move(errors), local);
  held.unlock();
  co_return snapshot_answer(snapshot);
}

}  // namespace

void add_dav_command_rows(CommandTable& table) {
  table.add_async("dav_cached", dav_cached_row);
  table.add_async("dav_sync", dav_sync_row);
}

}  // namespace mervok
