#pragma once
// What the watcher tests against Dovecot share: a notifier that records its calls and lets the
// test wait for them, running a task on the runtime, and another client appending a message.

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "engine/imap/connect.hpp"
#include "engine/watch/mail_changed_notifier.hpp"
#include "run/run_task.hpp"
#include "runtime/runtime.hpp"

namespace mervok::watch_test {

// Far above what any step takes on a loaded machine; a wait returns as soon as it holds.
inline constexpr std::chrono::seconds kPatience{30};

class RecordingNotifier final : public MailChangedNotifier {
 public:
  void mail_changed_notify(std::string account_id) override {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(account_id));
    called_.notify_all();
  }
  bool wait_for_calls(std::size_t count, std::chrono::milliseconds patience = kPatience) {
    std::unique_lock lock(mutex_);
    return called_.wait_for(lock, patience, [&] { return calls_.size() >= count; });
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable called_;
  std::vector<std::string> calls_;
};

// A watcher shows "idle" or "poll" before it has opened the inbox or taken its first count, so
// a message appended at once may become its starting state rather than news. Appending again
// until it reports shows the same thing without depending on that order.
inline constexpr int kAppendAttempts = 10;
inline constexpr std::chrono::milliseconds kReportPatience{3000};  // IDLE news comes within ~0.5 s

template <class Append>
bool append_until_reported(RecordingNotifier& notifier, Append append) {
  for (int attempt = 0; attempt < kAppendAttempts; ++attempt) {
    if (!append()) return false;
    if (notifier.wait_for_calls(1, kReportPatience)) return true;
  }
  return false;
}

// What another mail client does: its own connection, APPEND to the inbox, gone.
inline runtime::Task<Status> append_to_inbox(ImapSettings settings, std::string password, imap::TlsContextPtr tls) {
  auto connecting = imap::imap_connect(std::move(settings), std::move(password), std::move(tls));
  auto session = co_await std::move(connecting);
  if (!session) co_return session.error();
  imap::Command command = imap::Append{"INBOX", {}, "From: a@example.org\r\nSubject: nouveau\r\n\r\nBonjour.\r\n"};
  auto appending = session->run(std::move(command));
  auto appended = co_await std::move(appending);
  if (!appended) co_return imap::map_imap_error(appended.error());
  co_return Status{};
}

}  // namespace mervok::watch_test
