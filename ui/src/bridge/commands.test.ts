import { afterEach, describe, expect, it } from "vitest";
import { commandApi } from "./commands";
import type { MervokBridge } from "./types";

type Call = [string, Record<string, unknown>];

function install(calls: Call[], onChannel?: (c: { onmessage?: (m: unknown) => void; closed: boolean }) => void) {
  const bridge = {
    platform: "linux",
    invoke: (command: string, args: Record<string, unknown>) => {
      calls.push([command, JSON.parse(JSON.stringify(args))]);
      return Promise.resolve(null);
    },
    channel: (onmessage: (m: unknown) => void) => {
      const c = {
        id: 7,
        onmessage,
        closed: false,
        close() {
          c.closed = true;
        },
        toJSON: () => "__CHANNEL__:7",
      };
      onChannel?.(c);
      return c;
    },
  };
  window.__MERVOK__ = bridge as unknown as MervokBridge;
}

afterEach(() => {
  delete window.__MERVOK__;
});

describe("commandApi", () => {
  it("applies the documented defaults", async () => {
    const calls: Call[] = [];
    install(calls);
    await commandApi.messages("acc-1", "INBOX");
    await commandApi.message("acc-1", "INBOX", 4);
    await commandApi.addAccount({ email: "a@b.fr" }, "", undefined);
    await commandApi.testSmtp(null, {}, "user", "");
    await commandApi.davDeleteTask("acc-1", "list", "res");
    await commandApi.watchStatus();
    expect(calls).toEqual([
      ["mail_messages", { accountId: "acc-1", folder: "INBOX", limit: 150 }],
      ["mail_message", { accountId: "acc-1", folder: "INBOX", uid: 4, remoteImages: false }],
      ["account_add", { account: { email: "a@b.fr" }, password: null, smtpPassword: null }],
      ["account_test_smtp", { accountId: null, smtp: {}, imapUsername: "user", password: null }],
      ["dav_task_delete", { accountId: "acc-1", listId: "list", resourceId: "res", etag: null }],
      ["mail_watch_status", {}],
    ]);
  });

  it("passes history progress over a channel and closes it once answered", async () => {
    const calls: Call[] = [];
    let channel: { onmessage?: (m: unknown) => void; closed: boolean } | undefined;
    install(calls, (c) => (channel = c));
    const seen: unknown[] = [];
    await commandApi.history("acc-1", "INBOX", null, "job-1", (p) => seen.push(p));
    expect(calls).toEqual([
      ["mail_history", { accountId: "acc-1", folder: "INBOX", since: null, job: "job-1", onProgress: "__CHANNEL__:7" }],
    ]);
    channel?.onmessage?.({ fetched: 3 });
    expect(seen).toEqual([{ fetched: 3 }]);
    expect(channel?.closed).toBe(true);
  });
});
