#include "engine/imap/wire/retention.hpp"

namespace mervok::imap {

UntaggedIntake::UntaggedIntake(Retention retention) : retention_(std::move(retention)) {}

bool UntaggedIntake::fold(const Response& response) {
  if (const auto* exists = std::get_if<ExistsData>(&response)) {
    counters_.exists = exists->count;
    return true;
  }
  if (const auto* recent = std::get_if<RecentData>(&response)) {
    counters_.recent = recent->count;
    return true;
  }
  if (std::holds_alternative<ExpungeData>(response)) {
    if (counters_.expunged < UINT32_MAX) ++counters_.expunged;
    if (counters_.exists && *counters_.exists > 0) --*counters_.exists;
    return true;
  }
  return false;
}

Intake UntaggedIntake::take(Response response, std::size_t wire_bytes) {
  if (over_) return Intake::over_budget;
  const RetentionBudget& budget = retention_.budget;
  const bool folded = fold(response);
  if (retention_.keep && retention_.keep(response)) {
    // What a kept value costs in memory: its bytes, and the value around them.
    const std::size_t cost = wire_bytes + sizeof(Response);
    if (kept_.size() >= budget.kept_responses || cost > budget.kept_bytes - kept_bytes_) {
      over_ = true;
      return Intake::over_budget;
    }
    kept_bytes_ += cost;
    kept_.push_back(std::move(response));
    return Intake::kept;
  }
  if (wire_bytes > budget.unrequested_bytes - unrequested_bytes_) {
    over_ = true;
    return Intake::over_budget;
  }
  unrequested_bytes_ += wire_bytes;
  if (folded) return Intake::folded;
  ++dropped_;
  return Intake::dropped;
}

}  // namespace mervok::imap
