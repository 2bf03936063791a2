#pragma once
// Quitting without losing a message being written or cutting a manual rules job in the middle
// of its work.
//
// Quit with no composer open exits at once. Otherwise the quit becomes pending and every
// composer is asked to close; a composer whose page keeps its window (a send in progress, the
// user went back to the message) calls app_quit_cancel. When the last composer is destroyed
// while the quit is pending, the program exits. An exit request while a manual rules job scans
// or applies is deferred once: the job is cancelled and the exit waits for it, 10 s at most.

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "commands/engine.hpp"
#include "commands/quit_state.hpp"

namespace mervok::app {

inline constexpr std::string_view kQuitItemId = "mervok-quit";
inline constexpr std::string_view kQuitItemText = "Quitter Mervok";
inline constexpr std::string_view kQuitAccelerator = "CmdOrCtrl+Q";
// The shell's exit code that asks for a restart; such an exit is never prevented.
inline constexpr int kRestartExitCode = 2147483647;

inline constexpr std::chrono::steady_clock::duration kQuitWaitLimit = std::chrono::seconds(10);
inline constexpr std::chrono::steady_clock::duration kQuitWaitPoll = std::chrono::milliseconds(100);

// A composer window's label begins with "compose-".
bool is_composer_label(std::string_view label);

// The shell facilities the protocol uses; the program implements them over the shell's
// application handle, the tests over a fake.
class QuitShell {
 public:
  virtual ~QuitShell() = default;
  virtual std::vector<std::string> window_labels() = 0;
  // The page decides; the failure text when the request could not be sent.
  virtual std::optional<std::string> request_close(std::string_view label) = 0;
  // Any thread.
  virtual void exit(int code) = 0;
  // "drafts-changed" to every window; a failure is of no interest here.
  virtual void emit_drafts_changed() = 0;
};

// Menu event: only the item "mervok-quit" counts.
void quit_menu_handle(QuitShell& shell, QuitState& quit, std::string_view item_id);

// A window was destroyed: a composer releases its drafts and may end a pending quit.
void window_destroyed_handle(QuitShell& shell, OpenDraftRegistry& open_drafts, QuitState& quit, std::string_view label);

struct ExitDecision {
  bool prevent = false;     // keep the program running for now
  bool start_wait = false;  // spawn quit_wait_task
};

// An exit request. `engine` is null while none is managed. `deferred` is the process-wide flag
// that lets at most one exit request be deferred.
ExitDecision exit_requested_handle(Engine* engine, std::optional<int> code, std::atomic<bool>& deferred);

struct QuitWaitLimits {
  std::chrono::steady_clock::duration limit = kQuitWaitLimit;
  std::chrono::steady_clock::duration poll = kQuitWaitPoll;
};

// Waits for the manual job to stop, then exits with status 0; past the limit it journals a
// warning and exits anyway.
boost::asio::awaitable<void> quit_wait_task(Engine& engine, std::function<void(int)> exit, QuitWaitLimits limits = {});

}  // namespace mervok::app
