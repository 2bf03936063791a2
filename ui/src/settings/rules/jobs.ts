// The manual job as the rules section reads it: the status subscription, the totals of the
// plans and the summary of the reports.
import type { RuleJobStatus } from "../../main/ruleJob";
import { jobTexts as T } from "../../texts/rules";

export type { RuleJobStatus };

export interface PlanAction {
  action: { type: string; folder?: string };
  label: string;
  targetPath?: string | null;
}

export interface PlanItemRule {
  ruleId?: string;
  ruleName?: string;
  actions: PlanAction[];
  blocked: string[];
}

export interface PlanItem {
  uid: number;
  subject: string;
  sender: string;
  date: string | null;
  rules: PlanItemRule[];
}

export interface JobPlan {
  planId?: string;
  accountId: string;
  scanned: number;
  total?: number;
  matched: number;
  alreadyDone: number;
  alreadyHandled: number;
  errors: string[];
  notes: string[];
  items: PlanItem[];
}

export interface RuleManualReport {
  runId: string;
  accountId: string;
  startedAt: string;
  ruleName: string | null;
  scanned: number;
  matched?: number;
  concerned?: number;
  actionsOk: number;
  actionsFailed: number;
  skipped: number;
  cancelled: boolean;
  blocked?: string[];
  notes: string[];
  errors: string[];
}

export const PLAN_LIST_MAX = 200;

export function countText(n: number, singular: string, plural: string): string {
  return `${n} ${n > 1 ? plural : singular}`;
}

const distinct = (texts: Iterable<string>): string[] => [...new Set(texts)];

export function itemActions(item: PlanItem): PlanAction[] {
  return item.rules.flatMap((r) => r.actions ?? []);
}

export interface PlanTotals {
  scanned: number;
  matched: number;
  actions: number;
  handled: number;
  // Each action label with its count, in the order first met.
  labels: Array<[string, number]>;
  blocked: string[];
  hints: string[];
  executable: number;
  hasTrash: boolean;
}

export function planTotals(plans: readonly JobPlan[]): PlanTotals {
  const labels = new Map<string, number>();
  let actions = 0;
  let executable = 0;
  let hasTrash = false;
  const blocked: string[] = [];
  for (const plan of plans)
    for (const item of plan.items ?? []) {
      const acts = itemActions(item);
      if (acts.length > 0) executable += 1;
      for (const a of acts) {
        actions += 1;
        labels.set(a.label, (labels.get(a.label) ?? 0) + 1);
        if (a.action?.type === "trash") hasTrash = true;
      }
      for (const r of item.rules) blocked.push(...(r.blocked ?? []));
    }
  return {
    scanned: plans.reduce((n, p) => n + (p.scanned ?? 0), 0),
    matched: plans.reduce((n, p) => n + (p.matched ?? 0), 0),
    actions,
    handled: plans.reduce((n, p) => n + (p.alreadyHandled ?? 0) + (p.alreadyDone ?? 0), 0),
    labels: [...labels],
    blocked: distinct(blocked),
    hints: distinct(plans.flatMap((p) => [...(p.notes ?? []), ...(p.errors ?? [])])),
    executable,
    hasTrash,
  };
}

export function actionCountsText(labels: ReadonlyArray<[string, number]>): string {
  return labels.length === 0 ? "" : labels.map(([label, n]) => `${label} (${n})`).join(", ") + ".";
}

// The one line that says why there is nothing to apply, if any.
export function planOutcomeText(plans: readonly JobPlan[], totals: PlanTotals, job: RuleJobStatus): string | null {
  if (plans.length === 0) {
    return (job.readOnly?.length ?? 0) === 0 && (job.errors?.length ?? 0) === 0 ? T.noAccount : null;
  }
  if (totals.matched === 0) return T.nothingMatched;
  if (totals.actions === 0 && totals.blocked.length === 0) return T.upToDate;
  return null;
}

const reportMatched = (r: RuleManualReport) => r.matched ?? r.concerned ?? 0;
const reportErrors = (r: RuleManualReport) => (r.actionsFailed > 0 ? r.actionsFailed : (r.errors?.length ?? 0));

export function reportLine(r: RuleManualReport): string {
  return (
    countText(r.actionsOk, "action réussie", "actions réussies") +
    ", " +
    countText(r.actionsFailed, "erreur", "erreurs") +
    (r.cancelled ? T.stopped : "")
  );
}

export interface ReportSummary {
  title: string;
  scanned: number;
  matched: number;
  done: number;
  errors: number;
  // One line per report, when several accounts exist.
  lines: string[];
  skipped: string | null;
  blocked: string[];
  notes: string[];
  errorTexts: string[];
}

export function reportSummary(
  reports: readonly RuleManualReport[],
  severalAccounts: boolean,
  accountName: (id: string) => string,
): ReportSummary {
  const errors = reports.reduce((n, r) => n + reportErrors(r), 0);
  const skipped = reports.reduce((n, r) => n + (r.skipped ?? 0), 0);
  return {
    title: reports.some((r) => r.cancelled) ? T.reportCancelled : errors > 0 ? T.reportErrors : T.reportDone,
    scanned: reports.reduce((n, r) => n + (r.scanned ?? 0), 0),
    matched: reports.reduce((n, r) => n + reportMatched(r), 0),
    done: reports.reduce((n, r) => n + (r.actionsOk ?? 0), 0),
    errors,
    lines: severalAccounts ? reports.map((r) => `${accountName(r.accountId)} : ${reportLine(r)}.`) : [],
    skipped: skipped > 0 ? countText(skipped, "message non traité", "messages non traités") + "." : null,
    blocked: distinct(reports.flatMap((r) => r.blocked ?? [])),
    notes: distinct(reports.flatMap((r) => r.notes ?? [])),
    errorTexts: distinct(reports.flatMap((r) => r.errors ?? [])),
  };
}

// The body of one past run in the history's list.
export function runBody(r: RuleManualReport): string {
  return (
    countText(r.scanned, "message examiné", "messages examinés") +
    ", " +
    countText(reportMatched(r), "correspondance", "correspondances") +
    ", " +
    countText(r.actionsOk, "action réalisée", "actions réalisées") +
    ", " +
    countText(r.actionsFailed, "action en erreur", "actions en erreur") +
    (r.skipped > 0 ? ", " + countText(r.skipped, "message non traité", "messages non traités") : "") +
    (r.cancelled ? " · arrêté à votre demande" : "") +
    "."
  );
}

export function progressPercent(job: RuleJobStatus): number | null {
  const p = job.progress;
  if (!p || !(p.total > 0)) return null;
  return Math.min(100, Math.max(0, Math.round((p.done / p.total) * 100)));
}

export function progressText(job: RuleJobStatus): string {
  const head = job.phase === "applying" ? T.applying : T.scanning;
  const p = job.progress;
  return p && p.total > 0 ? `${head} ${p.done} / ${p.total}` : head;
}
