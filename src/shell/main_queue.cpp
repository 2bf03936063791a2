#include "shell/main_queue.hpp"

#include <atomic>
#include <thread>

#include "runtime/main_loop.hpp"

namespace mervok::shell {
namespace {

std::thread::id g_main;
std::atomic<bool> g_closed{false};

runtime::MainLoop& loop() {
  static runtime::GlibMainLoop* glib = new runtime::GlibMainLoop;  // worker threads may post during exit
  return *glib;
}

}  // namespace

void main_queue_bind() {
  g_main = std::this_thread::get_id();
  g_closed = false;
}

bool on_main_thread() { return std::this_thread::get_id() == g_main; }

void main_post(std::function<void()> work) {
  if (g_closed.load()) return;
  // Same-priority idle sources run in the order they were added, so posts keep their order.
  loop().post([work = std::move(work)] {
    if (!g_closed.load()) work();
  });
}

void main_queue_close() { g_closed = true; }

}  // namespace mervok::shell
