#pragma once
// What the mailbox watchers show: the new-mail check mode chosen by the front end, and one
// status per watched account with its JSON form for mail_watch_status.
//
// The statuses sit on one board shared by the rebuild, every watcher task and the status
// command. Each rebuild starts a new round; a task writes with the ticket of the round that
// started it, so a task that was aborted a moment ago but has not yet reached its next
// suspension cannot bring back an entry the rebuild cleared (an account just removed, say).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/json/value.hpp>

#include "util/json.hpp"

namespace mervok {

// In this order; `manual` runs no watcher at all.
enum class WatchMode { auto_, every5, every15, manual };

std::string_view watch_mode_text(WatchMode mode);
// A JSON text "auto", "every5", "every15" or "manual", or an object whose single key is one of
// them with a null value (how a value-less variant is written by some JSON encoders).
JsonResult<WatchMode> read_watch_mode(const boost::json::value& v);

// `none` is an entry that was created by a change before any method was set; it shows as "".
enum class WatchMethod { none, connecting, manual, idle, poll, error };

std::string_view watch_method_text(WatchMethod method);

struct WatchStatus {
  std::string account_id;
  WatchMethod method = WatchMethod::none;
  std::optional<std::uint64_t> interval_seconds;  // while polling
  std::optional<bool> idle_supported;             // once a capability list was read
  std::optional<std::string> last_error;          // message of the error that ended the last attempt
  std::optional<std::string> last_change;         // UTC, RFC 3339

  friend bool operator==(const WatchStatus&, const WatchStatus&) = default;
};

// The keys in the order the front end reads them; absent members are null.
boost::json::value watch_status_to_value(const WatchStatus& status);

// The statuses ordered by the bytes of the account id (a prefix first).
boost::json::value watch_statuses_to_value(const std::map<std::string, WatchStatus>& statuses);

// Which round of watchers a task belongs to, and its account.
struct WatchTicket {
  std::string account_id;
  std::uint64_t round = 0;
};

class WatchStatusBoard {
 public:
  // Removes every entry and starts a new round, whose number it answers.
  std::uint64_t clear();
  // The account's entry of this round: "connecting" or "manual", every optional absent.
  WatchTicket open(std::string account_id, WatchMethod method, std::uint64_t round);

  // A connection succeeded and waits in IDLE.
  void set_idle(const WatchTicket& ticket);
  // A connection succeeded and checks the inbox status every `interval_seconds`.
  void set_polling(const WatchTicket& ticket, std::uint64_t interval_seconds, bool idle_supported);
  // An attempt failed; the other members keep their values.
  void set_error(const WatchTicket& ticket, std::string message);
  // The inbox changed at `when`; creates the entry (method "") when the round has none.
  void record_change(const WatchTicket& ticket, std::chrono::system_clock::time_point when);

  std::map<std::string, WatchStatus> copy() const;

  // Waits until `done(entries, updates)` holds or `limit` passes, answering whether it held;
  // `updates` counts the writes the board took since it was made. For whoever follows the
  // watchers from outside their tasks (tests, diagnostics).
  using Condition = std::function<bool(const std::map<std::string, WatchStatus>&, std::uint64_t updates)>;
  bool wait_for(std::chrono::steady_clock::duration limit, const Condition& done) const;

 private:
  // The entry a current-round write may change, or null for a stale writer.
  WatchStatus* entry_of(const WatchTicket& ticket);
  // Under mutex_, after a write.
  void updated();

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::uint64_t round_ = 0;
  std::uint64_t updates_ = 0;
  std::map<std::string, WatchStatus> entries_;
};

// Sets the account's `lastChange` to the current UTC time.
void record_watch_change(WatchStatusBoard& board, const WatchTicket& ticket);

}  // namespace mervok
