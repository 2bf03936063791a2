// The "Comptes" block: the account list with its load states, one open form at a time in place
// of its row, and the button that opens a new account's form. Opening another form goes through
// the main window's guard while the open one has unsaved changes.
import { Lock } from "lucide-react";
import { useState } from "react";
import { inApp } from "../../bridge/bridge";
import type { AccountConfig } from "../../bridge/records";
import { Alert, Notice } from "../../kit/Feedback";
import type { MainState } from "../../main/mainState";
import { useStore } from "../../prefs/store";
import { listTexts as T } from "../../texts/accounts";
import { fill } from "../../texts/format";
import { AccountAvatar } from "./AccountAvatar";
import { AccountForm } from "./AccountForm";

// What the form shows: an account's id or a new account; `serial` keeps one form's state while
// a new account becomes a stored one.
interface OpenForm {
  target: string | "new";
  serial: number;
}

export function serverLine(account: AccountConfig): string {
  const incoming = fill(T.incoming, { host: account.imap.host, port: account.imap.port });
  const outgoing = account.smtp ? fill(T.outgoing, { host: account.smtp.host, port: account.smtp.port }) : T.noOutgoing;
  return [incoming, outgoing].join(T.separator) + T.separator;
}

function AccountRow({ account, onOpen }: { account: AccountConfig; onOpen(): void }) {
  const name = account.displayName || account.email;
  return (
    <button type="button" className="account-row" aria-label={fill(T.open, { name })} onClick={onOpen}>
      <AccountAvatar account={account} />
      <span className="account-row-text">
        <strong>{account.displayName}</strong>
        <span>{account.email}</span>
        <span className="kit-muted">
          {serverLine(account)}
          <Lock size={12} aria-hidden="true" />
          {T.store}
        </span>
      </span>
      {account.readOnly ? <span className="account-badge">{T.readOnly}</span> : null}
    </button>
  );
}

export function AccountsBlock({ main }: { main: MainState }) {
  const state = useStore(main.accounts);
  const [open, setOpen] = useState<OpenForm | null>(null);
  const [serial, setSerial] = useState(0);
  const accounts = state.kind === "loaded" ? state.accounts : [];
  const only = accounts.length === 1 ? accounts[0] : undefined;
  // A single account's form is always open, unless a new account's form is.
  const shown: OpenForm | null = open ?? (only ? { target: only.id, serial: -1 } : null);

  const openForm = (target: string) =>
    main.guard(() => {
      setSerial((n) => n + 1);
      setOpen({ target, serial: serial + 1 });
    });
  const close = () => setOpen(null);
  // Closing the form by its header button would drop unsaved changes as surely as leaving.
  const closeGuarded = () => main.guard(close);

  const form = (account: AccountConfig | undefined) =>
    shown ? (
      <AccountForm
        key={shown.serial}
        main={main}
        account={account}
        closable={accounts.length > 1}
        onClose={close}
        onCloseRequest={closeGuarded}
        onAdded={(added) => setOpen({ target: added.id, serial: shown.serial })}
      />
    ) : null;

  let body;
  if (!inApp() || state.kind === "unavailable") body = <Notice>{T.browser}</Notice>;
  else if (state.kind === "loading") body = <Notice>{T.loading}</Notice>;
  else if (state.kind === "error")
    body = (
      <Alert
        actions={
          <button type="button" className="kit-button" onClick={() => void main.loadAccounts()}>
            {T.retry}
          </button>
        }
      >
        {fill(T.error, { message: state.message })}
      </Alert>
    );
  else
    body = (
      <>
        {accounts.length === 0 && !shown ? <p className="kit-muted">{T.empty}</p> : null}
        <ul className="account-list">
          {accounts.map((account) => (
            <li key={account.id}>
              {shown?.target === account.id ? (
                form(account)
              ) : (
                <AccountRow account={account} onOpen={() => openForm(account.id)} />
              )}
            </li>
          ))}
          {shown && (shown.target === "new" || !accounts.some((a) => a.id === shown.target)) ? (
            <li>{form(undefined)}</li>
          ) : null}
        </ul>
        {shown?.target === "new" ? null : (
          <button type="button" className="kit-button" onClick={() => openForm("new")}>
            {T.add}
          </button>
        )}
      </>
    );

  return (
    <section className="settings-block" aria-label={T.title}>
      <h3 className="settings-block-title">{T.title}</h3>
      {body}
    </section>
  );
}
