// The line above the mail view that says where the account list stands.
import { mainTexts } from "../texts/main";
import { fill } from "../texts/format";
import { Alert, Notice } from "../kit/Feedback";
import type { AccountLoadState } from "./mainState";

export interface AccountNoticeProps {
  state: AccountLoadState;
  onRetry(): void;
  onOpenSettings(): void;
}

export function AccountNotice({ state, onRetry, onOpenSettings }: AccountNoticeProps) {
  switch (state.kind) {
    case "loading":
      return <Notice>{mainTexts.accountsLoading}</Notice>;
    case "error":
      return (
        <Alert
          actions={
            <>
              <button type="button" className="kit-button" onClick={onRetry}>
                {mainTexts.accountsRetry}
              </button>
              <button type="button" className="kit-button" onClick={onOpenSettings}>
                {mainTexts.openSettings}
              </button>
            </>
          }
        >
          {fill(mainTexts.accountsError, { message: state.message })}
        </Alert>
      );
    case "empty":
      return (
        <Notice
          actions={
            <button type="button" className="kit-button kit-button-primary" onClick={onOpenSettings}>
              {mainTexts.addAccount}
            </button>
          }
        >
          {mainTexts.accountsEmpty}
        </Notice>
      );
    case "unavailable":
      return <Notice>{mainTexts.accountsUnavailable}</Notice>;
    default:
      return null;
  }
}
