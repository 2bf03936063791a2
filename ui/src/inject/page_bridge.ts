// The page's side of the bridge: defines window.__MERVOK__, the page's only road to the back end.
// The shell injects this file's build (bridge.js) at document start into the top frame of every
// page of a window, wrapped with that window's label and bridge key, and the WebKit script message handler
// "mervok" carries each message as one JSON text. Nothing here is imported by the page's bundle.
import type { BridgeChannel, BridgeWindow, ColourScheme, MervokBridge } from "../bridge/types";

// WebKit's script message handler with a reply: the promise answers the shell's JSON text.
export interface ReplyingHandler {
  postMessage(text: string): Promise<string>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { mervok?: ReplyingHandler } };
  }
}

// What the shell answers to one message.
type Answer = { ok: true; value: unknown } | { ok: false; error: unknown };

export interface Delivery {
  kind: string;
  data: unknown;
}

// The test-only calls, present when the shell was built for tests.
export interface BridgeTestHooks {
  __testStream(channel: unknown, count: number): Promise<unknown>;
  __testDelivered(): Delivery[];
  __testNative(op: string, target: string): Promise<unknown>;
}

interface ChannelEntry {
  onmessage: ((message: unknown) => void) | undefined;
}

type Message = Record<string, unknown>;

// Answers of this length and more are parsed in a task after their delivery's; how long a page
// that draws no frames waits before it asks for a long answer.
const LONG_ANSWER = 1 << 20;
const HIDDEN_PAGE_WAIT_MS = 200;

// `window` is the page's global object (a stand-in in tests); `key` is the window's bridge key:
// every message carries it, and the shell accepts only messages that do.
export function installBridge(window: Window, label: string, key: string, testing: boolean): void {
  if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__MERVOK__")) return;
  const handler = window.webkit?.messageHandlers?.mervok;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);

  const settle = <T>(answer: Answer): T => {
    if (answer.ok) return answer.value as T;
    throw answer.error;
  };
  const send = <T>(message: Message): Promise<T> => {
    let text: string;
    try {
      text = JSON.stringify(Object.assign({ key }, message));
    } catch (error) {
      // Arguments JSON cannot hold (a BigInt, a cycle) fail the call, never the caller.
      return Promise.reject(String(error));
    }
    return post(text).then((reply) => settle<T>(JSON.parse(reply) as Answer));
  };
  // A call the back end answers later: the shell replies to the message at once and delivers
  // the answer, numbered as the call, once it has it; a refused message fails the call at once.
  const calls = new Map<number, (answer: Answer) => void>();
  let nextCall = 1;
  const call = <T>(message: Message): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      const id = nextCall++;
      calls.set(id, (answer) => {
        try {
          resolve(settle<T>(answer));
        } catch (error) {
          reject(error);
        }
      });
      send({ ...message, call: id }).catch((error: unknown) => {
        if (calls.delete(id)) reject(error);
      });
    });
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const channels = new Map<number, ChannelEntry>();
  const closeHandlers = new Set<() => void>();
  let nextChannel = 1;
  const report = (error: unknown): void => console.error("[mervok] bridge:", error);
  const run = <A>(fn: (arg: A) => void, arg: A): void => {
    try {
      fn(arg);
    } catch (error) {
      report(error);
    }
  };
  const delivered: Delivery[] = [];
  // A long answer (a folder's whole list runs to tens of megabytes) takes its conversion and
  // parse hundreds of milliseconds, and the page's engine handles whatever comes from the shell
  // ahead of drawing: the shell holds it, and the page asks for it once it has drawn one frame,
  // so that what it changed meanwhile (the rows of an earlier answer) shows first. A page that
  // draws no frames (hidden) asks after a short wait. Its parse comes in a task of its own, after
  // the one that converted it.
  const afterFrame = (): Promise<void> =>
    new Promise((resolve) => {
      let done = false;
      const go = () => {
        if (done) return;
        done = true;
        resolve();
      };
      const frame = window.requestAnimationFrame as Window["requestAnimationFrame"] | undefined;
      if (frame) frame.call(window, () => setTimeout(go, 0));
      setTimeout(go, frame ? HIDDEN_PAGE_WAIT_MS : 0);
    });
  const answerCall = (id: number, answer: Answer): void => {
    const settleCall = calls.get(id);
    calls.delete(id);
    if (settleCall) settleCall(answer);
  };
  const deliver = (kind: string, data: string): void => {
    if (kind === "answer" && data.length >= LONG_ANSWER) setTimeout(() => handle(kind, data), 0);
    else handle(kind, data);
  };
  const handle = (kind: string, data: string): void => {
    const d = JSON.parse(data) as Record<string, unknown>;
    if (testing) delivered.push({ kind, data: d });
    if (kind === "event") {
      const set = listeners.get(d["event"] as string);
      if (set) for (const h of [...set]) run(h, d["payload"]);
    } else if (kind === "channel") {
      const c = channels.get(d["id"] as number);
      if (c && typeof c.onmessage === "function") run(c.onmessage, d["message"]);
    } else if (kind === "answer") {
      answerCall(d["call"] as number, d["reply"] as Answer);
    } else if (kind === "held") {
      const id = d["call"] as number;
      void afterFrame()
        .then(() => send({ kind: "take", call: id }))
        .catch((error: unknown) => answerCall(id, { ok: false, error }));
    } else if (kind === "closeRequested") {
      for (const h of [...closeHandlers]) run(h, undefined);
    }
  };

  const bridgeWindow: BridgeWindow = Object.freeze({
    label,
    createComposer(opts: { label: string; url: string; title: string }) {
      return send<null>({
        kind: "window",
        op: "create",
        label: String(opts.label),
        url: String(opts.url),
        title: String(opts.title),
      });
    },
    close() {
      return send<null>({ kind: "window", op: "close" });
    },
    destroy() {
      return send<null>({ kind: "window", op: "destroy" });
    },
    focus() {
      return send<null>({ kind: "window", op: "focus" });
    },
    allowMessageFrame() {
      return send<null>({ kind: "window", op: "messageFrame" });
    },
    setColourScheme(scheme: ColourScheme) {
      return send<null>({ kind: "window", op: "colourScheme", scheme: String(scheme) });
    },
    onCloseRequested(h: () => void) {
      closeHandlers.add(h);
      const first = closeHandlers.size === 1;
      const on = first ? send<null>({ kind: "window", op: "interceptClose", enabled: true }) : Promise.resolve(null);
      return on.then(
        () => () => {
          if (closeHandlers.delete(h) && closeHandlers.size === 0)
            send({ kind: "window", op: "interceptClose", enabled: false }).catch(report);
        },
        (error: unknown) => {
          closeHandlers.delete(h);
          throw error;
        },
      );
    },
  });

  const bridge: MervokBridge & { __deliver: typeof deliver } & Partial<BridgeTestHooks> = {
    platform: "linux",
    invoke<T>(command: string, args?: Record<string, unknown>) {
      return call<T>({ kind: "invoke", command: String(command), args: args === undefined ? {} : args });
    },
    listen(event: string, h: (payload: unknown) => void) {
      const name = String(event);
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = (payload: unknown): void => h(payload);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    emit(event: string, payload?: unknown) {
      return send<null>({ kind: "emit", event: String(event), payload: payload === undefined ? null : payload });
    },
    channel<T>(onmessage?: (message: T) => void): BridgeChannel<T> {
      const id = nextChannel++;
      const c: BridgeChannel<T> = {
        id,
        onmessage,
        close() {
          channels.delete(id);
        },
        toJSON() {
          return "__CHANNEL__:" + id;
        },
      };
      channels.set(id, c as ChannelEntry);
      return c;
    },
    ready() {
      return send<null>({ kind: "ready" });
    },
    window: bridgeWindow,
    __deliver: deliver,
  };
  if (testing) {
    bridge.__testStream = (channel, count) => send({ kind: "testStream", channel, count });
    bridge.__testDelivered = () => delivered.slice();
    bridge.__testNative = (op, target) => call({ kind: "testNative", op: String(op), target: String(target) });
  }
  Object.defineProperty(window, "__MERVOK__", {
    value: Object.freeze(bridge),
    writable: false,
    configurable: false,
    enumerable: false,
  });
}
