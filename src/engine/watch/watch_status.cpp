/*
 * Converts watch modes and statuses to and from their JSON forms, and keeps the board with the
 * current status of each account. clear empties the board and begins a new round; open writes an
 * account's entry and returns a ticket carrying the round. The updates made through a ticket do
 * nothing once its round is over, so a task that outlives its rebuild cannot overwrite newer
 * statuses. Changes happen under mutex_ and wake whoever is blocked in wait_for.
 */
#include "engine/watch/watch_status.hpp"

#include <array>

#include "util/time.hpp"

namespace mervok {
namespace {

// Indexed by the enumerator's value, and a found index is cast back to WatchMode, so the order
// here must follow the enum.
constexpr std::array<std::string_view, 4> kModeNames = {"auto", "every5", "every15", "manual"};

template <class T>
boost::json::value or_null(const std::optional<T>& v) {
  if (!v) return nullptr;
  return boost::json::value(*v);
}

}  // namespace

std::string_view watch_mode_text(WatchMode mode) { return kModeNames[static_cast<std::size_t>(mode)]; }

// Accepts two forms: "every5" and {"every5": null} give the same mode. An object with no key,
// several keys or a value other than null is refused.
JsonResult<WatchMode> read_watch_mode(const boost::json::value& v) {
  if (const auto* object = v.if_object()) {
    if (object->size() != 1 || !object->begin()->value().is_null()) {
      return json_invalid_value(v, "a watch mode text or an object with one of them as its single key");
    }
    const boost::json::value key(object->begin()->key());
    auto index = json_as_choice(key, kModeNames);
    if (!index) return index.error();
    return static_cast<WatchMode>(*index);
  }
  auto index = json_as_choice(v, kModeNames);
  if (!index) return index.error();
  return static_cast<WatchMode>(*index);
}

std::string_view watch_method_text(WatchMethod method) {
  switch (method) {
    case WatchMethod::none:
      return "";
    case WatchMethod::connecting:
      return "connecting";
    case WatchMethod::manual:
      return "manual";
    case WatchMethod::idle:
      return "idle";
    case WatchMethod::poll:
      return "poll";
    case WatchMethod::error:
      return "error";
  }
  return "";
}

boost::json::value watch_status_to_value(const WatchStatus& status) {
  boost::json::object o;
  o.emplace("accountId", status.account_id);
  o.emplace("method", watch_method_text(status.method));
  o.emplace("intervalSeconds", or_null(status.interval_seconds));
  o.emplace("idleSupported", or_null(status.idle_supported));
  o.emplace("lastError", or_null(status.last_error));
  o.emplace("lastChange", or_null(status.last_change));
  return o;
}

boost::json::value watch_statuses_to_value(const std::map<std::string, WatchStatus>& statuses) {
  // std::string orders by char_traits<char>, which compares as unsigned bytes: the map is
  // already in the order the front end is promised.
  boost::json::array out;
  out.reserve(statuses.size());
  for (const auto& [id, status] : statuses) out.push_back(watch_status_to_value(status));
  return out;
}

// Called with mutex_ held, since wait_for reads updates_ under the same lock.
void WatchStatusBoard::updated() {
  ++updates_;
  changed_.notify_all();
}

std::uint64_t WatchStatusBoard::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  updated();
  // Tickets of earlier rounds are stale from here on. Woken waiters cannot look before the lock is
  // released, so they never see the board emptied under the old round number.
  return ++round_;
}

WatchTicket WatchStatusBoard::open(std::string account_id, WatchMethod method, std::uint64_t round) {
  std::lock_guard lock(mutex_);
  // A round that is already over writes nothing but still gets a ticket, whose later updates are
  // then ignored. Within the current round, opening an account again replaces its whole status,
  // last change included.
  if (round == round_) {
    WatchStatus status;
    status.account_id = account_id;
    status.method = method;
    entries_.insert_or_assign(account_id, std::move(status));
    updated();
  }
  return WatchTicket{std::move(account_id), round};
}

// The caller must hold mutex_ for as long as it uses the pointer, because clear destroys the
// entries. Null means a stale round or an account without an entry.
WatchStatus* WatchStatusBoard::entry_of(const WatchTicket& ticket) {
  if (ticket.round != round_) return nullptr;
  auto it = entries_.find(ticket.account_id);
  return it == entries_.end() ? nullptr : &it->second;
}

void WatchStatusBoard::set_idle(const WatchTicket& ticket) {
  std::lock_guard lock(mutex_);
  WatchStatus* s = entry_of(ticket);
  if (s == nullptr) return;
  s->method = WatchMethod::idle;
  // An interval left over from polling would be wrong next to idle, and an error from an earlier
  // attempt is settled once the watcher works again.
  s->interval_seconds.reset();
  s->idle_supported = true;
  s->last_error.reset();
  updated();
}

void WatchStatusBoard::set_polling(const WatchTicket& ticket, std::uint64_t interval_seconds, bool idle_supported) {
  std::lock_guard lock(mutex_);
  WatchStatus* s = entry_of(ticket);
  if (s == nullptr) return;
  s->method = WatchMethod::poll;
  s->interval_seconds = interval_seconds;
  s->idle_supported = idle_supported;
  s->last_error.reset();
  updated();
}

void WatchStatusBoard::set_error(const WatchTicket& ticket, std::string message) {
  std::lock_guard lock(mutex_);
  WatchStatus* s = entry_of(ticket);
  if (s == nullptr) return;
  // The interval, IDLE support and last change keep their values, so the status still shows what
  // was known before the failure.
  s->method = WatchMethod::error;
  s->last_error = std::move(message);
  updated();
}

void WatchStatusBoard::record_change(const WatchTicket& ticket, std::chrono::system_clock::time_point when) {
  std::lock_guard lock(mutex_);
  if (ticket.round != round_) return;
  // Unlike the setters, this creates a missing entry rather than dropping the change; the method
  // and error of an existing one stay untouched.
  auto [it, created] = entries_.try_emplace(ticket.account_id);
  if (created) it->second.account_id = ticket.account_id;
  it->second.last_change = rfc3339_utc(when);
  updated();
}

std::map<std::string, WatchStatus> WatchStatusBoard::copy() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

bool WatchStatusBoard::wait_for(std::chrono::steady_clock::duration limit, const Condition& done) const {
  std::unique_lock lock(mutex_);
  // done runs with mutex_ held, on the live entries, first before any waiting and again after each
  // wake-up. False means the limit passed with the condition still unmet.
  return changed_.wait_for(lock, limit, [&] { return done(entries_, updates_); });
}

void record_watch_change(WatchStatusBoard& board, const WatchTicket& ticket) {
  board.record_change(ticket, std::chrono::system_clock::now());
}

}  // namespace mervok
