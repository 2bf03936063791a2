// The rule editor: name, accounts, conditions, actions and options of one rule. It reports
// unsaved changes to the window's guard and saves the whole list through its host.
import { useEffect, useId, useMemo, useRef, useState, type FormEvent } from "react";
import { errorText } from "../../bridge/bridge";
import type { AccountConfig } from "../../bridge/records";
import { Alert } from "../../kit/Feedback";
import { editorTexts as T } from "../../texts/rules";
import {
  ACTIONS_MAX,
  ACTION_TYPES,
  CONDITIONS_MAX,
  FIELD_OPERATORS,
  NAME_MAX,
  OFFERED_FIELDS,
  actionLabel,
  concernedAccounts,
  defaultRuleName,
  fieldLabel,
  folderChoices,
  newAction,
  operatorLabel,
  takesValue,
  type Condition,
  type FolderLike,
  type Rule,
  type RuleActionType,
  type RuleField,
  type RuleOperator,
} from "./model";

export interface RuleEditorProps {
  initial: Rule;
  accounts: readonly AccountConfig[];
  folders: readonly FolderLike[];
  accountName(id: string): string;
  onDirty(dirty: boolean): void;
  // Saves the list with this rule in it; a failure is thrown back to be shown here.
  onSave(rule: Rule): Promise<void>;
  onCancel(): void;
}

export function RuleEditor({ initial, accounts, folders, accountName, onDirty, onSave, onCancel }: RuleEditorProps) {
  const [rule, setRule] = useState<Rule>(() => structuredClone(initial));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const openedAs = useRef(JSON.stringify(initial));
  const ids = useId();
  const several = accounts.length > 1;

  useEffect(() => {
    onDirty(JSON.stringify(rule) !== openedAs.current);
  }, [rule, onDirty]);
  useEffect(() => () => onDirty(false), [onDirty]);

  const accountIds = useMemo(() => accounts.map((a) => a.id), [accounts]);
  const concerned = concernedAccounts(rule, accountIds);
  const choices = useMemo(
    () => folderChoices(folders, concerned, accountName),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [folders, concerned.join("\n"), accountName],
  );

  const change = (patch: Partial<Rule>) => setRule((r) => ({ ...r, ...patch }));
  const setCondition = (index: number, next: Condition) =>
    setRule((r) => ({ ...r, conditions: r.conditions.map((c, i) => (i === index ? next : c)) }));
  const setActionType = (index: number, type: RuleActionType) =>
    setRule((r) => ({ ...r, actions: r.actions.map((a, i) => (i === index ? newAction(type) : a)) }));
  const setFolder = (index: number, folder: string) =>
    setRule((r) => ({ ...r, actions: r.actions.map((a, i) => (i === index ? { type: "moveTo", folder } : a)) }));

  const toggleAccount = (id: string, on: boolean) =>
    setRule((r) => ({
      ...r,
      accounts: on ? accountIds.filter((a) => a === id || r.accounts.includes(a)) : r.accounts.filter((a) => a !== id),
    }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    setSaving(true);
    setError(null);
    try {
      await onSave(rule);
    } catch (failure) {
      setError(errorText(failure));
      setSaving(false);
    }
  };

  const hasMove = rule.actions.some((a) => a.type === "moveTo");
  return (
    <form className="rules-editor" aria-label={T.title} onSubmit={(e) => void submit(e)}>
      <label className="rules-field">
        <span>{T.name}</span>
        <input
          type="text"
          value={rule.name}
          maxLength={NAME_MAX}
          placeholder={defaultRuleName(rule)}
          onChange={(e) => change({ name: e.target.value })}
        />
      </label>

      {several ? (
        <fieldset className="rules-fieldset">
          <legend>{T.appliesTo}</legend>
          <label className="rules-check">
            <input
              type="checkbox"
              checked={rule.accounts.length === 0}
              onChange={(e) => change({ accounts: e.target.checked ? [] : accountIds.slice(0, 1) })}
            />
            {T.allAccounts}
          </label>
          {rule.accounts.length > 0
            ? accounts.map((a) => {
                const on = rule.accounts.includes(a.id);
                return (
                  <label key={a.id} className="rules-check" title={a.readOnly ? T.readOnlyTitle : undefined}>
                    <input
                      type="checkbox"
                      checked={on}
                      disabled={on && rule.accounts.length === 1}
                      onChange={(e) => toggleAccount(a.id, e.target.checked)}
                    />
                    {accountName(a.id)}
                    {a.readOnly ? T.readOnlySuffix : ""}
                  </label>
                );
              })
            : null}
        </fieldset>
      ) : null}

      <fieldset className="rules-fieldset">
        <legend>{T.ifMessage}</legend>
        {rule.conditions.length > 1 ? (
          <label className="rules-field">
            <span>{T.matchMode}</span>
            <select
              value={rule.matchMode}
              onChange={(e) => change({ matchMode: e.target.value === "any" ? "any" : "all" })}
            >
              <option value="all">{T.all}</option>
              <option value="any">{T.any}</option>
            </select>
          </label>
        ) : null}
        <ol className="rules-conditions">
          {rule.conditions.map((c, index) => (
            <li key={index} className="rules-line">
              <ConditionRow
                condition={c}
                accounts={accounts}
                accountName={accountName}
                onChange={(next) => setCondition(index, next)}
              />
              <PlainButton
                label={T.removeCondition}
                disabled={rule.conditions.length <= 1}
                onClick={() => change({ conditions: rule.conditions.filter((_, i) => i !== index) })}
              />
            </li>
          ))}
        </ol>
        <PlainButton
          label={T.addCondition}
          disabled={rule.conditions.length >= CONDITIONS_MAX}
          onClick={() =>
            change({ conditions: [...rule.conditions, { field: "subject", operator: "contains", value: "" }] })
          }
        />
      </fieldset>

      <fieldset className="rules-fieldset">
        <legend>{T.then}</legend>
        <ol className="rules-actions">
          {rule.actions.map((a, index) => (
            <li key={index} className="rules-line">
              <label className="rules-field">
                <span>{T.action}</span>
                <select value={a.type} onChange={(e) => setActionType(index, e.target.value as RuleActionType)}>
                  {ACTION_TYPES.map((type) => (
                    <option key={type} value={type}>
                      {actionLabel(type)}
                    </option>
                  ))}
                  <option disabled value="autoReply">
                    {T.autoReply}
                  </option>
                  <option disabled value="autoForward">
                    {T.autoForward}
                  </option>
                </select>
              </label>
              {a.type === "moveTo" ? (
                <label className="rules-field">
                  <span>{T.folder}</span>
                  <select required value={a.folder} onChange={(e) => setFolder(index, e.target.value)}>
                    <option value="">{T.chooseFolder}</option>
                    {a.folder !== "" && !choices.some((f) => f.path === a.folder) ? (
                      <option value={a.folder}>
                        {a.folder}
                        {T.missingFolder}
                      </option>
                    ) : null}
                    {choices.map((f) => (
                      <option key={f.path} value={f.path}>
                        {f.label}
                      </option>
                    ))}
                  </select>
                </label>
              ) : null}
              <PlainButton
                label={T.removeAction}
                disabled={rule.actions.length <= 1}
                onClick={() => change({ actions: rule.actions.filter((_, i) => i !== index) })}
              />
            </li>
          ))}
        </ol>
        <PlainButton
          label={T.addAction}
          disabled={rule.actions.length >= ACTIONS_MAX}
          onClick={() => change({ actions: [...rule.actions, { type: "markRead" }] })}
        />
        {hasMove && concerned.length > 1 ? <p className="kit-muted">{T.severalAccountsHint}</p> : null}
      </fieldset>

      <details className="rules-advanced" open={initial.stopAfter}>
        <summary>{T.advanced}</summary>
        <label className="rules-check">
          <input type="checkbox" checked={rule.stopAfter} onChange={(e) => change({ stopAfter: e.target.checked })} />
          {T.stopAfter}
        </label>
      </details>

      {error ? <Alert>{error}</Alert> : null}
      <div className="rules-editor-actions" id={`${ids}-actions`}>
        <button type="button" className="kit-button" onClick={onCancel}>
          {T.cancel}
        </button>
        <button type="submit" className="kit-button kit-button-primary" disabled={saving} aria-busy={saving}>
          {saving ? T.saving : T.save}
        </button>
      </div>
    </form>
  );
}

function PlainButton({ label, disabled, onClick }: { label: string; disabled: boolean; onClick(): void }) {
  return (
    <button type="button" className="kit-button" disabled={disabled} onClick={onClick}>
      {label}
    </button>
  );
}

function ConditionRow({
  condition: c,
  accounts,
  accountName,
  onChange,
}: {
  condition: Condition;
  accounts: readonly AccountConfig[];
  accountName(id: string): string;
  onChange(next: Condition): void;
}) {
  const fields: RuleField[] = c.field === "account" ? [...OFFERED_FIELDS, "account"] : OFFERED_FIELDS;
  return (
    <>
      <label className="rules-field">
        <span>{T.field}</span>
        <select
          value={c.field}
          onChange={(e) => {
            const field = e.target.value as RuleField;
            onChange({ field, operator: FIELD_OPERATORS[field][0] ?? "contains", value: "" });
          }}
        >
          {fields.map((f) => (
            <option key={f} value={f}>
              {fieldLabel(f)}
            </option>
          ))}
        </select>
      </label>
      <label className="rules-field">
        <span>{T.operator}</span>
        <select value={c.operator} onChange={(e) => onChange({ ...c, operator: e.target.value as RuleOperator })}>
          {FIELD_OPERATORS[c.field].map((op) => (
            <option key={op} value={op}>
              {operatorLabel(c.field, op)}
            </option>
          ))}
        </select>
      </label>
      <ConditionValue condition={c} accounts={accounts} accountName={accountName} onChange={onChange} />
    </>
  );
}

function ConditionValue({
  condition: c,
  accounts,
  accountName,
  onChange,
}: {
  condition: Condition;
  accounts: readonly AccountConfig[];
  accountName(id: string): string;
  onChange(next: Condition): void;
}) {
  if (!takesValue(c.operator)) return null;
  const set = (value: string) => onChange({ ...c, value });
  if (c.field === "account")
    return (
      <label className="rules-field">
        <span>{T.account}</span>
        <select required value={c.value} onChange={(e) => set(e.target.value)}>
          <option value="">{T.chooseAccount}</option>
          {accounts.map((a) => (
            <option key={a.id} value={a.id}>
              {accountName(a.id)}
            </option>
          ))}
        </select>
      </label>
    );
  if (c.field === "date")
    return (
      <label className="rules-field">
        <span>{T.date}</span>
        <input type="date" required value={c.value} onChange={(e) => set(e.target.value)} />
      </label>
    );
  if (c.field === "size")
    return (
      <label className="rules-field">
        <span>{T.size}</span>
        <input type="number" required min={0} step="any" value={c.value} onChange={(e) => set(e.target.value)} />
        <span aria-hidden="true">{T.sizeUnit}</span>
      </label>
    );
  return (
    <label className="rules-field">
      <span>{T.value}</span>
      <input type="text" required value={c.value} onChange={(e) => set(e.target.value)} />
    </label>
  );
}
