// Every call the front end makes must name a command of the back end's catalogue, with exactly
// the argument keys the catalogue lists for it, so a renamed command or argument on either side
// fails here instead of at run time.
import { afterEach, describe, expect, it } from "vitest";
import catalogueText from "../../../src/commands/command_catalogue.json?raw";
import { logError } from "./bridge";
import { commandApi } from "./commands";
import type { MervokBridge } from "./types";

interface CatalogueEntry {
  name: string;
  kind: "sync" | "async";
  args: string[];
  windows: ("main" | "compose")[];
}

const catalogue = new Map((JSON.parse(catalogueText) as CatalogueEntry[]).map((entry) => [entry.name, entry]));

type Call = [string, string[]];

function install(calls: Call[]) {
  const bridge = {
    platform: "linux",
    invoke: (command: string, args: Record<string, unknown>) => {
      calls.push([command, Object.keys(JSON.parse(JSON.stringify(args)) as Record<string, unknown>)]);
      return Promise.resolve(null);
    },
    channel: (onmessage: (m: unknown) => void) => ({ id: 1, onmessage, close() {}, toJSON: () => "__CHANNEL__:1" }),
  };
  window.__MERVOK__ = bridge as unknown as MervokBridge;
}

// Wrappers whose arguments are not plain values.
const samples: Record<string, unknown[]> = {
  history: ["acc-1", "INBOX", null, "job-1", () => undefined],
  draftAttachmentPut: ["draft-1", { name: "a.txt", mimeType: "text/plain", data: "" }],
};

afterEach(() => {
  delete window.__MERVOK__;
});

describe("command catalogue", () => {
  it("lists 69 commands, each callable from some window", () => {
    expect(catalogue.size).toBe(69);
    for (const entry of catalogue.values()) expect(entry.windows.length, entry.name).toBeGreaterThan(0);
  });

  it("knows every command and argument key the wrappers send", async () => {
    const calls: Call[] = [];
    install(calls);
    for (const [wrapper, call] of Object.entries(commandApi)) {
      if (wrapper === "available") continue;
      const fn = call as (...args: unknown[]) => Promise<unknown>;
      const args = samples[wrapper] ?? Array.from({ length: fn.length }, () => "x");
      await fn(...args);
    }
    logError("test", "texte");
    expect(calls.length).toBe(Object.keys(commandApi).length);
    for (const [name, keys] of calls) {
      const entry = catalogue.get(name);
      expect(entry, `${name} is not a command of the back end`).toBeDefined();
      expect(keys, `argument keys of ${name}`).toEqual(entry?.args);
    }
  });
});
