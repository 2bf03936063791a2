#pragma once
// The hop from any thread to the GTK main thread: work runs in the order it was posted, one
// idle dispatch at a time, so replies and channel messages keep their order.

#include <functional>

namespace mervok::shell {

// Records the calling thread as the main thread; called once by run before the loop starts.
void main_queue_bind();
bool on_main_thread();
// Any thread. Work posted after the loop has ended is dropped unrun.
void main_post(std::function<void()> work);
// Called by run once the loop has ended; later posts are dropped.
void main_queue_close();

}  // namespace mervok::shell
