// The rules-job indicator of the rail: the manual job's status in two short lines.
import { inApp, listenEvent } from "../bridge/bridge";
import { commandApi } from "../bridge/commands";
import { createStore, type Store } from "../prefs/store";
import { fill } from "../texts/format";
import { ruleJobTexts as T } from "../texts/main";

export interface RuleJobProgress {
  accountId: string;
  phase: string;
  done: number;
  total: number;
}

export interface RuleManualReportLike {
  actionsFailed?: number;
  errors?: string[];
}

export interface RuleJobStatus {
  jobId: string;
  ruleId: string | null;
  ruleName: string | null;
  phase: "scanning" | "ready" | "applying" | "done" | "cancelled";
  progress: RuleJobProgress | null;
  executable: number;
  readOnly: string[];
  errors: string[];
  reports: RuleManualReportLike[];
}

export interface IndicatorText {
  label: string;
  detail: string;
}

function percent(progress: RuleJobProgress | null): number | undefined {
  if (!progress || !(progress.total > 0)) return undefined;
  return Math.min(100, Math.max(0, Math.round((progress.done / progress.total) * 100)));
}

function needsAttention(job: RuleJobStatus): boolean {
  return (
    (job.errors?.length ?? 0) > 0 ||
    (job.readOnly?.length ?? 0) > 0 ||
    (job.reports ?? []).some((r) => (r.actionsFailed ?? 0) > 0 || (r.errors?.length ?? 0) > 0)
  );
}

export function ruleJobIndicator(job: RuleJobStatus): IndicatorText {
  const target = job.ruleId !== null && job.ruleName ? fill(T.oneRule, { name: job.ruleName }) : T.allActive;
  const p = percent(job.progress);
  switch (job.phase) {
    case "scanning":
      return {
        label: p === undefined ? T.scanningNoProgress : fill(T.scanning, { p }),
        detail: fill(T.scanningDetail, { target }),
      };
    case "applying":
      return {
        label: p === undefined ? T.applyingNoProgress : fill(T.applying, { p }),
        detail: fill(T.applyingDetail, { target }),
      };
    case "ready":
      if (job.executable > 0) return { label: T.readyToConfirm, detail: fill(T.readyToConfirmDetail, { target }) };
      return { label: needsAttention(job) ? T.readyToCheck : T.readyNothing, detail: fill(T.readyDetail, { target }) };
    case "done":
      return { label: needsAttention(job) ? T.doneErrors : T.done, detail: fill(T.doneDetail, { target }) };
    default:
      return { label: T.cancelled, detail: fill(T.cancelledDetail, { target }) };
  }
}

// The job status of one holder (the rail, the rules section): every "rule-job-changed" replaces
// it, null included; the first question's answer counts only if no event came before it.
export function jobStatusSubscription(status: Store<RuleJobStatus | null> = createStore<RuleJobStatus | null>(null)): {
  status: Store<RuleJobStatus | null>;
  stop(): void;
} {
  if (!inApp()) return { status, stop: () => undefined };
  let heard = false;
  const stop = listenEvent<RuleJobStatus | null>("rule-job-changed", (payload) => {
    heard = true;
    status.set(payload ?? null);
  });
  commandApi
    .rulesJobStatus()
    .then((answer) => {
      if (!heard) status.set((answer as RuleJobStatus | null) ?? null);
    })
    .catch(() => undefined);
  return { status, stop };
}
