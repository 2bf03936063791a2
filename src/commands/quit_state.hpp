#pragma once
// The quit-pending flag: set when the user chose Quit while composer windows were open, so the
// program exits when the last of them is destroyed; cleared when a composer keeps its window.

#include <atomic>

namespace mervok {

struct QuitState {
  std::atomic<bool> pending{false};
};

}  // namespace mervok
