// Rows of the mailbox watcher commands, and the Engine's side of the watcher rebuild.

#include "commands/command_table.hpp"
#include "commands/engine.hpp"
#include "engine/watch/rebuild_watchers.hpp"

namespace mervok {

// The argument type picks the overload: this one takes the Engine, the qualified call below takes
// a WatchersContext. The context is moved in, so the inner rebuild owns it.
runtime::Task<Status> rebuild_watchers(Engine& engine, WatchLimits limits) {
  WatchersContext ctx = watchers_context(engine.watch, engine.accounts, engine.tls_config, limits);
  auto rebuilding = mervok::rebuild_watchers(std::move(ctx));
  co_return co_await std::move(rebuilding);
}

// Without a notifier installed this does nothing. A failed rebuild is dropped, since the return
// type has no room for it; the command rows below report theirs.
runtime::Task<void> EngineWatchers::restart_watchers() {
  // Only a bool leaves the callback, so no access to the notifier is kept across the await.
  const bool installed = engine_->watch.notifier.with([](const auto& notifier) { return notifier != nullptr; });
  if (!installed) co_return;
  auto rebuilding = rebuild_watchers(*engine_);
  (void)co_await std::move(rebuilding);
}

namespace {

boost::asio::awaitable<CommandAnswer> mail_watch_configure(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  // An unreadable mode returns here and leaves the stored one untouched.
  auto mode = call.args().record("mode", read_watch_mode);
  if (!mode) co_return std::move(mode).error();
  // The mode stays chosen even when the rebuild fails: the next rebuild uses it.
  (*engine)->watch.watch_mode.set(*mode);
  auto rebuilding = rebuild_watchers(**engine);
  co_return answer_from(co_await std::move(rebuilding));
}

// Rebuilds with the mode already stored. Unlike restart_watchers, it does not look for a notifier
// first.
boost::asio::awaitable<CommandAnswer> mail_watch_restart(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) co_return std::move(engine).error();
  auto rebuilding = rebuild_watchers(**engine);
  co_return answer_from(co_await std::move(rebuilding));
}

CommandAnswer mail_watch_status(CommandContext& call) {
  auto engine = call.engine();
  if (!engine) return std::move(engine).error();
  // Works on a copy of the statuses, so the conversion does not read the shared ones while they
  // may change.
  return watch_statuses_to_value((*engine)->watch.watch_status->copy());
}

}  // namespace

void add_watch_command_rows(CommandTable& table) {
  table.add_async("mail_watch_configure", mail_watch_configure);
  table.add_async("mail_watch_restart", mail_watch_restart);
  table.add_sync("mail_watch_status", mail_watch_status);
}

}  // namespace mervok
