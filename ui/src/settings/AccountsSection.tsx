// The accounts section: the account list and form sit above the new-mail check block.
import { inApp } from "../bridge/bridge";
import type { MainViewProps } from "../main/viewProps";
import { useStore } from "../prefs/store";
import { AccountsBlock } from "./accounts/AccountsBlock";
import { MailWatchBlock } from "./MailWatchBlock";

export function AccountsSection({ main }: MainViewProps) {
  const accounts = useStore(main.accounts);
  const mode = useStore(main.watchMode);
  return (
    <div className="settings-section">
      <AccountsBlock main={main} />
      {inApp() && accounts.kind === "loaded" ? (
        <MailWatchBlock accounts={accounts.accounts} mode={mode} onModeChange={main.setWatchMode} />
      ) : null}
    </div>
  );
}
