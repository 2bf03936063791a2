#include "engine/watch/watcher.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "engine/imap/connect.hpp"
#include "engine/imap/imap_errors.hpp"

namespace mervok {
namespace {

using imap::ImapSession;

using Clock = std::chrono::steady_clock;

struct Watcher {
  WatchTaskSetup s;
  std::uint32_t failures = 0;
  bool first_attempt = true;
  std::optional<Clock::time_point> last_report;
  bool held_back = false;  // a change seen less than the report interval after the last report

  // A change is reported at once unless the last report is too recent; then it waits for
  // flush_due, folded with whatever else comes meanwhile.
  void report_change() {
    if (last_report && s.steady_now() - *last_report < s.limits.report_interval) {
      held_back = true;
      return;
    }
    report_now();
  }

  void flush_due() {
    if (held_back && !until_due()) report_now();
  }

  // How long a held-back change still waits; none when nothing waits or it is due.
  std::optional<runtime::Duration> until_due() const {
    if (!held_back || !last_report) return std::nullopt;
    const auto due = *last_report + s.limits.report_interval;
    const auto now = s.steady_now();
    if (now >= due) return std::nullopt;
    return due - now;
  }

  // The stamp first, under the board's lock; the notifier after, with no lock held.
  void report_now() {
    held_back = false;
    last_report = s.steady_now();
    record_watch_change(*s.board, s.ticket);
    if (s.notifier) s.notifier->mail_changed_notify(s.ticket.account_id);
  }
};

imap::ImapFailure failure_of(const imap::Tagged& completion) {
  imap::ImapFailure failure = imap::ImapFailure::of(
      completion.condition == imap::Condition::no ? imap::FailureKind::no : imap::FailureKind::bad);
  failure.text = completion.text;
  failure.code = completion.code;
  return failure;
}

std::vector<std::string> capabilities_in(const imap::ServerReply& answer) {
  std::vector<std::string> out;
  for (const imap::Response& r : answer.untagged) {
    if (const auto* data = std::get_if<imap::CapabilityData>(&r)) {
      out.insert(out.end(), data->capabilities.begin(), data->capabilities.end());
    }
  }
  if (answer.completion.code) {
    if (const auto* code = std::get_if<imap::CodeCapability>(&*answer.completion.code)) {
      out.insert(out.end(), code->capabilities.begin(), code->capabilities.end());
    }
  }
  return out;
}

struct IdleStarted {
  std::string tag;
  bool news = false;  // something arrived before the server's "+"
};

// Sends IDLE and reads up to the continuation request.
runtime::Task<imap::LayerResult<IdleStarted>> idle_start(ImapSession& session) {
  imap::Command idle = imap::Idle{};
  auto sent = co_await session.send(std::move(idle));
  if (!sent) co_return sent.error();
  IdleStarted started{std::move(*sent), false};
  for (;;) {
    auto response = co_await session.read_response();
    if (!response) co_return response.error();
    if (std::holds_alternative<imap::Continuation>(*response)) co_return std::move(started);
    if (const auto* tagged = std::get_if<imap::Tagged>(&*response)) {
      if (tagged->tag != started.tag) continue;
      // A server that completes IDLE without ever waiting has refused it.
      if (tagged->condition == imap::Condition::ok) co_return imap::ImapFailure::of(imap::FailureKind::unexpected);
      co_return failure_of(*tagged);
    }
    if (is_idle_news(*response)) started.news = true;
  }
}

enum class IdleOutcome { news, quiet, interrupted };

// Waits for the server. Ignored responses (the keep-alive "* OK Still here" of Dovecot) start
// the wait again. A quiet period ends by cancelling the pending read, which leaves the stream
// usable: nothing had been read, so nothing is lost.
runtime::Task<imap::LayerResult<IdleOutcome>> idle_wait(ImapSession& session, runtime::Duration limit) {
  for (;;) {
    auto read = session.read_response();
    auto timed = co_await runtime::with_deadline(limit, std::move(read));
    if (timed.timed_out()) co_return IdleOutcome::quiet;
    auto& response = *timed;
    if (!response) {
      if (response.error().kind == imap::FailureKind::closed) co_return IdleOutcome::interrupted;
      co_return response.error();
    }
    if (is_idle_news(*response)) co_return IdleOutcome::news;
  }
}

// Sends DONE and reads up to the completion of IDLE; true when news arrived meanwhile.
runtime::Task<imap::LayerResult<bool>> idle_done(ImapSession& session, std::string tag) {
  std::string done(imap::kIdleDone);
  auto sent = co_await session.send_raw(std::move(done));
  if (!sent) co_return sent.error();
  bool news = false;
  for (;;) {
    auto response = co_await session.read_response();
    if (!response) co_return response.error();
    if (const auto* tagged = std::get_if<imap::Tagged>(&*response)) {
      if (tagged->tag != tag) continue;
      if (tagged->condition != imap::Condition::ok) co_return failure_of(*tagged);
      co_return news;
    }
    if (is_idle_news(*response)) news = true;
  }
}

// Ends only with the error that broke the connection.
runtime::Task<EngineError> follow_idle(Watcher& w, ImapSession& session) {
  const WatchLimits& limits = w.s.limits;
  w.s.board->set_idle(w.s.ticket);
  imap::Command examine = imap::MailboxCommand{imap::MailboxVerb::examine, "INBOX"};
  imap::Retention nothing{{}, limits.untagged};
  auto examining = imap::run_with_limit(session, limits.examine, std::move(examine), std::move(nothing));
  auto selected = co_await std::move(examining);
  if (!selected) co_return imap::map_imap_error(selected.error());

  auto close_session = [&session] { session.close(); };
  std::optional<Clock::time_point> last_idle;
  for (;;) {
    if (last_idle) {
      const auto since = w.s.steady_now() - *last_idle;
      if (since < limits.idle_gap) co_await runtime::sleep_for(limits.idle_gap - since);
    }
    w.flush_due();
    last_idle = w.s.steady_now();
    auto starting = idle_start(session);
    auto started = co_await runtime::with_deadline(limits.idle_start, std::move(starting), close_session);
    if (started.timed_out()) co_return imap::timeout_error();
    if (!*started) co_return imap::map_imap_error(started->error());
    std::string tag = std::move((*started)->tag);

    IdleOutcome outcome = IdleOutcome::news;
    while (!(*started)->news) {
      // A held-back change is reported when its interval ends, even if the server says
      // nothing more; the IDLE goes on. One that fell due while the IDLE was starting is
      // reported now: until_due() has no wait left to give for it, and the IDLE would
      // otherwise hold it back until the server next speaks.
      w.flush_due();
      runtime::Duration wait = limits.idle_wait;
      const auto due = w.until_due();
      const bool report_first = due && *due < wait;
      if (report_first) wait = *due;
      auto waited = co_await idle_wait(session, wait);
      if (!waited) co_return imap::map_imap_error(waited.error());
      if (*waited == IdleOutcome::quiet && report_first) {
        w.flush_due();
        continue;
      }
      outcome = *waited;
      break;
    }
    if (outcome == IdleOutcome::interrupted) co_return imap::network_error();

    auto ending = idle_done(session, std::move(tag));
    auto done = co_await runtime::with_deadline(limits.idle_done, std::move(ending), close_session);
    if (done.timed_out()) co_return imap::timeout_error();
    if (!*done) co_return imap::map_imap_error(done->error());
    bool changed = outcome == IdleOutcome::news || **done;

    if (outcome == IdleOutcome::quiet) {
      imap::Command noop = imap::Noop{};
      bool news = false;
      imap::UntaggedFilter note_news = [&news](const imap::Response& r) {
        if (is_idle_news(r)) news = true;
        return false;
      };
      imap::Retention retention{std::move(note_news), limits.untagged};
      auto pinging = imap::run_with_limit(session, limits.noop, std::move(noop), std::move(retention));
      auto pinged = co_await std::move(pinging);
      if (!pinged) co_return imap::map_imap_error(pinged.error());
      changed = changed || news;
    }
    if (changed) w.report_change();
  }
}

// Ends only with the error that broke the connection.
runtime::Task<EngineError> follow_polls(Watcher& w, ImapSession& session, bool idle_supported) {
  const runtime::Duration interval = watch_poll_interval(w.s.mode, w.s.unit);
  w.s.board->set_polling(w.s.ticket, whole_seconds(interval), idle_supported);
  std::optional<InboxSnapshot> previous;  // a new connection compares nothing on its first check
  for (;;) {
    w.flush_due();
    imap::Command status =
        imap::StatusQuery{"INBOX", {imap::StatusItem::messages, imap::StatusItem::uid_next, imap::StatusItem::unseen}};
    auto asking = imap::run_with_limit(session, w.s.limits.status, std::move(status),
                                       imap::keep_kinds<imap::StatusData>(w.s.limits.untagged));
    auto answer = co_await std::move(asking);
    if (!answer) co_return imap::map_imap_error(answer.error());
    std::optional<InboxSnapshot> snapshot = inbox_snapshot(answer->untagged);
    if (!snapshot) co_return imap::protocol_error();
    if (previous && *previous != *snapshot) w.report_change();
    previous = snapshot;
    const auto due = w.until_due();
    if (due && *due < interval) {
      co_await runtime::sleep_for(*due);
      w.flush_due();
      co_await runtime::sleep_for(interval - *due);
    } else {
      co_await runtime::sleep_for(interval);
    }
  }
}

// One connection, from connecting until it fails; the session closes (without LOGOUT) when
// this returns.
runtime::Task<EngineError> attempt(Watcher& w) {
  auto connecting = imap::imap_connect(w.s.account.imap, w.s.password, w.s.tls, w.s.limits.connect);
  auto connected = co_await std::move(connecting);
  if (!connected) co_return connected.error();
  ImapSession& session = *connected;

  imap::Command capability = imap::Capability{};
  auto asking = imap::run_with_limit(session, w.s.limits.capability, std::move(capability),
                                     imap::keep_kinds<imap::CapabilityData>(w.s.limits.untagged));
  auto capabilities = co_await std::move(asking);
  if (!capabilities) co_return imap::map_imap_error(capabilities.error());
  const bool idle = offers_idle(capabilities_in(*capabilities));

  // Mail may have come while the connection was down; the first connection of a task has
  // nothing to catch up on.
  if (!w.first_attempt) w.report_change();

  if (w.s.mode == WatchMode::auto_ && idle) co_return co_await follow_idle(w, session);
  co_return co_await follow_polls(w, session, idle);
}

}  // namespace

runtime::Task<void> watch_account(WatchTaskSetup setup) {
  Watcher w;
  w.s = std::move(setup);
  for (;;) {
    EngineError error = co_await attempt(w);
    w.first_attempt = false;
    if (w.failures < std::numeric_limits<std::uint32_t>::max()) ++w.failures;
    const runtime::Duration delay = watch_retry_delay(w.failures, error.code, w.s.unit, w.s.limits);
    w.s.board->set_error(w.s.ticket, std::move(error.message));
    co_await runtime::sleep_for(delay);
  }
}

}  // namespace mervok
