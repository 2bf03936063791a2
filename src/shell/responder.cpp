// Responder and Channel: answers and progress messages from any thread, carried to the page
// through the main queue.

#include <fmt/format.h>
#include <boost/json/object.hpp>

#include "shell/bridge_protocol.hpp"
#include "shell/main_queue.hpp"
#include "shell/reply.hpp"
#include "shell/shell.hpp"
#include "shell/shell_state.hpp"
#include "util/json_write.hpp"

namespace mervok::shell {

namespace detail {

ReplyState::ReplyState(std::string command_name, std::uint64_t serial, std::uint64_t generation, std::uint64_t call_id)
    : command(std::move(command_name)), window_serial(serial), page_generation(generation), call(call_id) {}

ReplyState::~ReplyState() {
  if (!answered.load())
    answer(bridge_reply_error(boost::json::value(fmt::format("Command {} ended without an answer", command))));
}

// The answer goes to the page as a delivery, never as the reply of its message: the message's
// JavaScript context is WebKit's, which replaces it after a while without messages, and a
// reply written in the replaced one (a first synchronisation of thousands of cards takes
// minutes) corrupted WebKit's memory, ending the program at a later large answer.
void ReplyState::answer(std::string envelope) {
  if (answered.exchange(true)) return;
  std::uint64_t serial = window_serial;
  std::uint64_t generation = page_generation;
  std::uint64_t number = call;
  // Written in the answering thread: a long answer keeps the main thread for its delivery only.
  std::string text = bridge_answer_text(number, bridge_reply_ascii(std::move(envelope)));
  const bool hold = text.size() >= kHeldAnswerBytes;
  main_post([serial, generation, number, hold, text = std::move(text)]() mutable {
    Shell* shell = shell_current();
    // The answer of a window closed or a page left meanwhile has no one to go to.
    if (!shell) return;
    ShellWindow* w = window_by_serial(*shell, serial);
    if (!w || w->page_generation != generation) return;
    if (!hold) {
      window_deliver_now(*w, Delivery{"answer", std::move(text), generation});
      return;
    }
    // The page is told, and asks for the text when it is ready for it (a "take" message).
    w->held[number] = std::move(text);
    window_deliver_now(*w, Delivery{"held", bridge_held_text(number), generation});
  });
}

void reply_now(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope) {
  JSCValue* value = jsc_value_new_string(context, envelope.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

}  // namespace detail

Responder::Responder(std::shared_ptr<detail::ReplyState> state) : state_(std::move(state)) {}

bool Responder::pending() const { return state_ && !state_->answered.load(); }

void Responder::resolve(boost::json::value value) const {
  if (state_) state_->answer(bridge_reply_ok(value));
}

void Responder::resolve_text(std::string json_text) const {
  if (state_) state_->answer(bridge_reply_ok_text(std::move(json_text)));
}

void Responder::reject(boost::json::value value) const {
  if (state_) state_->answer(bridge_reply_error(value));
}

void Responder::reject(const EngineError& error) const { reject(boost::json::value(error_to_json(error))); }

void Responder::reject_text(std::string text) const { reject(boost::json::value(text)); }

Channel::Channel(std::shared_ptr<const detail::ChannelTarget> target) : target_(std::move(target)) {}

std::uint64_t Channel::id() const { return target_ ? target_->id : 0; }

void Channel::send(boost::json::value message) const {
  if (!target_) return;
  boost::json::object data;
  data["id"] = target_->id;
  data["message"] = std::move(message);
  std::string text = json_write_compact(data);
  auto target = target_;
  main_post([target, text = std::move(text)]() mutable {
    Shell* shell = shell_current();
    if (!shell) return;
    ShellWindow* w = window_by_serial(*shell, target->window_serial);
    if (!w || w->page_generation != target->page_generation) return;
    window_deliver(*w, Delivery{"channel", std::move(text), target->page_generation});
  });
}

ShellResult<Channel> Invocation::channel(const boost::json::value& value) const {
  auto id = channel_id_parse(value);
  if (!id) return id.error();
  auto target = std::make_shared<detail::ChannelTarget>();
  target->window_serial = window_serial;
  target->page_generation = page_generation;
  target->id = *id;
  return Channel(std::move(target));
}

}  // namespace mervok::shell
