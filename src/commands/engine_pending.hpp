#pragma once
// The Engine's state of the subsystems still to come (sending). Each holds the least the
// Engine, the quit protocol and the account commands need today; a subsystem moves its state
// into its own library when it lands.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <boost/json/value.hpp>

#include "runtime/account_locks.hpp"
#include "util/guarded.hpp"

namespace mervok {

// The stored result of a finished send, in its JSON form.
using SendResultRecord = boost::json::value;

// Send ids in flight and the stored results of finished sends.
struct SendRegistryState {
  std::set<std::string> in_flight;
  std::map<std::string, SendResultRecord> finished;
};
using SendRegistry = Guarded<SendRegistryState>;

}  // namespace mervok
