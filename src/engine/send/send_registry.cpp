/*
 * Decides whether a send id may start a send, and keeps what became of it. admit() answers from
 * the stored results or reserves the id; the SendAdmission it hands out then frees the id when
 * destroyed, or turns it into a stored result through accept(), after which record() overwrites
 * that entry. Each access to the shared state goes through state_.with.
 */
#include "engine/send/send_registry.hpp"

namespace mervok::send {

std::optional<SendResult> find_send_result(const std::map<std::string, SendResult, std::less<>>& results,
                                           std::string_view id) {
  auto it = results.find(id);
  if (it == results.end()) return std::nullopt;
  return it->second;
}

void record_send_result(std::map<std::string, SendResult, std::less<>>& results, std::string id, SendResult result) {
  results.insert_or_assign(std::move(id), std::move(result));
}

// Look-up and reservation share one hold of the lock, so of two simultaneous calls with a new id
// one inserts it and the other gets SendInProgress.
std::variant<SendResult, SendInProgress, SendAdmission> SendRegistry::admit(std::string trimmed_id) {
  using Answer = std::variant<SendResult, SendInProgress, SendAdmission>;
  bool admitted = false;
  auto stored = state_.with([&](SendRegistryState& s) -> std::optional<SendResult> {
    if (auto found = find_send_result(s.results, trimmed_id)) return found;
    // The insert copies the id, because the admission built below still needs it.
    admitted = s.in_flight.insert(trimmed_id).second;
    return std::nullopt;
  });
  if (stored) return Answer(std::in_place_type<SendResult>, std::move(*stored));
  if (!admitted) return Answer(std::in_place_type<SendInProgress>);
  return Answer(std::in_place_type<SendAdmission>, *this, std::move(trimmed_id));
}

bool SendRegistry::in_flight(std::string_view id) const {
  return state_.with([&](const SendRegistryState& s) { return s.in_flight.contains(id); });
}

std::optional<SendResult> SendRegistry::result(std::string_view id) const {
  return state_.with([&](const SendRegistryState& s) { return find_send_result(s.results, id); });
}

SendAdmission::~SendAdmission() {
  if (registry_ == nullptr) return;
  registry_->state_.with([this](SendRegistryState& s) {
    auto it = s.in_flight.find(id_);
    if (it != s.in_flight.end()) s.in_flight.erase(it);
  });
}

// Were the erase and the store two separate holds, an admit() between them would find the id in
// neither container and start a second send.
void SendAdmission::accept(const std::string& message_id) {
  if (registry_ == nullptr) return;
  SendResult provisional{message_id, SentCopyOutcome{"failed", ""}};
  registry_->state_.with([&](SendRegistryState& s) {
    auto it = s.in_flight.find(id_);
    if (it != s.in_flight.end()) s.in_flight.erase(it);
    record_send_result(s.results, id_, std::move(provisional));
  });
  // With registry_ null the destructor and a repeated accept() do nothing; accepted_ is what lets
  // record() through.
  accepted_ = std::exchange(registry_, nullptr);
}

void SendAdmission::record(SendResult result) {
  if (accepted_ == nullptr) return;
  accepted_->state_.with([&](SendRegistryState& s) { record_send_result(s.results, id_, std::move(result)); });
}

}  // namespace mervok::send
