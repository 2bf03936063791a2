#include "shell/bridge_script.hpp"

#include "util/json_write.hpp"

namespace mervok::shell {
namespace {

// The label is spliced in as a JSON string literal; everything else is fixed text.
constexpr std::string_view kHead = R"JS((() => {
  "use strict";
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__MERVOK__")) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.mervok;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const key = )JS";

constexpr std::string_view kLabel = R"JS(;
  const label = )JS";

constexpr std::string_view kTestingFlag =
#ifdef MERVOK_TESTING
    ";\n  const TESTING = true";
#else
    ";\n  const TESTING = false";
#endif

constexpr std::string_view kBody = R"JS(;
  const send = (message) => {
    let text;
    try {
      text = JSON.stringify(Object.assign({ key }, message));
    } catch (error) {
      // Arguments JSON cannot hold (a BigInt, a cycle) fail the call, never the caller.
      return Promise.reject(String(error));
    }
    return post(text).then((reply) => {
      const answer = JSON.parse(reply);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  };
  const listeners = new Map();
  const channels = new Map();
  const closeHandlers = new Set();
  let nextChannel = 1;
  const report = (error) => console.error("[mervok] bridge:", error);
  const run = (fn, arg) => {
    try { fn(arg); } catch (error) { report(error); }
  };
  const delivered = [];
  const deliver = (kind, data) => {
    const d = JSON.parse(data);
    if (TESTING) delivered.push({ kind, data: d });
    if (kind === "event") {
      const set = listeners.get(d.event);
      if (set) for (const h of [...set]) run(h, d.payload);
    } else if (kind === "channel") {
      const c = channels.get(d.id);
      if (c && typeof c.onmessage === "function") run(c.onmessage, d.message);
    } else if (kind === "closeRequested") {
      for (const h of [...closeHandlers]) run(h);
    }
  };
  const bridge = {
    platform: "linux",
    invoke(command, args) {
      return send({ kind: "invoke", command: String(command), args: args === undefined ? {} : args });
    },
    listen(event, h) {
      const name = String(event);
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = (payload) => h(payload);
      set.add(entry);
      return () => { set.delete(entry); };
    },
    emit(event, payload) {
      return send({ kind: "emit", event: String(event), payload: payload === undefined ? null : payload });
    },
    channel(onmessage) {
      const id = nextChannel++;
      const c = {
        id,
        onmessage,
        close() { channels.delete(id); },
        toJSON() { return "__CHANNEL__:" + id; },
      };
      channels.set(id, c);
      return c;
    },
    ready() { return send({ kind: "ready" }); },
    window: Object.freeze({
      label,
      createComposer(opts) {
        return send({ kind: "window", op: "create", label: String(opts.label), url: String(opts.url), title: String(opts.title) });
      },
      close() { return send({ kind: "window", op: "close" }); },
      destroy() { return send({ kind: "window", op: "destroy" }); },
      focus() { return send({ kind: "window", op: "focus" }); },
      setColourScheme(scheme) { return send({ kind: "window", op: "colourScheme", scheme: String(scheme) }); },
      onCloseRequested(h) {
        closeHandlers.add(h);
        const first = closeHandlers.size === 1;
        const on = first ? send({ kind: "window", op: "interceptClose", enabled: true }) : Promise.resolve(null);
        return on.then(() => () => {
          if (closeHandlers.delete(h) && closeHandlers.size === 0)
            send({ kind: "window", op: "interceptClose", enabled: false }).catch(report);
        }, (error) => { closeHandlers.delete(h); throw error; });
      },
    }),
    __deliver: deliver,
)JS";

constexpr std::string_view kTestingHook = R"JS(
    __testStream(channel, count) { return send({ kind: "testStream", channel, count }); },
    __testDelivered() { return delivered.slice(); },
    __testNative(op, target) { return send({ kind: "testNative", op: String(op), target: String(target) }); },
)JS";

constexpr std::string_view kTail = R"JS(  };
  Object.defineProperty(window, "__MERVOK__", { value: Object.freeze(bridge), writable: false, configurable: false, enumerable: false });
})();
)JS";

}  // namespace

std::string bridge_script(std::string_view window_label, std::string_view bridge_key) {
  std::string script(kHead);
  json_append_string(script, bridge_key);
  script += kLabel;
  json_append_string(script, window_label);
  script += kTestingFlag;
  script += kBody;
#ifdef MERVOK_TESTING
  script += kTestingHook;
#endif
  script += kTail;
  return script;
}

}  // namespace mervok::shell
