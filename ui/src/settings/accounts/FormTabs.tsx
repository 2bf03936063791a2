// The general, mail servers and calendars-and-contacts tabs of the account form.
import { useState } from "react";
import { errorText } from "../../bridge/bridge";
import { commandApi } from "../../bridge/commands";
import type { AccountConfig } from "../../bridge/records";
import { Switch } from "../../kit/Switch";
import { formTexts as T } from "../../texts/accounts";
import { CheckField, PasswordField, SelectField, TextField } from "./fields";
import {
  PORT_PATTERN,
  imapTestArgs,
  smtpPasswordRequired,
  smtpSuccessText,
  smtpTestArgs,
  type AccountForm,
  type FormState,
  type Security,
  type SmtpTestResult,
} from "./form";

export interface TabProps {
  state: FormState;
  account: AccountConfig | undefined;
  set<K extends keyof AccountForm>(key: K, value: AccountForm[K]): void;
  saving: boolean;
}

export function GeneralTab({ state, set }: TabProps) {
  const { form } = state;
  return (
    <>
      <TextField label={T.displayName} value={form.displayName} onChange={(v) => set("displayName", v)} />
      <TextField
        label={T.email}
        type="email"
        inputMode="email"
        required
        value={form.email}
        onChange={(v) => set("email", v)}
      />
      <Switch
        label={T.readOnly}
        detail={T.readOnlyDetail}
        checked={form.readOnly}
        onChange={(v) => set("readOnly", v)}
      />
      <p className="kit-muted">{T.generalNote}</p>
    </>
  );
}

type TestOutcome = { kind: "running" } | { kind: "ok"; text: string } | { kind: "failed"; text: string } | null;

function TestResult({ outcome }: { outcome: TestOutcome }) {
  if (!outcome) return null;
  if (outcome.kind === "failed")
    return (
      <p className="account-test-failed" role="alert">
        {outcome.text}
      </p>
    );
  return (
    <p className="account-test-result" role="status">
      {outcome.kind === "running" ? T.testing : outcome.text}
    </p>
  );
}

// A connection test of the values typed now; nothing is saved.
function useConnectionTest(run: () => Promise<string>) {
  const [outcome, setOutcome] = useState<TestOutcome>(null);
  const start = () => {
    setOutcome({ kind: "running" });
    run().then(
      (text) => setOutcome({ kind: "ok", text }),
      (error: unknown) => setOutcome({ kind: "failed", text: errorText(error) }),
    );
  };
  return { outcome, running: outcome?.kind === "running", start };
}

const imapChoices = [
  ["tls", T.imapSecurity.tls],
  ["starttls", T.imapSecurity.starttls],
] as const satisfies ReadonlyArray<readonly [Security, string]>;
const smtpChoices = [
  ["tls", T.smtpSecurity.tls],
  ["starttls", T.smtpSecurity.starttls],
] as const satisfies ReadonlyArray<readonly [Security, string]>;

export function MailTab({ state, account, set, saving }: TabProps) {
  const { form } = state;
  const existing = state.accountId !== null;
  const imapTest = useConnectionTest(async () => {
    const args = imapTestArgs(state);
    await commandApi.testImap(args.accountId, args.imap, args.password);
    return T.imapOk;
  });
  const smtpTest = useConnectionTest(async () => {
    const args = smtpTestArgs(state);
    const result = await commandApi.testSmtp(args.accountId, args.smtp, args.imapUsername, args.password);
    return smtpSuccessText(result as SmtpTestResult);
  });
  const ownSmtp = form.smtpAuth && !form.smtpSame;
  const smtpPasswordNeeded = smtpPasswordRequired(state, account);
  return (
    <>
      <fieldset className="account-part">
        <legend>{T.imapPart}</legend>
        <TextField label={T.imapHost} required value={form.imapHost} onChange={(v) => set("imapHost", v)} />
        <SelectField
          label={T.security}
          value={form.imapSecurity}
          options={imapChoices}
          onChange={(v) => set("imapSecurity", v)}
        />
        <TextField
          label={T.port}
          required
          inputMode="numeric"
          pattern={PORT_PATTERN}
          value={form.imapPort}
          onChange={(v) => set("imapPort", v)}
        />
        <TextField
          label={T.username}
          placeholder={form.email.trim() || T.usernameSameAsAddress}
          value={form.imapUsername}
          onChange={(v) => set("imapUsername", v)}
        />
        <PasswordField
          label={T.password}
          required={!existing}
          placeholder={existing ? T.unchanged : undefined}
          value={form.imapPassword}
          onChange={(v) => set("imapPassword", v)}
        />
        <button
          type="button"
          className="kit-button"
          disabled={saving || imapTest.running || form.imapHost.trim() === ""}
          onClick={imapTest.start}
        >
          {T.testImap}
        </button>
        <TestResult outcome={imapTest.outcome} />
      </fieldset>
      <fieldset className="account-part">
        <legend>{T.smtpPart}</legend>
        <CheckField label={T.smtpEnabled} checked={form.smtpEnabled} onChange={(v) => set("smtpEnabled", v)} />
        {form.smtpEnabled ? (
          <>
            <TextField label={T.smtpHost} required value={form.smtpHost} onChange={(v) => set("smtpHost", v)} />
            <SelectField
              label={T.security}
              value={form.smtpSecurity}
              options={smtpChoices}
              onChange={(v) => set("smtpSecurity", v)}
            />
            <TextField
              label={T.port}
              required
              inputMode="numeric"
              pattern={PORT_PATTERN}
              value={form.smtpPort}
              onChange={(v) => set("smtpPort", v)}
            />
            <CheckField label={T.smtpAuth} checked={form.smtpAuth} onChange={(v) => set("smtpAuth", v)} />
            {form.smtpAuth ? (
              <CheckField label={T.smtpSame} checked={form.smtpSame} onChange={(v) => set("smtpSame", v)} />
            ) : null}
            {ownSmtp ? (
              <>
                <TextField
                  label={T.smtpUsername}
                  required
                  value={form.smtpUsername}
                  onChange={(v) => set("smtpUsername", v)}
                />
                <PasswordField
                  label={T.smtpPassword}
                  required={smtpPasswordNeeded}
                  placeholder={smtpPasswordNeeded ? undefined : T.unchanged}
                  value={form.smtpPassword}
                  onChange={(v) => set("smtpPassword", v)}
                />
              </>
            ) : null}
            <button
              type="button"
              className="kit-button"
              disabled={saving || smtpTest.running || form.smtpHost.trim() === ""}
              onClick={smtpTest.start}
            >
              {T.testSmtp}
            </button>
            <TestResult outcome={smtpTest.outcome} />
          </>
        ) : null}
      </fieldset>
    </>
  );
}

export function DavTab({ state, set }: TabProps) {
  const { form } = state;
  return (
    <>
      <Switch label={T.caldavEnabled} checked={form.caldavEnabled} onChange={(v) => set("caldavEnabled", v)} />
      {form.caldavEnabled ? (
        <TextField
          label={T.caldavUrl}
          type="url"
          inputMode="url"
          required
          placeholder={T.davPlaceholder}
          value={form.caldavUrl}
          onChange={(v) => set("caldavUrl", v)}
        />
      ) : null}
      <Switch label={T.carddavEnabled} checked={form.carddavEnabled} onChange={(v) => set("carddavEnabled", v)} />
      {form.carddavEnabled ? (
        <TextField
          label={T.carddavUrl}
          type="url"
          inputMode="url"
          required
          placeholder={T.davPlaceholder}
          value={form.carddavUrl}
          onChange={(v) => set("carddavUrl", v)}
        />
      ) : null}
      <p className="kit-muted">{T.davNote}</p>
    </>
  );
}
