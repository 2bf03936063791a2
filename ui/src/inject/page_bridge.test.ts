import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { MervokBridge } from "../bridge/types";
import { installBridge, type BridgeTestHooks } from "./page_bridge";

// The shell's side, scripted: every message is recorded without its key (and the number of a
// call) and answered by `reply`: a call's message is replied to with null and its answer
// delivered after, as the shell does; `refuse` fails a message itself.
const posted: unknown[] = [];
const keys: unknown[] = [];
let reply: (message: Record<string, unknown>) => unknown = () => ({ ok: true, value: null });
let refuse: ((message: Record<string, unknown>) => unknown) | null = null;
// When set, the numbers of the calls are kept here and their answers left to the test.
let held: unknown[] | null = null;

type Installed = MervokBridge & BridgeTestHooks & { __deliver(kind: string, data: string): void };
let bridge: Installed;

// The page's global object: its own top, with WebKit's handler.
const page = {} as Window & { top: Window };

beforeAll(() => {
  page.top = page;
  page.webkit = {
    messageHandlers: {
      mervok: {
        postMessage(text: string) {
          const { key, call, ...message } = JSON.parse(text) as Record<string, unknown>;
          keys.push(key);
          posted.push(message);
          const refused = refuse?.(message);
          if (refused !== undefined) return Promise.resolve(JSON.stringify(refused));
          if (call === undefined) return Promise.resolve(JSON.stringify(reply(message)));
          const answer = reply(message);
          if (held) held.push(call);
          else setTimeout(() => deliver("answer", { call, reply: answer }), 0);
          return Promise.resolve(JSON.stringify({ ok: true, value: null }));
        },
      },
    },
  };
  installBridge(page, "compose-1-2", "k-1", true);
  bridge = page.__MERVOK__ as Installed;
});

beforeEach(() => {
  posted.length = 0;
  keys.length = 0;
  reply = () => ({ ok: true, value: null });
  refuse = null;
  held = null;
  vi.restoreAllMocks();
});

const deliver = (kind: string, data: unknown): void => bridge.__deliver(kind, JSON.stringify(data));

describe("installBridge", () => {
  it("defines a frozen bridge that a page can neither replace nor install twice", () => {
    expect(bridge.platform).toBe("linux");
    expect(bridge.window.label).toBe("compose-1-2");
    expect(Object.isFrozen(bridge)).toBe(true);
    expect(Object.isFrozen(bridge.window)).toBe(true);
    installBridge(page, "main", "k-2", false);
    expect(page.__MERVOK__).toBe(bridge);
    expect(() => {
      (page as { __MERVOK__?: unknown }).__MERVOK__ = {};
    }).toThrow();
    expect(Object.keys(page)).not.toContain("__MERVOK__");
  });

  it("defines nothing in a frame or without WebKit's handler", () => {
    const frame = { top: page } as unknown as Window;
    installBridge(frame, "main", "k", true);
    const bare = {} as Window & { top: Window };
    bare.top = bare;
    installBridge(bare, "main", "k", true);
    expect(Object.prototype.hasOwnProperty.call(frame, "__MERVOK__")).toBe(false);
    expect(Object.prototype.hasOwnProperty.call(bare, "__MERVOK__")).toBe(false);
  });
});

describe("invoke", () => {
  it("sends the command with its arguments and answers the value", async () => {
    reply = () => ({ ok: true, value: [{ id: "acc-1" }] });
    await expect(bridge.invoke("accounts_list")).resolves.toEqual([{ id: "acc-1" }]);
    await bridge.invoke("mail_folders", { accountId: "acc-1" });
    expect(posted).toEqual([
      { kind: "invoke", command: "accounts_list", args: {} },
      { kind: "invoke", command: "mail_folders", args: { accountId: "acc-1" } },
    ]);
    expect(keys).toEqual(["k-1", "k-1"]);
  });

  it("rejects with the shell's error as it came", async () => {
    reply = () => ({ ok: false, error: { code: "not_found", message: "Compte introuvable." } });
    await expect(bridge.invoke("account_remove", { accountId: "x" })).rejects.toEqual({
      code: "not_found",
      message: "Compte introuvable.",
    });
    reply = () => ({ ok: false, error: "Command x not found" });
    await expect(bridge.invoke("x")).rejects.toBe("Command x not found");
  });

  it("matches each answer to its call, in whatever order they come", async () => {
    const sent: unknown[] = [];
    held = sent;
    const first = bridge.invoke("dav_cached", { accountId: "a" });
    const second = bridge.invoke("dav_sync", { accountId: "a" });
    await Promise.resolve();
    expect(sent).toHaveLength(2);
    expect(sent[0]).not.toBe(sent[1]);
    deliver("answer", { call: sent[1], reply: { ok: false, error: "Hors ligne" } });
    deliver("answer", { call: sent[0], reply: { ok: true, value: { contacts: [] } } });
    // An answer for no pending call (of a page that left, or repeated) changes nothing.
    deliver("answer", { call: sent[0], reply: { ok: true, value: "again" } });
    await expect(first).resolves.toEqual({ contacts: [] });
    await expect(second).rejects.toBe("Hors ligne");
  });

  it("asks for a held answer once the page has drawn a frame, or after a wait when it draws none", async () => {
    vi.useFakeTimers();
    const frames: FrameRequestCallback[] = [];
    page.requestAnimationFrame = (callback) => frames.push(callback);
    try {
      const sent: unknown[] = [];
      held = sent;
      const long = "é".repeat(1 << 20);
      const answers: unknown[] = [];
      void bridge.invoke("mail_cached").then((v) => answers.push(v === long ? "long" : v));
      void bridge.invoke("mail_folders").then((v) => answers.push(v));
      void bridge.invoke("mail_messages").catch((e: unknown) => answers.push(e === long ? "failed" : e));
      await vi.advanceTimersByTimeAsync(0);
      expect(sent).toHaveLength(3);
      posted.length = 0;
      deliver("held", { call: sent[0] });
      deliver("answer", { call: sent[1], reply: { ok: true, value: 1 } });
      await vi.advanceTimersByTimeAsync(0);
      // The short answer is read at once; the held one is asked for after the frame.
      expect([answers, posted]).toEqual([[1], []]);
      for (const frame of frames.splice(0)) frame(0);
      await vi.advanceTimersByTimeAsync(0);
      expect(posted).toEqual([{ kind: "take" }]);
      expect(keys[keys.length - 1]).toBe("k-1");
      // Its delivery is parsed in a task of its own.
      deliver("answer", { call: sent[0], reply: { ok: true, value: long } });
      expect(answers).toEqual([1]);
      await vi.advanceTimersByTimeAsync(0);
      expect(answers).toEqual([1, "long"]);
      deliver("held", { call: sent[2] });
      await vi.advanceTimersByTimeAsync(199);
      expect(posted).toHaveLength(1);
      await vi.advanceTimersByTimeAsync(1);
      expect(posted).toHaveLength(2);
      deliver("answer", { call: sent[2], reply: { ok: false, error: long } });
      await vi.advanceTimersByTimeAsync(0);
      expect(answers).toEqual([1, "long", "failed"]);
    } finally {
      delete (page as Partial<Window>).requestAnimationFrame;
      vi.useRealTimers();
    }
  });

  it("fails a held call whose take the shell refuses", async () => {
    const sent: unknown[] = [];
    held = sent;
    const call = bridge.invoke("mail_cached");
    await Promise.resolve();
    refuse = (m) =>
      m["kind"] === "take" ? { ok: false, error: "invalid IPC message: no answer held for that call" } : undefined;
    deliver("held", { call: sent[0] });
    await expect(call).rejects.toBe("invalid IPC message: no answer held for that call");
  });

  it("fails a call at once when the shell refuses its message", async () => {
    refuse = () => ({ ok: false, error: "Command app_quit not allowed by ACL" });
    await expect(bridge.invoke("app_quit")).rejects.toBe("Command app_quit not allowed by ACL");
  });

  it("fails a call whose arguments JSON cannot hold, without sending it", async () => {
    const cycle: Record<string, unknown> = {};
    cycle["self"] = cycle;
    await expect(bridge.invoke("journal_write", { big: 1n })).rejects.toEqual(expect.any(String));
    await expect(bridge.invoke("journal_write", cycle)).rejects.toEqual(expect.any(String));
    expect(posted).toEqual([]);
  });
});

describe("events", () => {
  it("delivers to each listener until it unlistens, past one that throws", () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const seen: unknown[] = [];
    bridge.listen("mail-changed", () => {
      throw new Error("boom");
    });
    const unlisten = bridge.listen("mail-changed", (payload) => seen.push(payload));
    deliver("event", { event: "mail-changed", payload: "acc-1" });
    deliver("event", { event: "other", payload: "acc-2" });
    unlisten();
    deliver("event", { event: "mail-changed", payload: "acc-3" });
    expect(seen).toEqual(["acc-1"]);
    expect(error).toHaveBeenCalled();
  });

  it("emits with a null payload when none is given", async () => {
    await bridge.emit("theme-changed");
    await bridge.emit("theme-changed", { theme: "dark" });
    expect(posted).toEqual([
      { kind: "emit", event: "theme-changed", payload: null },
      { kind: "emit", event: "theme-changed", payload: { theme: "dark" } },
    ]);
  });

  it("says ready", async () => {
    await bridge.ready();
    expect(posted).toEqual([{ kind: "ready" }]);
  });
});

describe("channels", () => {
  it("travel as their id and receive their messages until closed", () => {
    const seen: unknown[] = [];
    const channel = bridge.channel((message) => seen.push(message));
    expect(JSON.stringify({ progress: channel })).toBe(`{"progress":"__CHANNEL__:${channel.id}"}`);
    expect(bridge.channel().id).toBe(channel.id + 1);
    deliver("channel", { id: channel.id, message: { done: 1 } });
    channel.close();
    deliver("channel", { id: channel.id, message: { done: 2 } });
    expect(seen).toEqual([{ done: 1 }]);
  });
});

describe("window", () => {
  it("sends each window operation with its fields as texts", async () => {
    await bridge.window.createComposer({ label: "compose-1", url: "/?window=compose", title: "Nouveau message" });
    await bridge.window.close();
    await bridge.window.destroy();
    await bridge.window.focus();
    await bridge.window.setColourScheme("dark");
    expect(posted).toEqual([
      { kind: "window", op: "create", label: "compose-1", url: "/?window=compose", title: "Nouveau message" },
      { kind: "window", op: "close" },
      { kind: "window", op: "destroy" },
      { kind: "window", op: "focus" },
      { kind: "window", op: "colourScheme", scheme: "dark" },
    ]);
  });

  it("intercepts the close while one handler is registered", async () => {
    let closes = 0;
    const first = await bridge.window.onCloseRequested(() => closes++);
    const second = await bridge.window.onCloseRequested(() => closes++);
    deliver("closeRequested", {});
    expect(closes).toBe(2);
    first();
    second();
    await Promise.resolve();
    expect(posted).toEqual([
      { kind: "window", op: "interceptClose", enabled: true },
      { kind: "window", op: "interceptClose", enabled: false },
    ]);
  });

  it("forgets a handler whose interception the shell refused", async () => {
    reply = () => ({ ok: false, error: "refused" });
    await expect(bridge.window.onCloseRequested(() => undefined)).rejects.toBe("refused");
    reply = () => ({ ok: true, value: null });
    await bridge.window.onCloseRequested(() => undefined);
    expect(posted.filter((m) => (m as { enabled?: boolean }).enabled === true)).toHaveLength(2);
  });
});

describe("test hooks", () => {
  it("record every delivery and reach the shell's test calls", async () => {
    const before = bridge.__testDelivered().length;
    deliver("event", { event: "nobody", payload: 1 });
    expect(bridge.__testDelivered().slice(before)).toEqual([{ kind: "event", data: { event: "nobody", payload: 1 } }]);
    await bridge.__testNative("reveal", "/tmp/x");
    await bridge.__testStream("__CHANNEL__:1", 3);
    expect(posted).toEqual([
      { kind: "testNative", op: "reveal", target: "/tmp/x" },
      { kind: "testStream", channel: "__CHANNEL__:1", count: 3 },
    ]);
  });
});
