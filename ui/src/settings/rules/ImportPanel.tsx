// The import of a rule file: the preview for the chosen account, the rules to take and their
// folders, the folders to create, then the result.
import { useEffect, useState } from "react";
import { errorText } from "../../bridge/bridge";
import { commandApi } from "../../bridge/commands";
import type { AccountConfig } from "../../bridge/records";
import { Dialog } from "../../kit/Dialog";
import { Alert } from "../../kit/Feedback";
import type { MainState } from "../../main/mainState";
import { fill } from "../../texts/format";
import { importTexts as T } from "../../texts/rules";
import { ConsultationBanner } from "../accounts/ConsultationBanner";
import {
  foldersToCreate,
  hasTrash,
  importPreselection,
  importSelections,
  missingFolder,
  needsFolderChoice,
  type FolderPick,
  type ImportChoices,
  type ImportPreview,
  type ImportPreviewItem,
  type ImportResult,
} from "./files";
import { countText } from "./jobs";
import { ruleSummary, type Rule } from "./model";

export interface ImportFile {
  name: string;
  content: string;
}

export interface ImportPanelProps {
  file: ImportFile;
  accounts: readonly AccountConfig[];
  main: Pick<MainState, "loadAccounts" | "showToast">;
  accountName(id: string): string;
  onImported(rules: Rule[]): void;
  onClose(): void;
}

const CREATE = "\u0000create";

export function ImportPanel({ file, accounts, main, accountName, onImported, onClose }: ImportPanelProps) {
  const [accountId, setAccountId] = useState(accounts[0]?.id ?? "");
  const [preview, setPreview] = useState<ImportPreview | null>(null);
  const [choices, setChoices] = useState<ImportChoices>({ selected: new Set(), folders: new Map() });
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [result, setResult] = useState<ImportResult | null>(null);
  const [serial, setSerial] = useState(0);

  useEffect(() => {
    if (!accountId) return;
    let live = true;
    setPreview(null);
    setError(null);
    setChecking(true);
    commandApi
      .rulesImportPreview(file.content, accountId)
      .then((answer) => {
        if (!live) return;
        const p = answer as ImportPreview;
        setPreview(p);
        setChoices(importPreselection(p));
      })
      .catch((failure: unknown) => {
        if (live) setError(errorText(failure));
      })
      .finally(() => {
        if (live) setChecking(false);
      });
    return () => {
      live = false;
    };
  }, [file.content, accountId, serial]);

  const account = accounts.find((a) => a.id === accountId);
  const readOnly = preview?.readOnly ?? account?.readOnly ?? false;
  const toCreate = preview ? foldersToCreate(preview, choices) : [];
  const blockedByReadOnly = readOnly && toCreate.length > 0;
  const n = choices.selected.size;
  const lacksFolder = preview ? missingFolder(preview, choices) : false;

  const commit = async () => {
    if (!preview) return;
    setConfirming(false);
    setBusy(true);
    setError(null);
    try {
      const answer = (await commandApi.rulesImportCommit(
        file.content,
        accountId,
        importSelections(preview, choices),
      )) as ImportResult;
      if (Array.isArray(answer.rules)) onImported(answer.rules as Rule[]);
      setResult(answer);
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setBusy(false);
    }
  };

  const toggle = (index: number, on: boolean) =>
    setChoices((c) => {
      const selected = new Set(c.selected);
      if (on) selected.add(index);
      else selected.delete(index);
      return { ...c, selected };
    });
  const pickFolder = (index: number, pick: FolderPick) =>
    setChoices((c) => {
      const folders = new Map(c.folders);
      folders.set(index, pick);
      return { ...c, folders };
    });

  const heading = fill(T.heading, { file: file.name });
  if (result) {
    const imported = result.imported?.length ?? 0;
    const created = result.foldersCreated ?? [];
    return (
      <section className="rules-import" aria-label={heading}>
        <h3>{heading}</h3>
        <p>{countText(imported, "règle importée", "règles importées")}</p>
        {imported > 0 ? <p className="kit-muted">{T.importedNote}</p> : null}
        {created.length > 0 ? (
          <p>{`${countText(created.length, "dossier créé", "dossiers créés")} : ${created.join(", ")}.`}</p>
        ) : null}
        {(result.errors ?? []).map((e, i) => (
          <Alert key={`e${i}`}>{e}</Alert>
        ))}
        <div className="rules-job-actions">
          <button type="button" className="kit-button" onClick={onClose}>
            {T.close}
          </button>
        </div>
      </section>
    );
  }

  const folderOptions = (preview?.folders ?? []).filter((f) => f.role !== "inbox");
  const submitTitle = lacksFolder ? T.needsFolder : undefined;
  return (
    <form
      className="rules-import"
      aria-label={heading}
      onSubmit={(e) => {
        e.preventDefault();
        if (n === 0 || lacksFolder || blockedByReadOnly || busy) return;
        if (toCreate.length > 0) setConfirming(true);
        else void commit();
      }}
    >
      <h3>{heading}</h3>
      {accounts.length === 0 ? <p>{T.noAccount}</p> : null}
      {accounts.length > 1 ? (
        <label className="rules-field">
          <span>{T.account}</span>
          <select value={accountId} onChange={(e) => setAccountId(e.target.value)}>
            {accounts.map((a) => (
              <option key={a.id} value={a.id}>
                {accountName(a.id)}
              </option>
            ))}
          </select>
        </label>
      ) : null}
      {checking ? <p role="status">{T.checking}</p> : null}
      {error ? <Alert>{error}</Alert> : null}
      {preview ? (
        <>
          {preview.foldersError ? <Alert>{T.foldersError + preview.foldersError}</Alert> : null}
          {preview.items.length === 0 ? <p>{T.emptyFile}</p> : null}
          <ul className="rules-import-items">
            {preview.items.map((item) => (
              <ImportLine
                key={item.index}
                item={item}
                selected={choices.selected.has(item.index)}
                pick={choices.folders.get(item.index) ?? null}
                folders={folderOptions}
                canCreate={!preview.foldersError}
                onToggle={(on) => toggle(item.index, on)}
                onPick={(pick) => pickFolder(item.index, pick)}
              />
            ))}
          </ul>
          {blockedByReadOnly && account ? (
            <ConsultationBanner
              accountId={account.id}
              name={accountName(account.id)}
              main={main}
              text={T.readOnlyDetail}
              onAllowed={() => setSerial((s) => s + 1)}
            />
          ) : null}
          {n > 0 ? <p className="kit-muted">{T.disabledHint}</p> : null}
        </>
      ) : null}
      <div className="rules-job-actions">
        <button type="button" className="kit-button" onClick={onClose}>
          {T.cancel}
        </button>
        {preview ? (
          <button
            type="submit"
            className="kit-button kit-button-primary"
            disabled={n === 0 || lacksFolder || blockedByReadOnly || busy}
            title={submitTitle}
            aria-busy={busy}
          >
            {busy ? T.importing : T.importN + countText(n, "règle", "règles")}
          </button>
        ) : null}
      </div>
      {confirming ? (
        <Dialog
          title={fill(T.createQuestion, { count: countText(toCreate.length, "dossier", "dossiers") })}
          role="alertdialog"
          onCancel={() => setConfirming(false)}
          onConfirm={() => void commit()}
          actions={
            <>
              <button type="button" className="kit-button" onClick={() => setConfirming(false)}>
                {T.cancel}
              </button>
              <button
                type="button"
                className="kit-button kit-button-primary"
                data-autofocus
                onClick={() => void commit()}
              >
                {T.createConfirm}
              </button>
            </>
          }
        >
          <ul>
            {toCreate.map((label, i) => (
              <li key={`label${i}`}>{label}</li>
            ))}
          </ul>
          <p>{fill(T.createText, { account: accountName(accountId) })}</p>
        </Dialog>
      ) : null}
    </form>
  );
}

function ImportLine({
  item,
  selected,
  pick,
  folders,
  canCreate,
  onToggle,
  onPick,
}: {
  item: ImportPreviewItem;
  selected: boolean;
  pick: FolderPick;
  folders: ReadonlyArray<{ path: string; label: string }>;
  canCreate: boolean;
  onToggle(on: boolean): void;
  onPick(pick: FolderPick): void;
}) {
  const duplicate =
    item.duplicate === "identical"
      ? fill(T.identical, { name: item.duplicateOf ?? "" })
      : item.duplicate === "file"
        ? fill(T.inFile, { name: item.duplicateOf ?? "" })
        : item.duplicate === "sameName"
          ? T.sameName
          : null;
  const value = pick === null ? "" : "create" in pick ? CREATE : pick.path;
  return (
    <li className="rules-import-item">
      <label className="rules-check">
        <input
          type="checkbox"
          aria-label={fill(T.pick, { name: item.name })}
          checked={selected}
          disabled={item.error !== null}
          onChange={(e) => onToggle(e.target.checked)}
        />
        <strong>{item.name}</strong>
      </label>
      {item.rule ? (
        <span className="kit-muted">
          {ruleSummary(
            item.rule,
            (id) => id,
            (path) => path,
          )}
        </span>
      ) : null}
      {item.error !== null ? <Alert>{fill(T.ignored, { error: item.error })}</Alert> : null}
      {duplicate ? <p className="kit-muted">{duplicate}</p> : null}
      {hasTrash(item) ? <p className="kit-muted">{T.trash}</p> : null}
      {selected && needsFolderChoice(item) ? (
        <label className="rules-field">
          <span>{fill(T.folderMissing, { label: item.folder?.label ?? "" })}</span>
          <select
            required
            value={value}
            onChange={(e) => {
              const v = e.target.value;
              onPick(v === "" ? null : v === CREATE ? { create: true } : { path: v });
            }}
          >
            <option value="">{T.chooseFolder}</option>
            <option value={CREATE} disabled={!canCreate}>
              {fill(T.create, { label: item.folder?.label ?? "" })}
            </option>
            {folders.map((f) => (
              <option key={f.path} value={f.path}>
                {f.label}
              </option>
            ))}
          </select>
        </label>
      ) : null}
    </li>
  );
}
