// The shell's side of the command bridge: each window's script message handler reads one
// message, checks the caller's permission and hands it on (command handler, event broadcast,
// window operation), then answers the page's promise.

#include <charconv>
#include <chrono>
#include <memory>
#include <thread>

#include <fmt/format.h>
#include <boost/json/object.hpp>

#include "shell/bridge_protocol.hpp"
#include "shell/bridge_script.hpp"
#include "shell/gobject_ptr.hpp"
#include "shell/main_queue.hpp"
#include "shell/reply.hpp"
#include "shell/shell_state.hpp"
#include "util/journal.hpp"
#include "util/json_write.hpp"

namespace mervok::shell {
namespace {

// In time independent of where the texts differ.
bool bridge_key_matches(std::string_view sent, std::string_view expected) {
  // An unequal length ends at once; only the contents are compared in constant time. An empty
  // expected key matches nothing, not even an empty sent one.
  if (sent.size() != expected.size() || expected.empty()) return false;
  unsigned char diff = 0;
  // Differences are gathered without leaving the loop: "ab" against "ac" gives 0x62 ^ 0x63 = 1,
  // and no later equal byte can clear that bit.
  for (std::size_t i = 0; i < sent.size(); ++i) diff |= static_cast<unsigned char>(sent[i] ^ expected[i]);
  return diff == 0;
}

// User data of one window's message handler. It names the window by serial, not by pointer, so
// on_message looks the window up again for each message and finds none once it is gone. The signal
// connection owns it and caller_free deletes it.
struct Caller {
  Shell* shell;
  std::uint64_t serial;
};

void answer(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& envelope) {
  detail::reply_now(reply, context, envelope);
}

// An answer that comes later, as a delivery to the calling page: the message itself is replied
// to at once.
Responder later(ShellWindow& caller, std::string command, std::uint64_t call) {
  // The state holds the window's serial, its page generation and the call number, but no reference
  // to the window, so a responder may outlive the window it answers.
  return Responder(
      std::make_shared<detail::ReplyState>(std::move(command), caller.serial, caller.page_generation, call));
}

std::string refusal(std::string_view name) { return bridge_reply_error(boost::json::value(acl_refusal_text(name))); }

void broadcast(Shell& shell, std::string_view event, const boost::json::value& payload) {
  boost::json::object data;
  data["event"] = event;
  data["payload"] = payload;
  // Serialised once, then the same text goes to every window in the list, the sending window not
  // excepted.
  std::string text = json_write_compact(data);
  for (auto& w : shell.windows) window_deliver(*w, Delivery{"event", text, 0});
}

// Window operations answer at once; their effects (a new window, a destroyed one) follow.
std::string window_operation(Shell& shell, ShellWindow& caller, const WindowMessage& m) {
  // Checked before the switch, so the cases below need no permission test of their own.
  if (!window_op_allowed(m.op, caller.label)) return refusal(window_op_name(m.op));
  switch (m.op) {
    case WindowOp::create_composer: {
      // The three checks come before the window exists: a label of composer form, not in use
      // (window_by_label must stay unambiguous), and an address of the application's own page.
      // Size and limits come from kComposerWindow; the page chooses only label, address and title.
      if (!composer_label_valid(m.label)) return bridge_reply_error(boost::json::value("invalid window label"));
      if (window_by_label(shell, m.label))
        return bridge_reply_error(boost::json::value(fmt::format("a window with label `{}` already exists", m.label)));
      if (!page_address_valid(m.url)) return bridge_reply_error(boost::json::value("invalid window address"));
      window_open(shell, m.label, m.url, m.title, kComposerWindow);
      return bridge_reply_ok(nullptr);
    }
    case WindowOp::close: {
      // Deferred, so the reply reaches the page before it may be asked whether to close.
      std::uint64_t serial = caller.serial;
      main_post([serial] {
        if (Shell* s = shell_current())
          if (ShellWindow* w = window_by_serial(*s, serial)) window_request_close(*w);
      });
      return bridge_reply_ok(nullptr);
    }
    case WindowOp::destroy: {
      std::uint64_t serial = caller.serial;
      // Deferred as well, since destroying the window here would take away the view whose message
      // is still being answered. The serial is looked up again when the task runs, so a window or
      // shell gone by then makes it do nothing. Unlike close, this does not pass through
      // window_request_close.
      main_post([serial] {
        if (Shell* s = shell_current())
          if (ShellWindow* w = window_by_serial(*s, serial)) gtk_widget_destroy(GTK_WIDGET(w->window));
      });
      return bridge_reply_ok(nullptr);
    }
    case WindowOp::focus:
      gtk_window_present(caller.window);
      return bridge_reply_ok(nullptr);
    case WindowOp::set_colour_scheme:
      // The scheme belongs to the shell, not to the caller: a change asked for by one window is
      // applied for the whole program.
      shell.scheme = m.scheme;
      colour_scheme_apply(shell);
      return bridge_reply_ok(nullptr);
    case WindowOp::intercept_close:
      caller.intercept_close = m.enabled;
      return bridge_reply_ok(nullptr);
    case WindowOp::allow_message_frame:
      message_frame_grant(caller);
      return bridge_reply_ok(nullptr);
  }
  return bridge_reply_error(boost::json::value("unknown window operation"));
}

#ifdef MERVOK_TESTING
// 16 MiB, the largest answer the "late" operation agrees to build; a larger count is rejected
// before anything is allocated.
constexpr std::size_t kMaxLateBytes = 16u * 1024u * 1024u;

// Sends numbered messages from a thread of its own, as a long command's body would.
std::string test_stream(ShellWindow& caller, const TestStreamMessage& m) {
  // This invocation is never run; it lends its channel() the window serial and page generation, so
  // the channel is opened the way a command's would be.
  Invocation scratch;
  scratch.window_serial = caller.serial;
  scratch.page_generation = caller.page_generation;
  auto channel = scratch.channel(m.channel);
  if (!channel) return bridge_reply_error(boost::json::value(channel.error().text));
  // The thread owns copies of the channel and the count, because it is detached and may still be
  // sending after this function and its message are gone. The reply below does not wait for it.
  std::thread([channel = *channel, count = m.count] {
    for (std::uint32_t i = 0; i < count; ++i) {
      boost::json::object message;
      message["index"] = i;
      channel.send(std::move(message));
    }
  }).detach();
  return bridge_reply_ok(nullptr);
}

// Runs a native facility as the back end would, answering its outcome: null or the failure text.
void test_native(Shell& shell, const TestNativeMessage& m, Responder responder) {
  // Holds its own copy of the responder, so the outcome can still be answered after this function
  // has returned.
  auto answer = [responder](std::optional<std::string> failure) {
    if (failure)
      responder.reject_text(*failure);
    else
      responder.resolve(nullptr);
  };
  if (m.op == "open") {
    shell.app.open_default(m.target, answer);
  } else if (m.op == "reveal") {
    shell.app.reveal(m.target, answer);
  } else if (m.op == "save") {
    SaveDialogRequest request;
    request.title = "Exporter les règles";
    request.suggested_name = m.target;
    request.filter_name = "Règles Mervok";
    request.filter_pattern = "*.json";
    if (auto downloads = shell.app.downloads_dir()) request.folder = *downloads;
    shell.app.save_dialog(std::move(request), [responder](std::optional<std::filesystem::path> chosen) {
      // No choice and an empty path both resolve to null; neither is a rejection.
      const bool local = chosen && !chosen->empty();
      responder.resolve(local ? boost::json::value(chosen->string()) : boost::json::value(nullptr));
    });
  } else if (m.op == "folders") {
    boost::json::object folders;
    auto put = [&](const char* key, const Result<std::filesystem::path>& dir) {
      // A folder that cannot be determined puts its error text where the path would be, so one
      // failure does not hide the other folders.
      folders[key] = dir ? boost::json::value(dir->string()) : boost::json::value(dir.error().message);
    };
    put("data", shell.app.data_dir());
    put("log", shell.app.log_dir());
    put("downloads", shell.app.downloads_dir());
    responder.resolve(std::move(folders));
  } else if (m.op == "late") {
    // "<bytes>:<milliseconds>": a text of that many bytes answered that much later from a thread
    // of its own, as a long command's body would.
    std::size_t bytes = 0;
    unsigned delay_ms = 0;
    const char* end = m.target.data() + m.target.size();
    // "3000:50" gives bytes 3000 with mid on the colon, then a delay of 50 with last at the end;
    // "3000:50x" stops before the end and is rejected. The test mid == end must come before *mid,
    // which would otherwise read past the text.
    auto [mid, bytes_ec] = std::from_chars(m.target.data(), end, bytes);
    if (bytes_ec != std::errc() || mid == end || *mid != ':' || bytes > kMaxLateBytes) {
      responder.reject_text("late needs <bytes>:<milliseconds>");
      return;
    }
    auto [last, delay_ec] = std::from_chars(mid + 1, end, delay_ms);
    if (delay_ec != std::errc() || last != end) {
      responder.reject_text("late needs <bytes>:<milliseconds>");
      return;
    }
    std::thread([responder, bytes, delay_ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
      // Not Latin-1 throughout, as French texts from servers are ("’").
      std::string text;
      // Each step adds three bytes, either the apostrophe's UTF-8 form or "aaa", and the tail
      // fills up to the exact count. For 8 bytes: the apostrophe at 0, "aaa" at 3, then two single
      // letters.
      text.reserve(bytes);
      while (text.size() + 3 <= bytes) text += text.size() % 64 == 0 ? "\xe2\x80\x99" : "aaa";
      text.append(bytes - text.size(), 'a');
      responder.resolve(boost::json::value(text));
    }).detach();
  } else {
    responder.reject_text("unknown native operation");
  }
}
#endif

// Handles one message of a page. The order is fixed: find the window, parse the text, check the
// key and the page's address, and only then act on the message by its kind. Parsing has to precede
// the key check because the key travels inside the envelope. Each path replies exactly once and
// returns TRUE, which tells WebKit that the reply is taken care of.
gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* caller = static_cast<Caller*>(data);
  Shell& shell = *caller->shell;
  // Every reply is made before this returns, in the message's own context.
  JSCContext* context = jsc_value_get_context(value);

  ShellWindow* w = window_by_serial(shell, caller->serial);
  if (!w || !jsc_value_is_string(value)) {
    answer(reply, context, bridge_reply_error(boost::json::value("invalid IPC message")));
    return TRUE;
  }
  // WebKit hands over an allocated string, which GCharPtr frees; a null one is treated as empty
  // text and fails in the parser.
  GCharPtr raw(jsc_value_to_string(value));
  std::string text = raw ? raw.get() : "";

  auto envelope = bridge_envelope_parse(text);
  if (!envelope) {
    answer(reply, context, bridge_reply_error(boost::json::value(envelope.error().text)));
    return TRUE;
  }
  // The script message handler is reachable from every frame of the view, a frame the page
  // made included; only the window's own page in the top frame knows the key.
  const char* page = webkit_web_view_get_uri(w->view);
  // Both conditions are needed: the key ties the message to this window's page, and the address
  // shows that the view is still on an application page. The view has no address before its first
  // load, hence the null test ahead of uri_is_app.
  if (!bridge_key_matches(envelope->key, w->bridge_key) || page == nullptr || !uri_is_app(page)) {
    journal_append("warn", "bridge", "message refusé dans la fenêtre " + w->label + " : il ne vient pas de sa page");
    answer(reply, context, bridge_reply_error(boost::json::value("invalid IPC message: not from the window's page")));
    return TRUE;
  }
  auto* message = &envelope->message;

  if (auto* invoke = std::get_if<InvokeMessage>(&*message)) {
    // The command's name and the window's label decide together, so a command open to one window
    // can be refused to another.
    if (!command_allowed(invoke->command, w->label)) {
      answer(reply, context, refusal(invoke->command));
      return TRUE;
    }
    Invocation inv;
    inv.command = invoke->command;
    inv.window_label = w->label;
    inv.from_window = true;
    // Only the arguments are moved out of the message; the command name and call number are copied
    // because they are read again below.
    inv.args = std::move(invoke->args);
    inv.window_serial = w->serial;
    inv.page_generation = w->page_generation;
    inv.responder = later(*w, invoke->command, invoke->call);
    // The hook receives inv and may move the responder away. This copy shares the same reply
    // state, so it still shows afterwards whether the call was answered.
    Responder keep = inv.responder;
    // This settles only the message's own promise. The command's result travels later as a
    // delivery under its call number, so a long command does not hold the message open.
    answer(reply, context, bridge_reply_ok(nullptr));
    bool handled = shell.hooks.command ? shell.hooks.command(shell.app, inv) : false;
    // Without a hook, or when the hook declines the command, the call would stay open for ever on
    // the page. The pending() test prevents a second answer if the hook replied and still returned
    // false.
    if (!handled && keep.pending()) keep.reject_text(fmt::format("Command {} not found", invoke->command));
    return TRUE;
  }
  if (auto* emit = std::get_if<EmitMessage>(&*message)) {
    broadcast(shell, emit->event, emit->payload);
    answer(reply, context, bridge_reply_ok(nullptr));
    return TRUE;
  }
  if (std::holds_alternative<ReadyMessage>(*message)) {
    answer(reply, context, bridge_reply_ok(nullptr));
    window_page_ready(*w);
    // After the first page's start, so the scan takes nothing from it.
    media_prepare(shell);
    return TRUE;
  }
  if (auto* take = std::get_if<TakeMessage>(&*message)) {
    // A held answer can be taken once: its text is moved into the delivery and the entry erased,
    // so a second take of the same call gets the error. The move must come before the erase, which
    // invalidates the iterator.
    auto it = w->held.find(take->call);
    if (it == w->held.end()) {
      answer(reply, context,
             bridge_reply_error(boost::json::value("invalid IPC message: no answer held for that call")));
      return TRUE;
    }
    Delivery delivery{"answer", std::move(it->second), w->page_generation};
    w->held.erase(it);
    answer(reply, context, bridge_reply_ok(nullptr));
    window_deliver_now(*w, delivery);
    return TRUE;
  }
  if (auto* op = std::get_if<WindowMessage>(&*message)) {
    // The operation runs before its reply is sent, so a refused or failed one is reported in this
    // same answer.
    answer(reply, context, window_operation(shell, *w, *op));
    return TRUE;
  }
#ifdef MERVOK_TESTING
  if (auto* stream = std::get_if<TestStreamMessage>(&*message)) {
    answer(reply, context, test_stream(*w, *stream));
    return TRUE;
  }
  if (auto* native = std::get_if<TestNativeMessage>(&*message)) {
    // Acknowledged first, like a command; the outcome follows through the responder under the
    // message's call number.
    answer(reply, context, bridge_reply_ok(nullptr));
    test_native(shell, *native, later(*w, "testNative", native->call));
    return TRUE;
  }
#endif
  // Reached by a kind that was parsed but has no branch here, such as the two test kinds in a
  // build without MERVOK_TESTING.
  answer(reply, context, bridge_reply_error(boost::json::value("invalid IPC message: unknown kind")));
  return TRUE;
}

// GLib calls this when the connection is dropped, at the latest when the content manager is
// finalised.
void caller_free(gpointer data, GClosure*) { delete static_cast<Caller*>(data); }

}  // namespace

void shell_broadcast(Shell& shell, std::string_view event, const boost::json::value& payload) {
  broadcast(shell, event, payload);
}

void bridge_attach(Shell& shell, WebKitUserContentManager* manager, std::uint64_t window_serial) {
  // The signal's detail limits the connection to messages sent to this one handler name.
  std::string signal = fmt::format("script-message-with-reply-received::{}", kMessageHandlerName);
  // Connected before the handler is registered, so no message can arrive without a receiver. The
  // connection takes ownership of the new Caller, but the Shell it points to must outlive the
  // content manager.
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), new Caller{&shell, window_serial}, caller_free,
                        GConnectFlags(0));
  // The null world name means the default script world, the one the page's own scripts run in.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, std::string(kMessageHandlerName).c_str(), nullptr);
}

}  // namespace mervok::shell
