// The setup hook: builds the one Engine once the shell's loop is ready. It starts no watcher,
// opens no connection and creates no folder.

#include <fmt/format.h>

#include "app/background_tasks.hpp"
#include "app/program.hpp"
#include "engine/accounts/secret_service_store.hpp"
#include "util/journal.hpp"

namespace mervok::app {

std::optional<std::string> engine_setup(Program& program, shell::App& app) {
  program.set_app(app);
  auto data_dir = app.data_dir();
  if (!data_dir) return data_dir.error().message;
  auto log_dir = app.log_dir();
  if (!log_dir) return log_dir.error().message;
  journal_set_path(*log_dir / "mervok.log");

  auto tls = runtime::TlsConfig::create();
  if (!tls) return tls.error().message;
  std::shared_ptr<CredentialStore> credentials = make_secret_service_store(program.runtime().blocking());

  // Loads accounts.json; a load error stays in the Engine for the account commands to return.
  auto engine = std::make_unique<Engine>(engine_paths(*data_dir), std::move(credentials), std::move(*tls));
  // Draft files are synced to disk, which may take long for a large attachment: off the workers.
  engine->drafts.blocking = &program.runtime().blocking();
  engine->watch.notifier.set(std::make_shared<AppMailChangedNotifier>(program, rules_pass_for(program)));
  engine->watch.watch_tasks.set_spawner(
      [rt = &program.runtime()](runtime::Task<void> task) { return rt->spawn(std::move(task)); });
  program.manage(std::move(engine));

  journal_append("info", "startup", fmt::format("moteur prêt à {} ms", millis_since(program.start())));
  // A wake-up restarts the watchers whether or not the front end has configured them yet.
  program.spawn(wake_check_task(wake_clock_real(), std::make_shared<EngineWatchers>(*program.engine())));
  return std::nullopt;
}

}  // namespace mervok::app
