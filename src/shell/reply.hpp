#pragma once
// The shared state behind a Responder and a Channel (internal to the shell).

#include <atomic>
#include <cstdint>
#include <string>

#include <webkit2/webkit2.h>

namespace mervok::shell::detail {

// One pending answer of a page's call, delivered to the page that made it (numbered `call` by
// that page); answer() hands it over to the main thread, whatever thread answers.
struct ReplyState {
  ReplyState(std::string command, std::uint64_t window_serial, std::uint64_t page_generation, std::uint64_t call);
  ReplyState(const ReplyState&) = delete;
  ReplyState& operator=(const ReplyState&) = delete;
  // Unanswered: the call is rejected with "Command {} ended without an answer".
  ~ReplyState();

  // The first call wins; the envelope is a bridge reply text.
  void answer(std::string envelope);

  std::string command;
  std::uint64_t window_serial = 0;
  std::uint64_t page_generation = 0;
  std::uint64_t call = 0;
  std::atomic<bool> answered{false};
};

struct ChannelTarget {
  std::uint64_t window_serial = 0;
  std::uint64_t page_generation = 0;
  std::uint64_t id = 0;
};

// Main thread, while the page's message is being handled: its reply, written in the message's
// own JavaScript context.
void reply_now(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope);

}  // namespace mervok::shell::detail
