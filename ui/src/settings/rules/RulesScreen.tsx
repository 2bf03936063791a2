// The rules section: the attention panel, the toolbar, the rule list with the job and import
// panels, the editor and the history. The list shown is always the back end's last answer.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { errorText, inApp } from "../../bridge/bridge";
import { commandApi } from "../../bridge/commands";
import type { AccountConfig } from "../../bridge/records";
import { ConfirmDialog } from "../../kit/Dialog";
import { Alert } from "../../kit/Feedback";
import type { MailSource } from "../../mail/mailSource";
import { jobStatusSubscription, type RuleJobStatus } from "../../main/ruleJob";
import type { MainViewProps } from "../../main/viewProps";
import { createStore, useStore } from "../../prefs/store";
import { fill } from "../../texts/format";
import { exportTexts, importTexts, rulesTexts as T } from "../../texts/rules";
import { ConsultationBanner } from "../accounts/ConsultationBanner";
import { ExportDialog } from "./ExportDialog";
import { exportDecision, IMPORT_MAX_BYTES, type ExportPreparation } from "./files";
import { HistoryPanel } from "./HistoryPanel";
import { ImportPanel, type ImportFile } from "./ImportPanel";
import { JobPanel } from "./JobPanel";
import { RuleEditor } from "./RuleEditor";
import {
  duplicateRule,
  newRule,
  ruleNameToSave,
  ruleSummary,
  seedRule,
  swapRules,
  type FolderLike,
  type Rule,
  type RulesStatusEntry,
} from "./model";

export const STATUS_POLL_MS = 5000;

const NO_FOLDERS: FolderLike[] = [];
const noSource = { subscribe: () => () => undefined, version: () => 0 };

function useFolders(mail: MailSource | undefined): readonly FolderLike[] {
  const source = mail ?? noSource;
  useSyncExternalStore(source.subscribe, source.version, source.version);
  return mail?.folders ?? NO_FOLDERS;
}

export function RulesScreen(props: MainViewProps) {
  if (!inApp()) return <p className="kit-muted">{T.outsideApp}</p>;
  return <RulesInApp {...props} />;
}

type Editing = { rule: Rule } | null;
type ExportAsk = { ruleIds: string[] | null; preparation: ExportPreparation } | null;

function RulesInApp({ main, mail }: MainViewProps) {
  const accountState = useStore(main.accounts);
  const accounts = useMemo<AccountConfig[]>(
    () => (accountState.kind === "loaded" ? accountState.accounts : []),
    [accountState],
  );
  const folders = useFolders(mail);
  const [rules, setRules] = useState<Rule[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [editing, setEditing] = useState<Editing>(null);
  const [removing, setRemoving] = useState<Rule | null>(null);
  const [importing, setImporting] = useState<ImportFile | null>(null);
  const [exportAsk, setExportAsk] = useState<ExportAsk>(null);
  // The store outlives the subscription so that a remount (StrictMode's practice unmount
  // included) subscribes again to the same store instead of leaving it deaf to events.
  const [jobStatus] = useState(() => createStore<RuleJobStatus | null>(null));
  const job = useStore(jobStatus);
  const fileInput = useRef<HTMLInputElement>(null);
  const status = useRulesStatus();
  useEffect(() => jobStatusSubscription(jobStatus).stop, [jobStatus]);

  const accountName = useCallback(
    (id: string) => {
      const a = accounts.find((x) => x.id === id);
      return a ? a.displayName || a.email : id;
    },
    [accounts],
  );
  const folderLabel = useCallback((path: string) => folders.find((f) => f.path === path)?.label ?? path, [folders]);

  const readStoredList = async (): Promise<Rule[]> => {
    const list = await commandApi.rulesList();
    return Array.isArray(list) ? (list as Rule[]) : [];
  };

  useEffect(() => {
    let live = true;
    commandApi
      .rulesList()
      .then((list) => {
        if (live) setRules(Array.isArray(list) ? (list as Rule[]) : []);
      })
      .catch((failure: unknown) => {
        if (live) setError(errorText(failure));
      });
    return () => {
      live = false;
    };
  }, []);

  // A rule asked for from a message opens at once; the seed is then used up.
  useEffect(() => {
    const seed = main.ruleSeed.get();
    if (!seed) return;
    main.ruleSeed.set(null);
    setEditing({ rule: seedRule(seed) });
  }, [main]);

  const accountsRef = useRef(accounts);
  accountsRef.current = accounts;
  // Every change is saved as the whole list, then each writable account's automatic pass runs.
  const save = useCallback(
    async (list: Rule[]) => {
      const saved = (await commandApi.rulesSave(list)) as Rule[];
      setRules(Array.isArray(saved) ? saved : list);
      setError(null);
      void (async () => {
        for (const a of accountsRef.current.filter((x) => !x.readOnly)) {
          try {
            const outcome = (await commandApi.rulesRun(a.id)) as { applied?: number } | null;
            if ((outcome?.applied ?? 0) > 0) await mail?.refreshLoaded(a.id);
          } catch {
            // the pass runs again on the next new mail
          }
        }
      })();
    },
    [mail],
  );
  // One list save at a time: a second change made before the answer would start from a list
  // that misses the first one.
  const [listSaving, setListSaving] = useState(false);
  const saveFromList = (list: Rule[]) => {
    setListSaving(true);
    save(list)
      .catch((failure: unknown) => setError(errorText(failure)))
      .finally(() => setListSaving(false));
  };

  const setDirty = useCallback((dirty: boolean) => main.dirty.set(dirty), [main]);
  const closeEditor = () => {
    main.dirty.set(false);
    setEditing(null);
  };
  const saveEdited = async (rule: Rule) => {
    const stored = { ...rule, name: ruleNameToSave(rule) };
    // A list that was never read (its reading failed, or has not answered yet) is read first:
    // saving from an empty stand-in would replace every stored rule with this one.
    const list = rules ?? (await readStoredList());
    const next = list.some((r) => r.id === rule.id)
      ? list.map((r) => (r.id === rule.id ? stored : r))
      : [...list, stored];
    await save(next);
    main.showToast(T.saved);
    closeEditor();
  };

  const startJob = async (ruleId: string | null) => {
    await commandApi.rulesJobStart(ruleId);
  };
  const startJobFromList = (ruleId: string | null) => {
    setError(null);
    startJob(ruleId).catch((failure: unknown) => setError(errorText(failure)));
  };

  const exportRules = async (ruleIds: string[] | null) => {
    setError(null);
    try {
      const preparation = (await commandApi.rulesExportPrepare(ruleIds)) as ExportPreparation;
      if (exportDecision(preparation).kind === "ask") setExportAsk({ ruleIds, preparation });
      else await saveExport(ruleIds, false);
    } catch (failure) {
      setError(errorText(failure));
    }
  };
  const saveExport = async (ruleIds: string[] | null, excludePersonal: boolean) => {
    const written = await commandApi.rulesExportSave(ruleIds, excludePersonal);
    if (typeof written === "string") main.showToast(exportTexts.done + written);
  };

  const chooseFile = async (file: File | undefined) => {
    if (fileInput.current) fileInput.current.value = "";
    if (!file) return;
    setError(null);
    if (file.size > IMPORT_MAX_BYTES) {
      setError(importTexts.tooLarge);
      return;
    }
    try {
      setImporting({ name: file.name, content: await file.text() });
    } catch (failure) {
      setError(errorText(failure));
    }
  };

  const running = job !== null && (job.phase === "scanning" || job.phase === "applying");
  const several = accounts.length > 1;
  const list = rules ?? [];
  const jobRuleShown = job !== null && job.ruleId !== null && list.some((r) => r.id === job.ruleId);
  const jobPanel = job ? (
    <JobPanel job={job} main={main} severalAccounts={several} accountName={accountName} onRestart={startJob} />
  ) : null;

  if (editing)
    return (
      <div className="settings-section rules-section">
        <RuleEditor
          initial={editing.rule}
          accounts={accounts}
          folders={folders}
          accountName={accountName}
          onDirty={setDirty}
          onSave={saveEdited}
          onCancel={closeEditor}
        />
      </div>
    );

  return (
    <div className="settings-section rules-section">
      <AttentionPanel rules={list} accounts={accounts} main={main} accountName={accountName} status={status} />
      <h3 className="settings-block-title">{T.heading}</h3>
      <p className="kit-muted">{T.note}</p>
      <div className="rules-toolbar">
        <button type="button" className="kit-button kit-button-primary" onClick={() => setEditing({ rule: newRule() })}>
          {T.newRule}
        </button>
        <button
          type="button"
          className="kit-button"
          disabled={importing !== null}
          onClick={() => fileInput.current?.click()}
        >
          {T.import}
        </button>
        <input
          ref={fileInput}
          type="file"
          hidden
          accept=".json,application/json"
          aria-label={importTexts.chooser}
          onChange={(e) => void chooseFile(e.target.files?.[0])}
        />
        <button
          type="button"
          className="kit-button"
          disabled={list.length === 0}
          onClick={() => void exportRules(null)}
        >
          {T.exportAll}
        </button>
        <span className="rules-toolbar-spacer" />
        <button
          type="button"
          className="kit-button"
          title={T.applyAllTitle}
          disabled={running || !list.some((r) => r.enabled)}
          onClick={() => startJobFromList(null)}
        >
          {T.applyAll}
        </button>
      </div>
      {error ? <Alert>{error}</Alert> : null}
      {importing ? (
        <ImportPanel
          file={importing}
          accounts={accounts}
          main={main}
          accountName={accountName}
          onImported={(next) => setRules(next)}
          onClose={() => setImporting(null)}
        />
      ) : null}
      {!jobRuleShown ? jobPanel : null}
      {rules !== null && rules.length === 0 ? <p className="kit-muted">{T.empty}</p> : null}
      <ol className="rules-list">
        {list.map((rule, index) => (
          <li key={rule.id} className="rules-row">
            <RuleRow
              rule={rule}
              index={index}
              count={list.length}
              several={several}
              running={running}
              busy={listSaving}
              accountName={accountName}
              summary={ruleSummary(rule, accountName, folderLabel)}
              onToggle={() => saveFromList(list.map((r) => (r.id === rule.id ? { ...r, enabled: !r.enabled } : r)))}
              onEdit={() => setEditing({ rule })}
              onApply={() => startJobFromList(rule.id)}
              onExport={() => void exportRules([rule.id])}
              onDuplicate={() => {
                const next = [...list];
                next.splice(index + 1, 0, duplicateRule(rule));
                saveFromList(next);
              }}
              onMove={(delta) => {
                const next = swapRules(list, index, delta);
                if (next) saveFromList(next);
              }}
              onRemove={() => setRemoving(rule)}
            />
            {jobRuleShown && job?.ruleId === rule.id ? jobPanel : null}
          </li>
        ))}
      </ol>
      <HistoryPanel accountName={accountName} />
      {removing ? (
        <ConfirmDialog
          title={fill(T.removeQuestion, { name: removing.name })}
          text={T.removeText}
          cancelLabel={exportTexts.cancel}
          confirmLabel={T.remove}
          danger
          onCancel={() => setRemoving(null)}
          onConfirm={() => {
            const gone = removing;
            setRemoving(null);
            saveFromList(list.filter((r) => r.id !== gone.id));
          }}
        />
      ) : null}
      {exportAsk ? (
        <ExportDialog
          preparation={exportAsk.preparation}
          onCancel={() => setExportAsk(null)}
          onExport={(excludePersonal) => {
            const ask = exportAsk;
            setExportAsk(null);
            saveExport(ask.ruleIds, excludePersonal).catch((failure: unknown) => setError(errorText(failure)));
          }}
        />
      ) : null}
    </div>
  );
}

function RuleRow({
  rule,
  index,
  count,
  several,
  running,
  busy,
  accountName,
  summary,
  onToggle,
  onEdit,
  onApply,
  onExport,
  onDuplicate,
  onMove,
  onRemove,
}: {
  rule: Rule;
  index: number;
  count: number;
  several: boolean;
  running: boolean;
  busy: boolean;
  accountName(id: string): string;
  summary: string;
  onToggle(): void;
  onEdit(): void;
  onApply(): void;
  onExport(): void;
  onDuplicate(): void;
  onMove(delta: -1 | 1): void;
  onRemove(): void;
}) {
  const details: string[] = [];
  if (several) details.push(rule.accounts.length === 0 ? T.allAccounts : rule.accounts.map(accountName).join(", "));
  if (rule.stopAfter) details.push(T.stops);
  return (
    <>
      <button
        type="button"
        role="switch"
        className="kit-switch"
        aria-checked={rule.enabled}
        aria-label={fill(rule.enabled ? T.disable : T.enable, { name: rule.name })}
        disabled={busy}
        onClick={onToggle}
      >
        <span className="kit-switch-knob" aria-hidden="true" />
      </button>
      <button type="button" className="rules-row-text" onClick={onEdit}>
        <strong>{rule.name}</strong>
        <span className="kit-muted">{summary}</span>
        {details.length > 0 ? <span className="kit-muted">{details.join(" · ")}</span> : null}
      </button>
      <div className="rules-row-buttons">
        <button type="button" className="kit-button" disabled={running} onClick={onApply}>
          {T.applyNow}
        </button>
        <button type="button" className="kit-button" onClick={onEdit}>
          {T.edit}
        </button>
        <button type="button" className="kit-button" onClick={onExport}>
          {T.exportOne}
        </button>
        <button type="button" className="kit-button" disabled={busy} onClick={onDuplicate}>
          {T.duplicate}
        </button>
        <button type="button" className="kit-button" disabled={busy || index === 0} onClick={() => onMove(-1)}>
          {T.up}
        </button>
        <button type="button" className="kit-button" disabled={busy || index === count - 1} onClick={() => onMove(1)}>
          {T.down}
        </button>
        <button type="button" className="kit-button kit-button-danger" disabled={busy} onClick={onRemove}>
          {T.remove}
        </button>
      </div>
    </>
  );
}

// The status of the automatic passes, asked at once and every 5 s while the section shows.
function useRulesStatus(): { statuses: RulesStatusEntry[]; error: string | null } {
  const [statuses, setStatuses] = useState<RulesStatusEntry[]>([]);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const ask = () =>
      commandApi
        .rulesStatus()
        .then((answer) => {
          if (!live) return;
          setStatuses(Array.isArray(answer) ? (answer as RulesStatusEntry[]) : []);
          setError(null);
        })
        .catch((failure: unknown) => {
          if (live) setError(errorText(failure));
        });
    void ask();
    const timer = setInterval(() => void ask(), STATUS_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, []);
  return { statuses, error };
}

// Above the list: the read-only accounts the rules concern and the failing automatic passes.
function AttentionPanel({
  rules,
  accounts,
  main,
  accountName,
  status: { statuses, error },
}: {
  rules: Rule[];
  accounts: AccountConfig[];
  main: MainViewProps["main"];
  accountName(id: string): string;
  status: ReturnType<typeof useRulesStatus>;
}) {
  const concernedReadOnly = useMemo(
    () => accounts.filter((a) => a.readOnly && rules.some((r) => r.accounts.length === 0 || r.accounts.includes(a.id))),
    [accounts, rules],
  );
  const failing = statuses.filter((s) => s.auto?.lastError && !accounts.find((a) => a.id === s.accountId)?.readOnly);
  return (
    <div className="rules-attention">
      {error ? <Alert>{error}</Alert> : null}
      {concernedReadOnly.map((a) => (
        <ConsultationBanner key={a.id} accountId={a.id} name={accountName(a.id)} main={main} text={T.readOnlyDetail} />
      ))}
      {failing.map((s) => (
        <p key={s.accountId} className="rules-warning" role="alert">
          <strong>{accountName(s.accountId)}</strong> {T.autoFailed + (s.auto?.lastError ?? "")}
        </p>
      ))}
    </div>
  );
}
