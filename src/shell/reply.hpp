#pragma once
// The shared state behind a Responder and a Channel (internal to the shell).

#include <atomic>
#include <cstdint>
#include <string>

#include <webkit2/webkit2.h>

namespace mervok::shell::detail {

// One pending reply of a page's call. The WebKit objects are touched on the main thread only:
// answer() hands them over to it, whatever thread answers.
struct ReplyState {
  ReplyState(std::string command, std::uint64_t window_serial, WebKitScriptMessageReply* reply, JSCContext* context);
  ReplyState(const ReplyState&) = delete;
  ReplyState& operator=(const ReplyState&) = delete;
  // Unanswered: the call is rejected with "Command {} ended without an answer".
  ~ReplyState();

  // The first call wins; the envelope is a bridge reply text.
  void answer(std::string envelope);

  std::string command;
  std::uint64_t window_serial = 0;
  std::atomic<bool> answered{false};
  WebKitScriptMessageReply* reply = nullptr;  // owned reference
  JSCContext* context = nullptr;              // owned reference
};

struct ChannelTarget {
  std::uint64_t window_serial = 0;
  std::uint64_t page_generation = 0;
  std::uint64_t id = 0;
};

// Main thread: answers a page's message at once.
void reply_now(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope);

}  // namespace mervok::shell::detail
