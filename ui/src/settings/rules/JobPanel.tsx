// The manual job's panel: its progress, then the preview of what it would do and the
// confirmation, then its report. It follows the job status wherever the job was started.
import { useEffect, useState } from "react";
import { errorText } from "../../bridge/bridge";
import { commandApi } from "../../bridge/commands";
import { Dialog } from "../../kit/Dialog";
import { Alert } from "../../kit/Feedback";
import type { MainState } from "../../main/mainState";
import { fill } from "../../texts/format";
import { jobTexts as T } from "../../texts/rules";
import { ConsultationBanner } from "../accounts/ConsultationBanner";
import {
  PLAN_LIST_MAX,
  actionCountsText,
  countText,
  itemActions,
  planOutcomeText,
  planTotals,
  progressPercent,
  progressText,
  reportSummary,
  type JobPlan,
  type PlanItem,
  type RuleJobStatus,
  type RuleManualReport,
} from "./jobs";

const shortDate = new Intl.DateTimeFormat("fr-FR", { day: "2-digit", month: "2-digit", year: "numeric" });

function dateText(date: string | null | undefined): string | null {
  if (!date) return null;
  const d = new Date(date);
  return Number.isNaN(d.getTime()) ? null : shortDate.format(d);
}

export interface JobPanelProps {
  job: RuleJobStatus;
  main: Pick<MainState, "loadAccounts" | "showToast">;
  severalAccounts: boolean;
  accountName(id: string): string;
  // Starts the same job again (after a failure, or once an account allows changes).
  onRestart(ruleId: string | null): Promise<void>;
}

export function JobPanel({ job, main, severalAccounts, accountName, onRestart }: JobPanelProps) {
  const [plans, setPlans] = useState<JobPlan[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);

  useEffect(() => setError(null), [job.jobId]);
  useEffect(() => {
    if (job.phase !== "ready") return;
    let live = true;
    setPlans(null);
    commandApi
      .rulesJobPlans()
      .then((answer) => {
        if (live) setPlans(Array.isArray(answer) ? (answer as JobPlan[]) : []);
      })
      .catch((failure: unknown) => {
        if (live) setError(errorText(failure));
      });
    return () => {
      live = false;
    };
  }, [job.jobId, job.phase]);

  const run = async (step: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await step();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };
  const restart = () => void run(() => onRestart(job.ruleId));
  const dismiss = () => void run(() => commandApi.rulesJobDismiss());
  const apply = () => {
    setAsking(false);
    void run(() => commandApi.rulesJobApply(job.jobId));
  };

  const messages = [...new Set([...(job.errors ?? []), ...(error ? [error] : [])])];
  const closeButton = (label: string) => (
    <button type="button" className="kit-button" disabled={busy} onClick={dismiss}>
      {label}
    </button>
  );

  let body: React.ReactNode;
  if (job.phase === "scanning" || job.phase === "applying") {
    const percent = progressPercent(job);
    body = (
      <>
        <p>{progressText(job)}</p>
        <div
          className="rules-progress"
          role="progressbar"
          aria-label={T.progressLabel}
          aria-valuemin={0}
          aria-valuemax={100}
          aria-valuenow={percent ?? undefined}
        >
          <span style={{ width: `${percent ?? 8}%` }} />
        </div>
        <div className="rules-job-actions">
          <button type="button" className="kit-button" onClick={() => void run(() => commandApi.rulesJobCancel())}>
            {T.stop}
          </button>
        </div>
        <p className="kit-muted">{T.keepWorking}</p>
      </>
    );
  } else if (job.phase === "ready") {
    body = plans ? (
      <ReadyView
        job={job}
        plans={plans}
        severalAccounts={severalAccounts}
        accountName={accountName}
        busy={busy}
        failed={error !== null}
        onApply={(trash) => (trash ? setAsking(true) : apply())}
        onRestart={restart}
        closeButton={closeButton}
      />
    ) : error !== null ? (
      // The plans could not be read: without them there is nothing to apply, but the job can
      // still be scanned again or closed.
      <div className="rules-job-actions">
        <button type="button" className="kit-button" disabled={busy} onClick={restart}>
          {T.rescan}
        </button>
        {closeButton(T.close)}
      </div>
    ) : null;
  } else if (job.phase === "cancelled") {
    body = (
      <>
        <p>{T.cancelled}</p>
        <div className="rules-job-actions">{closeButton(T.close)}</div>
      </>
    );
  } else {
    body = (
      <>
        <ReportView reports={job.reports as RuleManualReport[]} several={severalAccounts} accountName={accountName} />
        <div className="rules-job-actions">{closeButton(T.close)}</div>
      </>
    );
  }

  const totals = plans ? planTotals(plans) : null;
  return (
    <section className="rules-job" aria-label={job.ruleName ?? undefined}>
      {(job.readOnly ?? []).map((id) => (
        <ConsultationBanner
          key={id}
          accountId={id}
          name={accountName(id)}
          main={main}
          text={T.readOnlyDetail}
          onAllowed={restart}
        />
      ))}
      {body}
      {messages.map((m, i) => (
        <Alert key={`m${i}`}>{m}</Alert>
      ))}
      {asking && totals ? (
        <Dialog
          title={T.trashQuestion}
          role="alertdialog"
          onCancel={() => setAsking(false)}
          onConfirm={apply}
          actions={
            <>
              <button type="button" className="kit-button" onClick={() => setAsking(false)}>
                {T.cancel}
              </button>
              <button type="button" className="kit-button kit-button-danger" data-autofocus onClick={apply}>
                {T.confirm}
              </button>
            </>
          }
        >
          <p>{actionCountsText(totals.labels)}</p>
          <p>{T.trashText}</p>
        </Dialog>
      ) : null}
    </section>
  );
}

function ReadyView({
  job,
  plans,
  severalAccounts,
  accountName,
  busy,
  failed,
  onApply,
  onRestart,
  closeButton,
}: {
  job: RuleJobStatus;
  plans: JobPlan[];
  severalAccounts: boolean;
  accountName(id: string): string;
  busy: boolean;
  failed: boolean;
  onApply(trash: boolean): void;
  onRestart(): void;
  closeButton(label: string): React.ReactNode;
}) {
  const totals = planTotals(plans);
  const outcome = planOutcomeText(plans, totals, job);
  const items = plans.flatMap((p) => (p.items ?? []).map((item) => ({ item, accountId: p.accountId })));
  const n = totals.executable;
  return (
    <>
      <dl className="rules-totals">
        <Total value={totals.scanned} label={T.examined} />
        <Total value={totals.matched} label={T.matched} />
        <Total value={totals.actions} label={T.toDo} />
        <Total value={totals.handled} label={T.alreadyHandled} />
      </dl>
      {totals.labels.length > 0 ? <p>{actionCountsText(totals.labels)}</p> : null}
      {totals.blocked.map((b, i) => (
        <Alert key={`b${i}`}>{b}</Alert>
      ))}
      {totals.hints.map((h, i) => (
        <p key={`h${i}`} className="kit-muted">
          {h}
        </p>
      ))}
      {outcome ? <p>{outcome}</p> : null}
      {items.length > 0 ? (
        <details className="rules-plan-items">
          <summary>{T.showMessages}</summary>
          <ul>
            {items.slice(0, PLAN_LIST_MAX).map(({ item, accountId }) => (
              <PlanLine
                key={`${accountId}\n${item.uid}`}
                item={item}
                account={severalAccounts ? accountName(accountId) : null}
              />
            ))}
          </ul>
          {items.length > PLAN_LIST_MAX ? <p>{fill(T.more, { n: items.length - PLAN_LIST_MAX })}</p> : null}
        </details>
      ) : null}
      <div className="rules-job-actions">
        {n > 0 ? (
          <button
            type="button"
            className="kit-button kit-button-primary"
            disabled={busy}
            onClick={() => onApply(totals.hasTrash)}
          >
            {T.applyTo + countText(n, "message", "messages")}
          </button>
        ) : null}
        {failed ? (
          <button type="button" className="kit-button" disabled={busy} onClick={onRestart}>
            {T.rescan}
          </button>
        ) : null}
        {closeButton(n > 0 ? T.cancel : T.close)}
      </div>
    </>
  );
}

function Total({ value, label }: { value: number; label: string }) {
  return (
    <div>
      <dt>{value}</dt>
      <dd>{label}</dd>
    </div>
  );
}

function PlanLine({ item, account }: { item: PlanItem; account: string | null }) {
  const labels = itemActions(item).map((a) => a.label);
  const date = dateText(item.date);
  let detail = item.sender ?? "";
  if (date) detail += ` · ${date}`;
  if (account) detail += ` · ${account}`;
  return (
    <li>
      <span className="rules-plan-subject">{item.subject || T.noSubject}</span>
      <span className="kit-muted">{detail}</span>
      <span>{labels.length > 0 ? labels.join(", ") : T.noAction}</span>
    </li>
  );
}

export function ReportView({
  reports,
  several,
  accountName,
}: {
  reports: RuleManualReport[];
  several: boolean;
  accountName(id: string): string;
}) {
  const s = reportSummary(reports ?? [], several, accountName);
  return (
    <div className="rules-report">
      <h4>{s.title}</h4>
      <dl className="rules-totals">
        <Total value={s.scanned} label={T.examined} />
        <Total value={s.matched} label={T.matched} />
        <Total value={s.done} label={T.done} />
        <Total value={s.errors} label={T.errors} />
      </dl>
      {s.lines.map((line, i) => (
        <p key={`line${i}`}>{line}</p>
      ))}
      {s.skipped ? <p>{s.skipped}</p> : null}
      {s.blocked.map((b, i) => (
        <Alert key={`b${i}`}>{b}</Alert>
      ))}
      {s.notes.map((n, i) => (
        <p key={`n${i}`} className="kit-muted">
          {n}
        </p>
      ))}
      {s.errorTexts.map((e, i) => (
        <Alert key={`e${i}`}>{e}</Alert>
      ))}
    </div>
  );
}
