// "Historique et bilans": the past manual runs and the history of rule actions, read only
// while the disclosure is open. Failures of these reads leave the last lists in place.
import { useCallback, useEffect, useRef, useState } from "react";
import { listenEvent } from "../../bridge/bridge";
import { commandApi } from "../../bridge/commands";
import { ConfirmDialog } from "../../kit/Dialog";
import { Alert } from "../../kit/Feedback";
import { historyTexts as T, jobTexts } from "../../texts/rules";
import { reportLine, runBody, type RuleManualReport } from "./jobs";

export const HISTORY_POLL_MS = 5000;
export const HISTORY_SHOWN_MAX = 100;

export interface HistoryEntry {
  at: string;
  uid: number;
  ruleName: string;
  subject: string;
  sender: string;
  actions: string[];
  status: "ok" | "error";
  detail: string | null;
  accountId: string;
  trigger: "auto" | "manual";
}

const when = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });

function whenText(at: string): string {
  const d = new Date(at);
  return Number.isNaN(d.getTime()) ? at : when.format(d);
}

export function historyLine(e: HistoryEntry, accountName: (id: string) => string): string {
  let text = `${e.subject || jobTexts.noSubject} · ${e.sender}`;
  const actions = (e.actions ?? []).join(", ");
  if (actions) text += ` ${actions}`;
  if (e.status === "error") text += `${actions ? " · " : " "}${T.failed}${e.detail || T.unknownError}`;
  text += ` · ${accountName(e.accountId)}`;
  if (e.trigger === "manual") text += T.manual;
  return text;
}

export function HistoryPanel({ accountName }: { accountName(id: string): string }) {
  const [open, setOpen] = useState(false);
  return (
    <details className="rules-history" open={open} onToggle={(e) => setOpen(e.currentTarget.open)}>
      <summary>{T.title}</summary>
      {open ? <HistoryContent accountName={accountName} /> : null}
    </details>
  );
}

function HistoryContent({ accountName }: { accountName(id: string): string }) {
  const [runs, setRuns] = useState<RuleManualReport[]>([]);
  const [entries, setEntries] = useState<HistoryEntry[]>([]);
  const [asking, setAsking] = useState(false);

  const live = useRef(true);
  const loadHistory = useCallback(
    () =>
      commandApi
        .rulesHistory()
        .then((list) => {
          if (live.current && Array.isArray(list)) setEntries(list as HistoryEntry[]);
        })
        .catch(() => undefined),
    [],
  );

  useEffect(() => {
    live.current = true;
    const loadRuns = () =>
      commandApi
        .rulesRuns()
        .then((list) => {
          if (live.current && Array.isArray(list)) setRuns(list as RuleManualReport[]);
        })
        .catch(() => undefined);
    void loadRuns();
    void loadHistory();
    const stop = listenEvent("rules-run-finished", () => void loadRuns());
    const timer = setInterval(() => void loadHistory(), HISTORY_POLL_MS);
    return () => {
      live.current = false;
      stop();
      clearInterval(timer);
    };
  }, [loadHistory]);

  const clear = async () => {
    setAsking(false);
    await commandApi.rulesHistoryClear().catch(() => undefined);
    await loadHistory();
  };

  return (
    <div className="rules-history-body">
      {runs.length > 0 ? (
        <section aria-label={T.runs}>
          <h4>{T.runs}</h4>
          {runs.map((r) => (
            <details key={r.runId} className="rules-run">
              <summary>
                <span>{whenText(r.startedAt)}</span> <span>{r.ruleName ?? T.allRules}</span>
                {" · "}
                <span>{accountName(r.accountId)}</span> <span>{reportLine(r)}</span>
              </summary>
              <p>{runBody(r)}</p>
              {[...(r.blocked ?? []), ...(r.errors ?? [])].map((t, i) => (
                <Alert key={`t${i}`}>{t}</Alert>
              ))}
              {(r.notes ?? []).map((n, i) => (
                <p key={`n${i}`} className="kit-muted">
                  {n}
                </p>
              ))}
            </details>
          ))}
        </section>
      ) : null}
      <section aria-label={T.history}>
        <h4>{T.history}</h4>
        <div className="rules-toolbar">
          <button type="button" className="kit-button" onClick={() => void loadHistory()}>
            {T.refresh}
          </button>
          <button type="button" className="kit-button" disabled={entries.length === 0} onClick={() => setAsking(true)}>
            {T.clear}
          </button>
        </div>
        {entries.length === 0 ? (
          <p className="kit-muted">{T.empty}</p>
        ) : (
          <ul className="rules-history-list">
            {entries.slice(0, HISTORY_SHOWN_MAX).map((e, i) => (
              <li key={`${e.at}\n${e.uid}\n${i}`} className={e.status === "error" ? "rules-history-failed" : undefined}>
                <span className="kit-muted">{whenText(e.at)}</span> <strong>{e.ruleName}</strong>{" "}
                <span>{historyLine(e, accountName)}</span>
              </li>
            ))}
          </ul>
        )}
      </section>
      {asking ? (
        <ConfirmDialog
          title={T.clearQuestion}
          text={T.clearText}
          cancelLabel={jobTexts.cancel}
          confirmLabel={T.clearConfirm}
          danger
          onCancel={() => setAsking(false)}
          onConfirm={() => void clear()}
        />
      ) : null}
    </div>
  );
}
