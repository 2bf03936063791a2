// Rows of the calendar commands: the snapshot from the cache alone, the synchronisation that
// refreshes it first, and the event writes. Each DAV command of an account but dav_cached
// holds the account's DAV lock from before the cache is loaded until after it is saved.

#include <boost/json/parse.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/dav/dav_snapshot.hpp"
#include "engine/dav/dav_write.hpp"
#include "engine/dav/vevent_write.hpp"
#include "util/time.hpp"
#include "util/uuid.hpp"

namespace mervok {
namespace {

using dav::DavCache;
using dav::DavPeriod;

// Writes the snapshot as text and parses it back, so the answer carries a JSON value, not text.
// This parse overload throws on malformed input, so dav_snapshot_write_json has to produce valid
// JSON.
CommandAnswer snapshot_answer(const dav::DavSnapshot& snapshot) {
  const std::string text = dav::dav_snapshot_write_json(snapshot);
  return CommandAnswer(std::in_place_type<boost::json::value>, boost::json::parse(text));
}

// For failures of the engine's own work. Argument failures come from ArgResult and are returned
// directly by the rows.
CommandAnswer error_answer(EngineError error) {
  return CommandAnswer(std::in_place_type<EngineError>, std::move(error));
}

// Needs neither password nor client and awaits nothing: it shows what the last saved cache holds
// for the period. It does not look at caldav.enabled, so an account with CalDAV switched off is
// still answered from its cache.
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

  // Looked up just to refuse an unknown account; the rest works from the id.
  auto account = account_find(e.accounts.accounts, *account_id);
  if (!account) co_return error_answer(std::move(account).error());
  auto start = dav::dav_period_parse(*start_text);
  if (!start) co_return error_answer(std::move(start).error());
  auto end = dav::dav_period_parse(*end_text);
  if (!end) co_return error_answer(std::move(end).error());
  auto cache = dav::dav_cache_load(e.dav.dav_dir, *account_id);
  if (!cache) co_return error_answer(std::move(cache).error());
  // The empty braces stand for the list of errors, which dav_sync_row fills at the same place; a
  // read of the cache has no pass that could fail.
  co_return snapshot_answer(
      dav::dav_snapshot_build(*account_id, *cache, DavPeriod{*start, *end}, {}, dav::local_time_zone()));
}

// Runs up to two passes over one loaded cache, then saves it and answers with a snapshot. A failed
// pass does not end the call: its message travels inside the snapshot. Failures of the account,
// password, period, cache load or cache save do end it.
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
  // A pass needs both the caller's wish and the account's setting. With syncCalendars true and
  // CalDAV disabled the result is false: no calendar pass runs and no error is recorded.
  const bool calendars = *sync_calendars && account->caldav.enabled;
  const bool contacts = *sync_contacts && account->carddav.enabled;
  std::string password;
  // With both passes off the credential store is left alone, so a missing password cannot fail a
  // call that does not need it.
  if (calendars || contacts) {
    // Awaited before the lock is taken, so a slow credential lookup does not hold up the account's
    // other DAV commands.
    auto got = co_await credentials_get(e.accounts.credentials_cache, *e.accounts.credential_store, *account_id);
    if (!got) co_return error_answer(std::move(got).error());
    password = **got;
  }

  // Declared before held: locals are destroyed in reverse order, so the mutex is still there when
  // held goes.
  auto mutex = dav::account_dav_lock(e.dav.dav_locks, *account_id);
  // Load, change and save have to happen under one lock. Otherwise two commands could load the
  // same cache, and the later save would drop what the earlier one had stored.
  auto held = co_await mutex->lock();

  auto start = dav::dav_period_parse(*start_text);
  if (!start) co_return error_answer(std::move(start).error());
  auto end = dav::dav_period_parse(*end_text);
  if (!end) co_return error_answer(std::move(end).error());
  // Equal bounds are refused too: a period whose start and end are the same instant contains
  // nothing.
  if (*start >= *end) co_return error_answer(error_new(code::invalid_configuration, dav::kDavPeriodInvalid));
  const DavPeriod period{*start, *end};
  auto cache = dav::dav_cache_load(e.dav.dav_dir, *account_id);
  if (!cache) co_return error_answer(std::move(cache).error());

  const date::time_zone& local = dav::local_time_zone();
  std::vector<std::string> errors;
  // Builds the input of either pass from the settings of its kind. It captures the locals of this
  // coroutine by reference, so it must not be kept beyond the call.
  const auto pass_of = [&](const DavSettings& settings, dav::DavKind kind) {
    dav::DavPass pass;
    pass.account_id = *account_id;
    // Both kinds sign in with the IMAP user name; just the base URL differs between the CalDAV and
    // CardDAV settings.
    pass.user = account->imap.username;
    pass.password = password;
    pass.base_url = settings.base_url;
    pass.kind = kind;
    // Contacts are not bound to a period, so an address-book pass leaves period and
    // occurs_in_period at their defaults.
    if (kind == dav::DavKind::calendars) {
      pass.period = period;
      // Captures the zone by reference, since it is needed to place local times, and gets the
      // period as an argument from the pass.
      pass.occurs_in_period = [&local](std::string_view body, const DavPeriod& p) {
        return dav::vevent_occurs_in(body, p, local);
      };
    }
    pass.client = dav::DavClientOptions{e.tls_config};
    return pass;
  };
  // The passes run one after the other because both change the same cache and errors. A failure
  // here does not keep the contacts pass from running.
  if (calendars) {
    auto done = co_await dav::dav_sync_collections(pass_of(account->caldav, dav::DavKind::calendars), *cache, errors);
    if (!done) errors.push_back(done.error().message);
  }
  if (contacts) {
    auto done =
        co_await dav::dav_sync_collections(pass_of(account->carddav, dav::DavKind::address_books), *cache, errors);
    if (!done) errors.push_back(done.error().message);
  }
  // One error is enough to keep the old time: if calendars succeed and contacts fail, synced_at
  // still names the last run without errors.
  if (errors.empty()) cache->synced_at = rfc3339_utc_now();
  // Saved even when a pass failed, so the changes that did reach the cache are kept.
  if (auto saved = dav::dav_cache_save(e.dav.dav_dir, *account_id, *cache); !saved) {
    co_return error_answer(std::move(saved).error());
  }
  // Moves errors away, so the test for synced_at has to come before this line.
  auto snapshot = dav::dav_snapshot_build(*account_id, *cache, period, std::move(errors), local);
  // Writing and parsing the JSON needs the snapshot alone, so the account's next DAV command does
  // not have to wait for it.
  held.unlock();
  co_return snapshot_answer(snapshot);
}

constexpr std::string_view kCalDavDisabled = "CalDAV n’est pas activé pour ce compte.";
constexpr std::string_view kCalendarReadOnly = "Cet agenda est en lecture seule.";
// Sent with code::dav_conflict, as dav::kDavConflict is, so the two cases differ by their text,
// not by their code.
constexpr std::string_view kEventNotCached =
    "L’événement n’est plus présent dans le cache. Synchronisez l’agenda avant de le modifier.";

// The account and its password, refused when CalDAV is off.
struct CalDavAccount {
  // Held by value, so an event write keeps the same settings across its awaits.
  AccountConfig account;
  std::string password;
};

// Takes the id by reference across an await, so the caller's string has to live until this
// finishes. event_save and event_delete await it at once with a string in their own frame.
boost::asio::awaitable<Result<CalDavAccount>> caldav_account(Engine& e, const std::string& account_id) {
  auto account = account_find(e.accounts.accounts, account_id);
  if (!account) co_return std::move(account).error();
  auto password = co_await credentials_get(e.accounts.credentials_cache, *e.accounts.credential_store, account_id);
  if (!password) co_return std::move(password).error();
  // Tested after the password, so an account with CalDAV off and no stored password is told about
  // the password first.
  if (!account->caldav.enabled) co_return error_new(code::invalid_configuration, kCalDavDisabled);
  co_return CalDavAccount{std::move(*account), **password};
}

// The cache's calendar with that id, writable.
Result<const dav::DavCalendar*> writable_calendar(const DavCache& cache, std::string_view calendar_id) {
  // The first calendar with the id decides: read-only is refused with its own code, and an id that
  // matches nothing falls through to "not found".
  for (const auto& calendar : cache.calendars) {
    if (calendar.id != calendar_id) continue;
    if (calendar.read_only) return error_new(code::dav_read_only, kCalendarReadOnly);
    // Points into cache.calendars, so it holds just as long as that list is unchanged. The loop
    // variable has to stay a reference, or this would be the address of a local copy.
    return &calendar;
  }
  return error_not_found("Agenda");
}

// The calendar's URL as a folder, the resource name resolved against it.
Result<std::string> new_resource_url(std::string_view calendar_url, std::string_view name) {
  auto parsed = boost::urls::parse_uri(calendar_url);
  if (!parsed) return error_new(code::invalid_configuration, "Adresse de l’agenda invalide.");
  // An owning copy, because the parsed result is a view that cannot be edited.
  boost::urls::url base(*parsed);
  // Resolution replaces whatever follows the last slash. With the path "/cal/work" the name
  // "a.ics" would give "/cal/a.ics"; with the slash added it gives "/cal/work/a.ics".
  if (!base.path().ends_with("/")) base.set_path(std::string(base.path()) + "/");
  // The name has to be a valid relative reference. The "@" in a generated uid is allowed in a path
  // segment, whereas a colon in the first segment would be refused.
  auto reference = boost::urls::parse_relative_ref(name);
  if (!reference) return error_new(code::invalid_configuration, "Adresse de l’agenda invalide.");
  boost::urls::url out;
  if (!boost::urls::resolve(base, *reference, out)) {
    return error_new(code::invalid_configuration, "Adresse de l’agenda invalide.");
  }
  return std::string(out.buffer());
}

// Creates an event when it has no resource_id, otherwise merges the changes into the cached one.
// Parameters are taken by value so that the coroutine owns them across its suspensions. The server
// is written first, then the cache, all under the account's DAV lock.
boost::asio::awaitable<Status> event_save(Engine& e, std::string account_id, dav::DavEventWrite event) {
  auto found = co_await caldav_account(e, account_id);
  if (!found) co_return std::move(found).error();
  // Content and times are checked before the lock, so an invalid event is refused without waiting
  // for a running synchronisation.
  if (auto checked = dav::event_content_check(event); !checked) co_return checked;
  auto times = dav::event_times(event);
  if (!times) co_return std::move(times).error();
  // Equal times are refused as well: an event from 10:00 to 10:00 does not pass.
  if (times->start >= times->end) co_return error_new(code::invalid_configuration, dav::kEventEndBeforeStart);

  auto mutex = dav::account_dav_lock(e.dav.dav_locks, account_id);
  auto held = co_await mutex->lock();
  auto cache = dav::dav_cache_load(e.dav.dav_dir, account_id);
  if (!cache) co_return std::move(cache).error();
  auto calendar = writable_calendar(*cache, event.calendar_id);
  if (!calendar) co_return std::move(calendar).error();
  // Copied out of the cache, so nothing below depends on the pointer into its calendar list.
  const std::string calendar_url = (*calendar)->url;
  auto client = dav::dav_client_new(found->account.caldav.base_url, found->account.imap.username, found->password,
                                    dav::DavClientOptions{e.tls_config});
  if (!client) co_return std::move(client).error();

  std::string resource_url;
  std::string text;
  std::optional<std::string> etag;
  // A new event gets a fresh uid, which goes into its text and also names its resource. etag stays
  // empty on this path, which sets a creation apart from a replacement when dav_put is called.
  if (!event.resource_id) {
    const std::string uid = uuid_v4() + "@mervok-desktop";
    // iCalendar times go down to the second, so the fraction of the current time is dropped.
    text = dav::write_vevent(uid, event, *times,
                             std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    auto url = new_resource_url(calendar_url, uid + ".ics");
    if (!url) co_return std::move(url).error();
    resource_url = std::move(*url);
  } else {
    auto url = dav::resolve_dav_href(*client, *event.resource_id);
    if (!url) co_return std::move(url).error();
    resource_url = std::string(url->buffer());
    // The key joins calendar and resource URL, so an event known under another calendar is not
    // found here. The cached body is needed as the base of the merge.
    auto cached = cache->calendar_resources.find(dav::dav_resource_key(calendar_url, resource_url));
    if (cached == cache->calendar_resources.end()) co_return error_new(code::dav_conflict, kEventNotCached);
    // The test for a present etag has to come first, since the next one dereferences it. If the
    // page holds etag "a" and a later synchronisation stored "b", the edit is refused before
    // anything is sent.
    if (!event.etag || *event.etag != cached->second.etag || !dav::event_uid_present(event.uid, cached->second.body)) {
      co_return error_new(code::dav_conflict, dav::kDavConflict);
    }
    auto merged = dav::vevent_merge(cached->second.body, event, *times, dav::local_time_zone());
    if (!merged) co_return std::move(merged).error();
    text = std::move(*merged);
    // Equal to the caller's etag at this point; it goes with the PUT as the version being
    // replaced.
    etag = cached->second.etag;
  }
  // The cache is changed after a successful PUT, so a failed upload leaves the entry as it was.
  auto put = co_await dav::dav_put(*client, resource_url, "text/calendar; charset=utf-8", etag, text);
  if (!put) co_return std::move(put).error();
  // Serves both paths: adds the new event or overwrites the old one. Storing *put means that the
  // next edit is compared with the version just written. The text is moved here because the PUT
  // has finished with it.
  cache->calendar_resources.insert_or_assign(dav::dav_resource_key(calendar_url, resource_url),
                                             dav::CachedResource{calendar_url, resource_url, *put, std::move(text)});
  co_return dav::dav_cache_save(e.dav.dav_dir, account_id, *cache);
}

// Follows the order of event_save: account, lock, cache, calendar, client, server, cache again.
// The etag is required here and has to equal the cached one.
boost::asio::awaitable<Status> event_delete(Engine& e, std::string account_id, std::string calendar_id,
                                            std::string resource_id, std::string etag) {
  auto found = co_await caldav_account(e, account_id);
  if (!found) co_return std::move(found).error();
  auto mutex = dav::account_dav_lock(e.dav.dav_locks, account_id);
  auto held = co_await mutex->lock();
  auto cache = dav::dav_cache_load(e.dav.dav_dir, account_id);
  if (!cache) co_return std::move(cache).error();
  auto calendar = writable_calendar(*cache, calendar_id);
  if (!calendar) co_return std::move(calendar).error();
  const std::string calendar_url = (*calendar)->url;
  auto client = dav::dav_client_new(found->account.caldav.base_url, found->account.imap.username, found->password,
                                    dav::DavClientOptions{e.tls_config});
  if (!client) co_return std::move(client).error();
  auto url = dav::resolve_dav_href(*client, resource_id);
  if (!url) co_return std::move(url).error();
  const std::string resource_url(url->buffer());
  // Kept in a variable because it is needed twice: for the lookup now and for the removal after
  // the server has answered.
  const std::string key = dav::dav_resource_key(calendar_url, resource_url);
  auto cached = cache->calendar_resources.find(key);
  // A missing entry and an outdated etag get the same conflict text, whereas event_save has a text
  // of its own for the missing entry.
  if (cached == cache->calendar_resources.end() || cached->second.etag != etag) {
    co_return error_new(code::dav_conflict, dav::kDavConflict);
  }
  // The server goes first: when it refuses, the cached entry stays and the event remains visible.
  if (auto deleted = co_await dav::dav_delete(*client, resource_url, etag); !deleted) co_return deleted;
  cache->calendar_resources.erase(key);
  co_return dav::dav_cache_save(e.dav.dav_dir, account_id, *cache);
}

// Just unpacks the arguments; the rules for the event and its times are applied in event_save.
boost::asio::awaitable<CommandAnswer> dav_event_save_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto event = call.args().record("event", dav::dav_event_write_from_json);
  if (!event) co_return std::move(event).error();
  co_return answer_from(co_await event_save(**engine, std::move(*account_id), std::move(*event)));
}

// All four texts are required, and the first one that fails, in the order read here, is the one
// reported.
boost::asio::awaitable<CommandAnswer> dav_event_delete_row(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto account_id = call.args().text("accountId");
  if (!account_id) co_return std::move(account_id).error();
  auto calendar_id = call.args().text("calendarId");
  if (!calendar_id) co_return std::move(calendar_id).error();
  auto resource_id = call.args().text("resourceId");
  if (!resource_id) co_return std::move(resource_id).error();
  auto etag = call.args().text("etag");
  if (!etag) co_return std::move(etag).error();
  // Four strings in a row: the compiler would not notice two of them being swapped.
  co_return answer_from(co_await event_delete(**engine, std::move(*account_id), std::move(*calendar_id),
                                              std::move(*resource_id), std::move(*etag)));
}

}  // namespace

// These names and their asynchronous kind have to agree with the catalogue, or the program stops
// when the row is added.
void add_dav_command_rows(CommandTable& table) {
  table.add_async("dav_cached", dav_cached_row);
  table.add_async("dav_sync", dav_sync_row);
  table.add_async("dav_event_save", dav_event_save_row);
  table.add_async("dav_event_delete", dav_event_delete_row);
}

}  // namespace mervok
