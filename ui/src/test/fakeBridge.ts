// The shared stand-in for the shell's page bridge: records every call, plays scripted answers,
// rejections, events and progress messages. Install one per test with installFakeBridge().
import type { BridgeChannel, ColourScheme, MervokBridge } from "../bridge/types";

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>, call: number) => unknown;

interface Pending {
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export interface FakeBridge {
  readonly bridge: MervokBridge;
  readonly calls: RecordedCall[];
  // Calls of one command, in order.
  callsOf(command: string): Array<Record<string, unknown>>;
  // Answers every later call of the command with this value.
  answer(command: string, value: unknown): FakeBridge;
  // Rejects every later call of the command with this value (an {code, message} or a text).
  reject(command: string, error: unknown): FakeBridge;
  // Answers through a function of the arguments and the call's number (0 first).
  handle(command: string, answer: Answer): FakeBridge;
  // Keeps calls of the command pending until the test settles them with settle().
  hold(command: string): FakeBridge;
  settle(command: string, outcome: { value: unknown } | { error: unknown }): void;
  // Delivers an event to this window's listeners, as the shell does for back-end events.
  fire(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  // Events this window emitted, in order.
  readonly emitted: Array<{ event: string; payload: unknown }>;
  // A message on the channel passed to the n-th call (0 first) that carried one.
  progress(channelIndex: number, message: unknown): void;
  readonly channels: Array<BridgeChannel & { closed: boolean }>;
  readonly schemes: ColourScheme[];
  readonly composers: Array<{ label: string; url: string; title: string }>;
  readonly windowOps: string[];
  requestClose(): void;
  ready: number;
}

const settled = Promise.resolve();

export function createFakeBridge(label = "main"): FakeBridge {
  const answers = new Map<string, Answer>();
  const held = new Map<string, Pending[]>();
  const held_commands = new Set<string>();
  const counts = new Map<string, number>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const closeHandlers = new Set<() => void>();
  const calls: RecordedCall[] = [];
  const emitted: FakeBridge["emitted"] = [];
  const channels: FakeBridge["channels"] = [];
  const schemes: ColourScheme[] = [];
  const composers: FakeBridge["composers"] = [];
  const windowOps: string[] = [];
  let nextChannel = 1;

  const deliver = (event: string, payload: unknown) => {
    for (const h of [...(listeners.get(event) ?? [])]) h(payload);
  };

  const bridge: MervokBridge = {
    platform: "linux",
    invoke<T>(command: string, args?: Record<string, unknown>): Promise<T> {
      // Channels travel as their JSON form, as through the real bridge.
      const recorded = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>;
      calls.push({ command, args: recorded });
      const n = counts.get(command) ?? 0;
      counts.set(command, n + 1);
      if (held_commands.has(command))
        return new Promise<T>((resolve, reject) => {
          const list = held.get(command) ?? [];
          list.push({ resolve: resolve as (v: unknown) => void, reject });
          held.set(command, list);
        });
      const answer = answers.get(command);
      if (!answer) return Promise.reject(`Command ${command} not found`);
      try {
        return Promise.resolve(answer(args ?? {}, n)) as Promise<T>;
      } catch (error) {
        return Promise.reject(error);
      }
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      const entry = (payload: unknown) => handler(payload);
      set.add(entry);
      return () => {
        set.delete(entry);
      };
    },
    emit(event, payload) {
      emitted.push({ event, payload: payload ?? null });
      // The shell hands an emission to every window, the emitting one included.
      void settled.then(() => deliver(event, JSON.parse(JSON.stringify(payload ?? null))));
      return Promise.resolve(null);
    },
    channel<T>(onmessage?: (message: T) => void) {
      const id = nextChannel++;
      const c = {
        id,
        onmessage: onmessage as ((message: unknown) => void) | undefined,
        closed: false,
        close() {
          c.closed = true;
        },
        toJSON: () => `__CHANNEL__:${id}`,
      };
      channels.push(c);
      return c as unknown as BridgeChannel<T>;
    },
    ready() {
      fake.ready += 1;
      return Promise.resolve(null);
    },
    window: {
      label,
      createComposer(options) {
        composers.push(options);
        return Promise.resolve(null);
      },
      close: () => (windowOps.push("close"), Promise.resolve(null)),
      destroy: () => (windowOps.push("destroy"), Promise.resolve(null)),
      focus: () => (windowOps.push("focus"), Promise.resolve(null)),
      allowMessageFrame: () => (windowOps.push("messageFrame"), Promise.resolve(null)),
      setColourScheme(scheme) {
        schemes.push(scheme);
        return Promise.resolve(null);
      },
      onCloseRequested(handler) {
        closeHandlers.add(handler);
        return Promise.resolve(() => {
          closeHandlers.delete(handler);
        });
      },
    },
  };

  const fake: FakeBridge = {
    bridge,
    calls,
    callsOf: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
    answer(command, value) {
      answers.set(command, () => value);
      held_commands.delete(command);
      return fake;
    },
    reject(command, error) {
      answers.set(command, () => {
        throw error;
      });
      held_commands.delete(command);
      return fake;
    },
    handle(command, answer) {
      answers.set(command, answer);
      held_commands.delete(command);
      return fake;
    },
    hold(command) {
      held_commands.add(command);
      return fake;
    },
    settle(command, outcome) {
      const pending = held.get(command)?.shift();
      if (!pending) throw new Error(`no pending call of ${command}`);
      if ("value" in outcome) pending.resolve(outcome.value);
      else pending.reject(outcome.error);
    },
    fire: deliver,
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    emitted,
    progress(index, message) {
      const channel = channels[index];
      if (!channel) throw new Error(`no channel ${index}`);
      channel.onmessage?.(message);
    },
    channels,
    schemes,
    composers,
    windowOps,
    requestClose() {
      for (const h of [...closeHandlers]) h();
    },
    ready: 0,
  };
  // Commands every window calls on its own.
  fake.answer("journal_write", null);
  fake.answer("drafts_list", []);
  return fake;
}

export function installFakeBridge(label = "main"): FakeBridge {
  const fake = createFakeBridge(label);
  window.__MERVOK__ = fake.bridge;
  return fake;
}

export function removeFakeBridge(): void {
  delete window.__MERVOK__;
}
