// The banner of a read-only ("consultation") account: says what the mode keeps from happening
// and lets the user allow changes again after a confirmation. Shown in the account's form and
// by the rules settings, which pass their own explanation and continue once allowed.
import { useState } from "react";
import { errorText } from "../../bridge/bridge";
import { commandApi } from "../../bridge/commands";
import { Dialog } from "../../kit/Dialog";
import type { MainState } from "../../main/mainState";
import { bannerTexts as T, readOnlyExplanation } from "../../texts/accounts";
import { fill } from "../../texts/format";

export interface ConsultationBannerProps {
  accountId: string;
  name: string;
  main: Pick<MainState, "loadAccounts" | "showToast">;
  // The explanation under the title; the form's switch explanation when absent.
  text?: string | undefined;
  // Called once the account allows changes again and the list was reloaded.
  onAllowed?: (() => void) | undefined;
}

export function ConsultationBanner({ accountId, name, main, text, onAllowed }: ConsultationBannerProps) {
  const [asking, setAsking] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const allow = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await commandApi.setReadOnly(accountId, false);
      await main.loadAccounts(true);
      setAsking(false);
      main.showToast(fill(T.allowed, { name }));
      onAllowed?.();
    } catch (failure) {
      setAsking(false);
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="consultation-banner" role="region" aria-label={fill(T.title, { name })}>
      <div className="consultation-banner-text">
        <strong>{fill(T.title, { name })}</strong>
        <span className="kit-muted">{text ?? readOnlyExplanation}</span>
        {error ? (
          <span className="consultation-banner-error" role="alert">
            {error}
          </span>
        ) : null}
      </div>
      <button
        type="button"
        className="kit-button"
        onClick={() => {
          setError(null);
          setAsking(true);
        }}
      >
        {T.allow}
      </button>
      {asking ? (
        <Dialog
          title={fill(T.question, { name })}
          role="alertdialog"
          onCancel={() => {
            if (!busy) setAsking(false);
          }}
          onConfirm={() => void allow()}
          actions={
            <>
              <button type="button" className="kit-button" disabled={busy} onClick={() => setAsking(false)}>
                {T.cancel}
              </button>
              <button
                type="button"
                className="kit-button kit-button-primary"
                data-autofocus
                disabled={busy}
                aria-busy={busy}
                onClick={() => void allow()}
              >
                {T.confirm}
              </button>
            </>
          }
        >
          <p>{T.questionMail}</p>
          <p>{T.questionRules}</p>
        </Dialog>
      ) : null}
    </div>
  );
}
