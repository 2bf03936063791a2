import { afterEach, describe, expect, it, vi } from "vitest";
import {
  REFUSED_SENTENCE,
  UNAVAILABLE_MESSAGE,
  UNEXPECTED_SENTENCE,
  callCommand,
  engineStatusText,
  errorCode,
  errorText,
  listenEvent,
} from "./bridge";
import type { MervokBridge } from "./types";
import { composerAddress, decodePrefill, encodePrefill, onWindowCloseRequest } from "./windows";

function fakeBridge(invoke: (command: string, args: unknown) => Promise<unknown>): MervokBridge {
  return {
    platform: "linux",
    invoke: invoke as MervokBridge["invoke"],
    listen: () => () => undefined,
    emit: () => Promise.resolve(null),
    channel: () => ({ id: 1, onmessage: undefined, close() {}, toJSON: () => "__CHANNEL__:1" }),
    ready: () => Promise.resolve(null),
    window: {
      label: "main",
      createComposer: () => Promise.resolve(null),
      close: () => Promise.resolve(null),
      destroy: () => Promise.resolve(null),
      focus: () => Promise.resolve(null),
      allowMessageFrame: () => Promise.resolve(null),
      setColourScheme: () => Promise.resolve(null),
      onCloseRequested: () => Promise.resolve(() => undefined),
    },
  };
}

afterEach(() => {
  delete window.__MERVOK__;
  vi.restoreAllMocks();
});

describe("callCommand", () => {
  it("rejects with unavailable outside the application", async () => {
    await expect(callCommand("accounts_list")).rejects.toEqual({ code: "unavailable", message: UNAVAILABLE_MESSAGE });
    expect(await engineStatusText()).toBe("interface seule (navigateur)");
    expect(listenEvent("mail-changed", () => undefined)).toBeTypeOf("function");
  });

  it("resolves with the result and passes object rejections through unchanged", async () => {
    const error = { code: "not_found", message: "Compte introuvable." };
    window.__MERVOK__ = fakeBridge((command) =>
      command === "accounts_list" ? Promise.resolve([{ id: "acc-1" }]) : Promise.reject(error),
    );
    await expect(callCommand("accounts_list")).resolves.toEqual([{ id: "acc-1" }]);
    await expect(callCommand("account_remove", { accountId: "acc-1" })).rejects.toBe(error);
  });

  it("journals a shell failure text with the command's scope and rejects with the same text", async () => {
    const calls: Array<[string, unknown]> = [];
    window.__MERVOK__ = fakeBridge((command, args) => {
      calls.push([command, args]);
      return command === "journal_write"
        ? Promise.resolve(null)
        : Promise.reject("Command dav_sync not allowed by ACL");
    });
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    await expect(callCommand("dav_sync", { accountId: "a" })).rejects.toBe("Command dav_sync not allowed by ACL");
    expect(calls[1]).toEqual([
      "journal_write",
      { level: "error", scope: "commande dav_sync", message: "Command dav_sync not allowed by ACL" },
    ]);
  });

  it("shows the engine's version alone", async () => {
    window.__MERVOK__ = fakeBridge(() => Promise.resolve({ version: "1.1.0", accounts: 2 }));
    expect(await engineStatusText()).toBe("1.1.0");
  });
});

describe("errorText and errorCode", () => {
  it.each([
    [{ code: "network", message: "Serveur injoignable." }, "Serveur injoignable."],
    ["Command dav_sync not allowed by ACL", REFUSED_SENTENCE],
    ["Permission DENIED", REFUSED_SENTENCE],
    ["Command x not found", "Command x not found"],
    ["   ", UNEXPECTED_SENTENCE],
    [null, UNEXPECTED_SENTENCE],
    [{ code: "x" }, UNEXPECTED_SENTENCE],
    [42, UNEXPECTED_SENTENCE],
  ])("%j shows %s", (error, text) => {
    expect(errorText(error)).toBe(text);
  });

  it("reads only a text code", () => {
    expect(errorCode({ code: "timeout", message: "" })).toBe("timeout");
    expect(errorCode({ code: 3 })).toBeUndefined();
    expect(errorCode("timeout")).toBeUndefined();
  });
});

describe("composer address", () => {
  it("round-trips accented prefills through base64url without padding", () => {
    const prefill = { mode: "reply", subject: "Réunion à 10 h — ordre du jour ✓", to: ["zoë@example.fr"] };
    const encoded = encodePrefill(prefill);
    expect(encoded).not.toMatch(/[+/=]/);
    expect(decodePrefill(encoded)).toEqual(prefill);
    expect(composerAddress(prefill)).toBe(`/?window=compose&draft=${encoded}`);
  });

  it.each([null, "", "%%%", "bm90IGpzb24", "WzFd"])("opens a new message for %j", (text) => {
    expect(decodePrefill(text)).toEqual({ mode: "new" });
  });
});

describe("onWindowCloseRequest", () => {
  it("removes a registration made after it was already ended", async () => {
    const removed = vi.fn();
    const bridge = fakeBridge(() => Promise.resolve(null));
    bridge.window.onCloseRequested = () => Promise.resolve(removed);
    window.__MERVOK__ = bridge;
    const end = onWindowCloseRequest(
      () => undefined,
      () => undefined,
    );
    end();
    await Promise.resolve();
    await Promise.resolve();
    expect(removed).toHaveBeenCalledTimes(1);
  });
});
