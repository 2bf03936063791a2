// The mail view of the main window: the account notice above it; the folders, list and reader
// come in below it.
import { AccountNotice } from "../main/AccountNotice";
import type { MainViewProps } from "../main/viewProps";
import { useStore } from "../prefs/store";

export function MailView({ main }: MainViewProps) {
  const accounts = useStore(main.accounts);
  return (
    <div className="mail-view">
      <div className="mail-notice-slot">
        <AccountNotice
          state={accounts}
          onRetry={() => void main.loadAccounts()}
          onOpenSettings={() => main.navigate("settings")}
        />
      </div>
    </div>
  );
}
