#pragma once
// One task-aware lock per account id, each shared with the tasks that hold it, in a map whose
// own lock is short.

#include <map>
#include <memory>
#include <string>

#include "runtime/async_mutex.hpp"
#include "util/guarded.hpp"

namespace mervok {

using AccountLocks = Guarded<std::map<std::string, std::shared_ptr<runtime::AsyncMutex>>>;

}  // namespace mervok
