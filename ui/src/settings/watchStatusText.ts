// One account's line in the new-mail check block.
import type { WatchStatus } from "../bridge/records";
import { fill } from "../texts/format";
import { mailWatchTexts as T } from "../texts/settings";

export function watchStatusText(status: WatchStatus | undefined): string {
  if (!status) return T.waiting;
  switch (status.method) {
    case "idle":
      return T.idle;
    case "poll": {
      const n = Math.round((status.intervalSeconds ?? 0) / 60);
      return fill(T.poll, { n }) + (status.idleSupported ? "" : T.pollNoIdle);
    }
    case "manual":
      return T.manual;
    case "connecting":
      return T.connecting;
    default:
      return T.error + (status.lastError ? fill(T.errorDetail, { error: status.lastError }) : "");
  }
}
