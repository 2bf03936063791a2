// The accounts section: the account list and form sit above the new-mail check block.
import { inApp } from "../bridge/bridge";
import type { MainViewProps } from "../main/viewProps";
import { useStore } from "../prefs/store";
import { MailWatchBlock } from "./MailWatchBlock";

export function AccountsSection({ main }: MainViewProps) {
  const accounts = useStore(main.accounts);
  const mode = useStore(main.watchMode);
  return (
    <div className="settings-section">
      {inApp() && accounts.kind === "loaded" ? (
        <MailWatchBlock accounts={accounts.accounts} mode={mode} onModeChange={main.setWatchMode} />
      ) : null}
    </div>
  );
}
