#pragma once
// The messages between a page's bridge object and the shell: one JSON text each way.
//
// Page to shell: {"kind":"invoke","command":…,"args":…,"call":n} (absent args read as {}),
// {"kind":"emit","event":…,"payload":…}, {"kind":"ready"}, {"kind":"window","op":…},
// {"kind":"take","call":n}, each with the window's bridge key as "key".
// Shell to page, as the reply of each message: {"ok":true,"value":…} or {"ok":false,"error":…},
// where error is exactly what the back end gave ({code, message} or a plain text). A call
// (numbered by the page, "call") that the shell takes is replied to with null at once, and its
// answer, that same reply text, comes later as the delivery "answer" {"call":n,"reply":…}; a long
// one is held instead, announced by the delivery "held" {"call":n}, and delivered once the page
// sends "take" for that call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/json/value.hpp>

#include "shell/permissions.hpp"
#include "shell/shell.hpp"

namespace mervok::shell {

struct InvokeMessage {
  std::string command;
  boost::json::value args = boost::json::object();
  std::uint64_t call = 0;
};

struct EmitMessage {
  std::string event;
  boost::json::value payload;
};

struct ReadyMessage {};

// The page is ready for the long answer the shell holds for this call.
struct TakeMessage {
  std::uint64_t call = 0;
};

struct WindowMessage {
  WindowOp op = WindowOp::focus;
  std::string label;                           // create_composer: the new window's label
  std::string url;                             // create_composer: the page path with its query
  std::string title;                           // create_composer
  ColourScheme scheme = ColourScheme::system;  // set_colour_scheme
  bool enabled = false;                        // intercept_close
};

// Test builds only: streams `count` numbered messages on a channel from another thread.
struct TestStreamMessage {
  boost::json::value channel;
  std::uint32_t count = 0;
};

// Test builds only: runs a native facility of the application handle ("open", "reveal") on a
// target, or answers the folders ("folders").
struct TestNativeMessage {
  std::string op;
  std::string target;
  std::uint64_t call = 0;
};

using BridgeMessage = std::variant<InvokeMessage, EmitMessage, ReadyMessage, TakeMessage, WindowMessage,
                                   TestStreamMessage, TestNativeMessage>;

// Limits on what a page may send: a message text, an event name, a composer label.
inline constexpr std::size_t kMaxMessageBytes = 64u * 1024u * 1024u;
inline constexpr std::size_t kMaxEventNameBytes = 128;
inline constexpr std::size_t kMaxLabelBytes = 96;
inline constexpr std::uint32_t kMaxTestStreamCount = 10000;

// One message and the bridge key it carried (empty when it carried none).
struct BridgeEnvelope {
  std::string key;
  BridgeMessage message;
};

ShellResult<BridgeEnvelope> bridge_envelope_parse(std::string_view text);
ShellResult<BridgeMessage> bridge_message_parse(std::string_view text);

std::string bridge_reply_ok(const boost::json::value& value);
// The same reply for a value already written as compact JSON text, which goes in unchanged.
std::string bridge_reply_ok_text(std::string json_text);
std::string bridge_reply_error(const boost::json::value& error);
// A reply text as the page's engine takes it fastest: every character past ASCII written as a
// JSON escape (\uXXXX, surrogate pairs past U+FFFF), the same JSON value. Outside strings a
// JSON text holds ASCII only, so only string contents change. A text that is ASCII already, or
// not valid UTF-8, comes back unchanged.
std::string bridge_reply_ascii(std::string envelope);
// The delivery of a call's answer: {"call":n,"reply":<reply text>}.
std::string bridge_answer_text(std::uint64_t call, std::string reply);
// The delivery that says a long answer is held: {"call":n}.
std::string bridge_held_text(std::uint64_t call);

// Event names: letters, digits, "-", "_", ":" and "/", not empty.
bool event_name_valid(std::string_view name);
// Composer labels: "compose-" then letters, digits, "-" and "_".
bool composer_label_valid(std::string_view label);
// A page address of the app: "/" or "/index.html", optionally with a query.
bool page_address_valid(std::string_view url);

// The id of a channel value "__CHANNEL__:<id>", or the shell's text for a malformed value.
ShellResult<std::uint64_t> channel_id_parse(const boost::json::value& value);

}  // namespace mervok::shell
