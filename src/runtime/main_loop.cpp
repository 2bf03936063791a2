#include "runtime/main_loop.hpp"

#include <glib.h>

namespace mervok::runtime {

namespace {

gboolean run_posted(gpointer data) {
  (*static_cast<UniqueFunction*>(data))();
  return G_SOURCE_REMOVE;
}

// Also called when the source is dropped unrun (the context went away): the work, and any
// coroutine waiting on it, is released either way.
void free_posted(gpointer data) { delete static_cast<UniqueFunction*>(data); }

}  // namespace

void GlibMainLoop::post(UniqueFunction fn) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new UniqueFunction(std::move(fn)), free_posted);
}

void FakeMainLoop::post(UniqueFunction fn) {
  {
    std::lock_guard hold(mutex_);
    queue_.push_back(std::move(fn));
  }
  arrived_.notify_all();
}

std::size_t FakeMainLoop::run_pending() {
  std::deque<UniqueFunction> batch;
  {
    std::lock_guard hold(mutex_);
    batch.swap(queue_);
  }
  for (auto& work : batch) work();
  return batch.size();
}

bool FakeMainLoop::run_one(std::chrono::milliseconds wait_limit) {
  UniqueFunction work;
  {
    std::unique_lock hold(mutex_);
    if (!arrived_.wait_for(hold, wait_limit, [this] { return !queue_.empty(); })) return false;
    work = std::move(queue_.front());
    queue_.pop_front();
  }
  work();
  return true;
}

std::size_t FakeMainLoop::pending() const {
  std::lock_guard hold(mutex_);
  return queue_.size();
}

}  // namespace mervok::runtime
