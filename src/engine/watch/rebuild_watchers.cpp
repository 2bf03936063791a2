#include "engine/watch/rebuild_watchers.hpp"

#include <utility>
#include <vector>

namespace mervok {

void WatchTasks::set_spawner(WatchSpawner spawner) {
  std::lock_guard lock(mutex_);
  spawner_ = std::move(spawner);
}

bool WatchTasks::can_spawn() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(spawner_);
}

runtime::TaskHandle WatchTasks::spawn(runtime::Task<void> task) const {
  WatchSpawner spawner;
  {
    std::lock_guard lock(mutex_);
    spawner = spawner_;
  }
  if (!spawner) return {};
  return spawner(std::move(task));
}

void WatchTasks::abort_all() {
  std::map<std::string, runtime::TaskHandle> stopped;
  {
    std::lock_guard lock(mutex_);
    stopped.swap(tasks_);
  }
  for (const auto& [id, handle] : stopped) handle.abort();
}

void WatchTasks::store(std::string account_id, runtime::TaskHandle handle) {
  runtime::TaskHandle replaced;
  {
    std::lock_guard lock(mutex_);
    auto [it, inserted] = tasks_.try_emplace(std::move(account_id));
    if (!inserted) replaced = std::move(it->second);
    it->second = std::move(handle);
  }
  replaced.abort();
}

std::size_t WatchTasks::size() const {
  std::lock_guard lock(mutex_);
  return tasks_.size();
}

bool WatchTasks::contains(const std::string& account_id) const {
  std::lock_guard lock(mutex_);
  return tasks_.contains(account_id);
}

runtime::Task<Status> rebuild_watchers(WatchersContext ctx) {
  runtime::AsyncMutex::Guard rebuilding = co_await ctx.tasks.rebuild_lock().lock();

  ctx.tasks.abort_all();
  const std::uint64_t round = ctx.status->clear();

  // Without the notifier (or a runtime to run tasks on) nothing could report a change: the
  // program is still starting, and the rebuild ends with everything stopped.
  std::shared_ptr<MailChangedNotifier> notifier = ctx.notifier();
  if (!notifier || !ctx.tasks.can_spawn()) co_return Status{};
  const WatchMode mode = ctx.mode();

  auto accounts = accounts_snapshot(ctx.accounts);
  if (!accounts) co_return std::move(accounts).error();

  for (const AccountConfig& account : *accounts) {
    if (ctx.credentials == nullptr) break;
    auto reading = credentials_get(ctx.credentials_cache, *ctx.credentials, account.id);
    auto password = co_await std::move(reading);
    // Not watched, and no status either: the front end shows it as waiting, and a later
    // rebuild that can read the password watches it again.
    if (!password || !*password) continue;
    const runtime::Duration unit = ctx.unit();

    WatchTicket ticket =
        ctx.status->open(account.id, mode == WatchMode::manual ? WatchMethod::manual : WatchMethod::connecting, round);
    if (mode == WatchMode::manual) continue;

    WatchTaskSetup setup{account, **password, ctx.tls, notifier, ctx.status, std::move(ticket), mode, unit, ctx.limits};
    runtime::TaskHandle handle = ctx.tasks.spawn(watch_account(std::move(setup)));
    if (handle.valid()) ctx.tasks.store(account.id, std::move(handle));
  }
  co_return Status{};
}

}  // namespace mervok
