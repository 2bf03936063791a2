/*
 * Decides when the program may end. The quit menu exits at once, or asks the composer windows to
 * close and leaves a pending flag, which lets the destruction of the last composer finish the
 * quit. Separately, an exit request during an active rule job cancels the job, and a coroutine
 * waits for it before exiting.
 */
#include "app/quit_protocol.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "util/journal.hpp"

namespace mervok::app {

bool is_composer_label(std::string_view label) { return label.starts_with("compose-"); }

void quit_menu_handle(QuitShell& shell, QuitState& quit, std::string_view item_id) {
  if (item_id != kQuitItemId) return;
  std::vector<std::string> composers;
  for (std::string& label : shell.window_labels()) {
    if (is_composer_label(label)) composers.push_back(std::move(label));
  }
  if (composers.empty()) {
    shell.exit(0);
    return;
  }
  // Set before the first request, so that a window destroyed right away already finds it.
  quit.pending.store(true);
  for (const std::string& label : composers) {
    if (auto failure = shell.request_close(label)) {
      journal_append("error", "window", "demande de fermeture refusée : " + *failure);
    }
  }
}

void window_destroyed_handle(QuitShell& shell, OpenDraftRegistry& open_drafts, QuitState& quit,
                             std::string_view label) {
  if (!is_composer_label(label)) return;
  if (open_drafts.release_window_drafts(label)) shell.emit_drafts_changed();
  if (!quit.pending.load()) return;
  for (const std::string& other : shell.window_labels()) {
    // The shell may still list the window being destroyed, so its own label does not count.
    if (other != label && is_composer_label(other)) return;
  }
  shell.exit(0);
}

ExitDecision exit_requested_handle(Engine* engine, std::optional<int> code, std::atomic<bool>& deferred) {
  if (engine == nullptr || !rule_job_is_active(engine->rules)) return {};
  // Only the first request defers: a later one, such as the exit that ends the wait, passes.
  if (deferred.exchange(true)) return {};
  ExitDecision decision;
  // A restart is not held back, though the job is still cancelled.
  decision.prevent = code != kRestartExitCode;
  decision.start_wait = true;
  rule_job_request_cancel(engine->rules);
  return decision;
}

boost::asio::awaitable<void> quit_wait_task(Engine& engine, std::function<void(int)> exit, QuitWaitLimits limits) {
  const auto deadline = std::chrono::steady_clock::now() + limits.limit;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  while (rule_job_is_active(engine.rules)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      journal_append("warn", "rules", "fermeture : traitement manuel non terminé dans le délai");
      // Past the limit the program exits with the job unfinished.
      break;
    }
    timer.expires_after(limits.poll);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  exit(0);
}

}  // namespace mervok::app
