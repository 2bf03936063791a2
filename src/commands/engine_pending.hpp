#pragma once
// Engine records of the subsystems still to come (sending, rules, the mail cache). Each holds
// the least the Engine and the quit protocol need; a subsystem replaces its type here by its
// own when it lands.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <boost/json/value.hpp>

namespace mervok {

// The stored result of a finished send, in its JSON form.
using SendResultRecord = boost::json::value;

struct AutoRunStatusPending {
  boost::json::value status;
};

struct BusyEntryPending {
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

struct JobPlanPending {
  boost::json::value plan;
};

enum class RuleJobPhase { scanning, ready, applying, finished };

// The single manual rules job.
struct RuleJobPending {
  RuleJobPhase phase = RuleJobPhase::scanning;
  std::vector<std::string> accounts;
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
};

// One folder's cached summaries.
struct FolderCacheEntry {
  boost::json::value cache;
  bool dirty = false;
};

}  // namespace mervok
