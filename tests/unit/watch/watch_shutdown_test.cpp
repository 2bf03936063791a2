// The program's end with watchers running: their handles go before the runtime's io_context.

#include <gtest/gtest.h>

#include "app/program.hpp"
#include "util/temp_dir.hpp"

namespace mervok {
namespace {

runtime::Task<void> wait_for_ever() {
  for (;;) co_await runtime::sleep_for(std::chrono::hours(1));
}

TEST(WatchShutdown, TheProgramEndsCleanlyWithAWatcherTaskStillRunning) {
  util_test::TempDir dir;
  auto program = std::make_unique<app::Program>(std::chrono::steady_clock::now());
  auto engine = std::make_unique<Engine>(engine_paths(dir.path()), nullptr, nullptr);
  Engine* managed = engine.get();
  program->manage(std::move(engine));
  managed->watch.watch_tasks.store("acc-1", program->runtime().spawn(wait_for_ever()));
  ASSERT_EQ(managed->watch.watch_tasks.size(), 1u);
  program.reset();  // a handle kept past the io_context would touch its freed strand service
}

}  // namespace
}  // namespace mervok
