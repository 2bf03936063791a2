// The notice above the mail view listing the drafts kept on this computer, with their dialog.
import { useCallback, useEffect, useState } from "react";
import { errorText, inApp, listenEvent, logError } from "../bridge/bridge";
import { commandApi } from "../bridge/commands";
import type { AccountConfig } from "../bridge/records";
import { openComposer } from "../bridge/windows";
import { ConfirmDialog, Dialog } from "../kit/Dialog";
import { Alert, Notice } from "../kit/Feedback";
import { fill } from "../texts/format";
import { draftsTexts as T } from "../texts/composer";

export interface DraftSummary {
  id: string;
  accountId: string;
  mode: "new" | "reply" | "replyAll" | "forward";
  subject: string;
  to: string[];
  toGroups: string[];
  updatedAt: string;
  attachments: number;
  recovered: boolean;
}

const when = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "short", hour: "2-digit", minute: "2-digit" });

export function draftsNoticeText(drafts: readonly DraftSummary[]): string {
  const k = drafts.filter((d) => d.recovered).length;
  const recovered = k === 0 ? "" : k === 1 ? T.recoveredOne : fill(T.recoveredMany, { k });
  return drafts.length === 1 ? fill(T.one, { recovered }) : fill(T.many, { n: drafts.length, recovered });
}

export function draftLine(d: DraftSummary, accounts: readonly Pick<AccountConfig, "id" | "displayName">[]): string {
  const recipients = [...d.toGroups.map((name) => fill(T.group, { name })), ...d.to];
  const account = accounts.find((a) => a.id === d.accountId)?.displayName ?? d.accountId;
  const date = new Date(d.updatedAt);
  return [
    T.modes[d.mode] ?? T.modes.new,
    recipients.length > 0 ? `${T.toPrefix}${recipients.join(", ")}` : "",
    ` · ${account}`,
    Number.isNaN(date.getTime()) ? "" : ` · ${when.format(date)}`,
    d.recovered ? T.recoveredMark : "",
  ].join("");
}

export function DraftsNotice({ accounts = [] }: { accounts?: readonly Pick<AccountConfig, "id" | "displayName">[] }) {
  const [drafts, setDrafts] = useState<DraftSummary[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [open, setOpen] = useState(false);
  const [asking, setAsking] = useState<DraftSummary | null>(null);
  const [dialogError, setDialogError] = useState<string | null>(null);

  const load = useCallback(() => {
    if (!inApp()) return;
    commandApi.draftsList().then(
      (value) => {
        setDrafts(Array.isArray(value) ? (value as DraftSummary[]) : []);
        setError(null);
      },
      (e: unknown) => setError(errorText(e)),
    );
  }, []);
  useEffect(() => {
    load();
    return listenEvent("drafts-changed", load);
  }, [load]);
  useEffect(() => {
    if (drafts.length === 0) setOpen(false);
  }, [drafts.length]);

  const remove = async (d: DraftSummary) => {
    setAsking(null);
    try {
      await commandApi.draftDelete(d.id);
      setDialogError(null);
    } catch (e) {
      setDialogError(errorText(e));
    }
    load();
  };

  if (drafts.length === 0) return error ? <Alert>{fill(T.unavailable, { error })}</Alert> : null;
  return (
    <>
      <Notice
        actions={
          <button type="button" className="kit-button" onClick={() => setOpen(true)}>
            {T.show}
          </button>
        }
      >
        {draftsNoticeText(drafts)}
      </Notice>
      {open ? (
        <Dialog
          title={T.dialog}
          onCancel={() => setOpen(false)}
          actions={
            <button type="button" className="kit-button" onClick={() => setOpen(false)}>
              {T.close}
            </button>
          }
        >
          {dialogError ? <Alert>{dialogError}</Alert> : null}
          <ul className="drafts-list">
            {drafts.map((d) => (
              <li key={d.id} className="drafts-item">
                <div className="drafts-subject">{d.subject.trim() !== "" ? d.subject : T.noSubject}</div>
                <div className="kit-muted">{draftLine(d, accounts)}</div>
                {d.attachments > 0 ? (
                  <div className="kit-muted">
                    {d.attachments === 1 ? T.filesOne : fill(T.filesMany, { n: d.attachments })}
                  </div>
                ) : null}
                <div className="drafts-actions">
                  <button
                    type="button"
                    className="kit-button kit-button-primary"
                    onClick={() => {
                      setOpen(false);
                      openComposer({ mode: d.mode, draftId: d.id, subject: d.subject }).catch((e: unknown) =>
                        logError("fenêtre de rédaction", String(e)),
                      );
                    }}
                  >
                    {T.resume}
                  </button>
                  <button
                    type="button"
                    className="kit-button kit-button-danger"
                    aria-label={fill(T.remove, { subject: d.subject })}
                    onClick={() => setAsking(d)}
                  >
                    {fill(T.remove, { subject: d.subject })}
                  </button>
                </div>
              </li>
            ))}
          </ul>
        </Dialog>
      ) : null}
      {asking ? (
        <ConfirmDialog
          title={fill(T.removeQuestion, {
            subject: asking.subject.trim() !== "" ? asking.subject : T.removeSubjectless,
          })}
          text={T.removeDetail}
          cancelLabel={T.cancel}
          confirmLabel={T.removeConfirm}
          danger
          onCancel={() => setAsking(null)}
          onConfirm={() => void remove(asking)}
        />
      ) : null}
    </>
  );
}
