#pragma once
// The send ids in flight and the results of the sends the server accepted, so that a repeated
// mail_send with one send id never sends twice. Kept in memory only: after a restart every id
// is free again. The lock is held only for one look-up or change, never across a network wait.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

#include "engine/send/outgoing_message.hpp"
#include "util/guarded.hpp"

namespace mervok::send {

struct SendRegistryState {
  std::set<std::string, std::less<>> in_flight;            // trimmed ids whose send is running
  std::map<std::string, SendResult, std::less<>> results;  // trimmed ids the server accepted
};

// Under the registry lock.
std::optional<SendResult> find_send_result(const std::map<std::string, SendResult, std::less<>>& results,
                                           std::string_view id);
void record_send_result(std::map<std::string, SendResult, std::less<>>& results, std::string id, SendResult result);

class SendRegistry;

// An admitted send id. Destroying it before accept() frees the id again, whatever ended the
// send (an error returned, an exception, an aborted task), and records nothing.
class SendAdmission {
 public:
  SendAdmission(SendRegistry& registry, std::string id) : registry_(&registry), id_(std::move(id)) {}
  ~SendAdmission();
  SendAdmission(SendAdmission&& other) noexcept
      : registry_(std::exchange(other.registry_, nullptr)), id_(std::move(other.id_)) {}
  SendAdmission& operator=(SendAdmission&&) = delete;
  SendAdmission(const SendAdmission&) = delete;
  SendAdmission& operator=(const SendAdmission&) = delete;

  const std::string& id() const { return id_; }

  // The server accepted the message: under one hold of the lock the id leaves the ids in flight
  // and the provisional result (copy "failed", detail "") is stored.
  void accept(const std::string& message_id);
  // The final result, replacing the provisional one. Only after accept().
  void record(SendResult result);

 private:
  SendRegistry* registry_;  // null once accepted or moved from
  SendRegistry* accepted_ = nullptr;
  std::string id_;
};

struct SendInProgress {};

class SendRegistry {
 public:
  // The stored result of an accepted send, the mark that this id is sending right now, or the
  // admission of a new send.
  std::variant<SendResult, SendInProgress, SendAdmission> admit(std::string trimmed_id);

  bool in_flight(std::string_view id) const;
  std::optional<SendResult> result(std::string_view id) const;

 private:
  friend class SendAdmission;
  Guarded<SendRegistryState> state_;
};

}  // namespace mervok::send
