// One account's form (or a new account's): four tabs whose fields belong to one form, the saved
// copy it is compared with, the dirty state reported to the main window, save and removal.
// Typed passwords live only in this component's state and are emptied by a save.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../../bridge/bridge";
import { commandApi } from "../../bridge/commands";
import type { AccountConfig } from "../../bridge/records";
import { Alert } from "../../kit/Feedback";
import { Tabs } from "../../kit/Tabs";
import type { MainState } from "../../main/mainState";
import { formTexts as T, listTexts } from "../../texts/accounts";
import { fill } from "../../texts/format";
import { AccountAvatar } from "./AccountAvatar";
import { ConsultationBanner } from "./ConsultationBanner";
import { DavTab, GeneralTab, MailTab } from "./FormTabs";
import {
  editField,
  formStateFromAccount,
  isDirty,
  newFormState,
  passwordsOf,
  takeReadOnly,
  toNewAccount,
  type AccountForm as Fields,
  type FormState,
} from "./form";
import { prepareSignature } from "./prepare";
import { SignatureTab } from "./SignatureTab";

const TABS = ["general", "mail", "dav", "signature"] as const;
type TabId = (typeof TABS)[number];
const TAB_LIST: ReadonlyArray<{ id: TabId; label: string }> = TABS.map((id) => ({ id, label: T.tabs[id] }));

export interface AccountFormProps {
  main: MainState;
  // The stored account, or undefined for a new one (until the list shows it after adding).
  account: AccountConfig | undefined;
  closable: boolean;
  onClose(): void;
  // The header's close button: through the guard while the form is dirty.
  onCloseRequest(): void;
  onAdded(account: AccountConfig): void;
}

export function AccountForm({ main, account, closable, onClose, onCloseRequest, onAdded }: AccountFormProps) {
  const [state, setState] = useState<FormState>(() => (account ? formStateFromAccount(account) : newFormState()));
  const [tab, setTab] = useState<TabId>("general");
  const [saving, setSaving] = useState(false);
  const [preparing, setPreparing] = useState(false);
  const [confirmRemove, setConfirmRemove] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const existing = state.accountId !== null;
  const dirty = isDirty(state.form, state.saved);

  useEffect(() => {
    main.dirty.set(dirty);
  }, [dirty, main]);
  useEffect(() => () => main.dirty.set(false), [main]);

  // The banner allows changes without the form: both copies follow the stored flag.
  const storedReadOnly = account?.readOnly;
  useEffect(() => {
    if (storedReadOnly !== undefined) setState((s) => takeReadOnly(s, storedReadOnly));
  }, [storedReadOnly]);

  const set = <K extends keyof Fields>(key: K, value: Fields[K]) => setState((s) => editField(s, key, value));

  // A preparation finishing after the form moved on must not write into it.
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);

  const chooseFile = (file: File) => {
    setPreparing(true);
    prepareSignature(file).then(
      (graphic) => {
        if (!live.current) return;
        setPreparing(false);
        setError(null);
        setState((s) => editField(editField(s, "signatureGraphic", graphic), "signatureEnabled", true));
      },
      (failure: unknown) => {
        if (!live.current) return;
        setPreparing(false);
        setError(failure instanceof Error ? failure.message : errorText(failure));
      },
    );
  };

  const save = async () => {
    if (saving || preparing) return;
    setSaving(true);
    setError(null);
    const record = toNewAccount(state.form);
    const { password, smtpPassword } = passwordsOf(state.form);
    try {
      const stored = (
        state.accountId
          ? await commandApi.updateAccount(state.accountId, record, password, smtpPassword)
          : await commandApi.addAccount(record, password, smtpPassword)
      ) as AccountConfig;
      if (!live.current) return;
      setState(formStateFromAccount(stored));
      const name = stored.displayName || stored.email;
      void main.loadAccounts(true);
      if (state.accountId) main.showToast(fill(listTexts.saved, { name }));
      else {
        main.showToast(fill(listTexts.added, { name }));
        onAdded(stored);
      }
    } catch (failure) {
      if (live.current) setError(errorText(failure));
    } finally {
      if (live.current) setSaving(false);
    }
  };

  const remove = async () => {
    if (!state.accountId || saving) return;
    setSaving(true);
    try {
      const erased = await commandApi.removeAccount(state.accountId);
      main.dirty.set(false);
      onClose();
      void main.loadAccounts(true);
      main.showToast(erased === true ? listTexts.removed : listTexts.removedRefused);
    } catch (failure) {
      if (live.current) {
        setError(errorText(failure));
        setSaving(false);
        setConfirmRemove(false);
      }
    }
  };

  const progress = preparing ? T.preparing : saving ? T.verifying : null;
  const name = account?.displayName || account?.email || state.saved.displayName.trim() || state.saved.email.trim();
  const tabProps = { state, account, set, saving };
  return (
    <form
      className="account-form"
      aria-label={existing ? fill(T.label, { name }) : T.newLabel}
      onSubmit={(event) => {
        event.preventDefault();
        void save();
      }}
    >
      {account ? (
        <header className="account-form-header">
          <AccountAvatar account={account} />
          <div className="account-row-text">
            <strong>{account.displayName}</strong>
            <span className="kit-muted">{account.email}</span>
          </div>
          {closable ? (
            <button type="button" className="kit-button" onClick={onCloseRequest}>
              {T.close}
            </button>
          ) : null}
        </header>
      ) : null}
      {account?.readOnly ? <ConsultationBanner accountId={account.id} name={name} main={main} /> : null}
      <Tabs<TabId> label={T.tabsLabel} tabs={TAB_LIST} current={tab} onSelect={setTab} everyTabStop />
      <div className="account-tab" role="tabpanel" aria-label={T.tabs[tab]}>
        {tab === "general" ? <GeneralTab {...tabProps} /> : null}
        {tab === "mail" ? <MailTab {...tabProps} /> : null}
        {tab === "dav" ? <DavTab {...tabProps} /> : null}
        {tab === "signature" ? <SignatureTab {...tabProps} preparing={preparing} onFile={chooseFile} /> : null}
      </div>
      {error ? <Alert>{error}</Alert> : null}
      <p className="kit-muted account-foot-note">{T.footNote}</p>
      {existing ? (
        <div className="account-form-actions">
          {confirmRemove ? (
            <div className="account-remove-question" role="group" aria-label={T.remove}>
              <span>{T.removeQuestion}</span>
              <button type="button" className="kit-button" disabled={saving} onClick={() => setConfirmRemove(false)}>
                {T.cancel}
              </button>
              <button
                type="button"
                className="kit-button kit-button-danger"
                disabled={saving}
                onClick={() => void remove()}
              >
                {T.removeConfirm}
              </button>
            </div>
          ) : (
            <button type="button" className="kit-button" disabled={saving} onClick={() => setConfirmRemove(true)}>
              {T.remove}
            </button>
          )}
          {dirty ? (
            <div className="account-dirty-bar" role="group" aria-label={T.dirty}>
              <span>{T.dirty}</span>
              <button
                type="button"
                className="kit-button"
                disabled={saving}
                onClick={() => {
                  setState((s) => ({ ...s, form: { ...s.saved } }));
                  setError(null);
                }}
              >
                {T.cancel}
              </button>
              <button type="submit" className="kit-button kit-button-primary" disabled={saving || preparing}>
                {progress ?? T.save}
              </button>
            </div>
          ) : null}
        </div>
      ) : (
        <div className="account-form-actions">
          <button type="button" className="kit-button" disabled={saving} onClick={onClose}>
            {T.cancel}
          </button>
          <button type="submit" className="kit-button kit-button-primary" disabled={saving || preparing}>
            {progress ?? T.add}
          </button>
        </div>
      )}
    </form>
  );
}
