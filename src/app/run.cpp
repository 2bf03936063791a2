// The program's entry: the start time, the hooks, the generated context built on a thread of
// its own, then the shell's loop.

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/program.hpp"
#include "shell/app_context.hpp"

namespace mervok::app {
namespace {

// Start-up builds the application context on a thread of its own with a stack of 8 MiB
// (8,388,608 bytes). The size is the one the start-up order fixes (the usual main-thread limit
// on Linux), not one the building was measured to need.
inline constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<shell::AppContext> context;
  bool failed = false;
};

void* context_build_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    job->context = shell::app_context_build();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "la construction du contexte de Mervok a échoué : %s\n", e.what());
    job->failed = true;
  } catch (...) {
    std::fprintf(stderr, "la construction du contexte de Mervok a échoué\n");
    job->failed = true;
  }
  return nullptr;
}

shell::AppContext context_build_on_big_stack() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_t thread;
  bool created = pthread_attr_init(&attr) == 0 && pthread_attr_setstacksize(&attr, kContextThreadStack) == 0 &&
                 pthread_create(&thread, &attr, context_build_thread, &job) == 0;
  pthread_attr_destroy(&attr);
  if (!created) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    std::exit(101);
  }
  pthread_join(thread, nullptr);
  if (job.failed || !job.context) std::exit(101);
  return std::move(*job.context);
}

}  // namespace

int run(int argc, char** argv) {
  const auto start = std::chrono::steady_clock::now();
  Program program(start);
  shell::Hooks hooks = program_hooks(program);
  shell::AppContext context = context_build_on_big_stack();
  int status = shell::run(context, std::move(hooks), argc, argv);
  program.shutdown();
  return status;
}

}  // namespace mervok::app
