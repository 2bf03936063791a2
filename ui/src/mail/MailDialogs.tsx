// The mail view's dialogs: move, history download, folder create and rename, folder delete,
// folder colour.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../bridge/bridge";
import { Dialog } from "../kit/Dialog";
import { Alert } from "../kit/Feedback";
import { useStore } from "../prefs/store";
import { fill } from "../texts/format";
import { dialogTexts as T, historyTexts as H } from "../texts/mail";
import { historyDateText, historyStart, type HistoryPeriod } from "./dates";
import { PALETTE, validColour } from "./labels";
import type { MailSource } from "./mailSource";
import type { FolderDetails, FolderItem } from "./model";

const cancelButton = (onCancel: () => void, disabled = false) => (
  <button type="button" className="kit-button" disabled={disabled} onClick={onCancel}>
    {T.cancel}
  </button>
);

export function canHoldSubfolders(f: FolderItem): boolean {
  return !f.system || f.role === "inbox" || f.role === "archive";
}

export function MoveDialog({
  source,
  ids,
  onPick,
  onCancel,
}: {
  source: MailSource;
  ids: number[];
  onPick(folderId: string): void;
  onCancel(): void;
}) {
  const [search, setSearch] = useState("");
  const messages = ids.map((id) => source.message(id)).filter((m) => m !== undefined);
  const accountId = messages[0]?.accountId ?? "";
  const inFolders = new Set(messages.map((m) => m.folderId));
  const needle = search.toLocaleLowerCase("fr");
  const folders = source
    .foldersOf(accountId)
    .filter((f) => f.selectable && !inFolders.has(f.id) && f.label.toLocaleLowerCase("fr").includes(needle));
  const first = folders[0];
  return (
    <Dialog
      title={ids.length > 1 ? fill(T.moveMany, { n: ids.length }) : T.moveOne}
      onCancel={onCancel}
      onConfirm={() => first && onPick(first.id)}
      actions={cancelButton(onCancel)}
    >
      <input
        type="search"
        className="kit-input"
        aria-label={T.moveSearch}
        placeholder={T.moveSearch}
        value={search}
        data-autofocus
        onChange={(e) => setSearch(e.target.value)}
      />
      {folders.length === 0 ? (
        <p className="kit-muted">{T.moveNone}</p>
      ) : (
        <ul className="mail-move-list">
          {folders.map((f) => (
            <li key={f.id}>
              <button
                type="button"
                className="mail-folder"
                style={{ paddingLeft: `${0.6 + f.depth * 0.9}rem` }}
                onClick={() => onPick(f.id)}
              >
                {f.label}
              </button>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

const PERIODS: HistoryPeriod[] = ["3months", "6months", "september", "all"];

export function HistoryDialog({
  source,
  folderIds,
  onStart,
  onCancel,
}: {
  source: MailSource;
  folderIds: string[];
  onStart(folderIds: string[], period: HistoryPeriod): void;
  onCancel(): void;
}) {
  const [period, setPeriod] = useState<HistoryPeriod>("september");
  const [widen, setWiden] = useState(false);
  const single = folderIds.length === 1 ? source.folder(folderIds[0] ?? "") : undefined;
  const accountFolders = single ? source.foldersOf(single.accountId).filter((f) => source.eligible(f, "all")) : [];
  const targets = single && widen ? accountFolders.map((f) => f.id) : folderIds;
  const today = new Date();
  const start = () => onStart(targets, period);
  return (
    <Dialog
      title={H.title}
      onCancel={onCancel}
      onConfirm={start}
      actions={
        <>
          {cancelButton(onCancel)}
          <button type="button" className="kit-button kit-button-primary" onClick={start}>
            {H.start}
          </button>
        </>
      }
    >
      <div role="radiogroup" aria-label={H.period}>
        {PERIODS.map((id) => {
          const date = historyStart(id, today);
          return (
            <label key={id} className="mail-radio">
              <input
                type="radio"
                name="history-period"
                aria-label={H.periods[id].label}
                checked={period === id}
                data-autofocus={period === id || undefined}
                onChange={() => setPeriod(id)}
              />
              <span>{H.periods[id].label}</span>
              <span className="kit-muted">
                {fill(H.periods[id].detail, { date: date ? historyDateText(date) : "" })}
              </span>
            </label>
          );
        })}
      </div>
      {single ? (
        <label className="mail-check">
          <input type="checkbox" checked={widen} onChange={(e) => setWiden(e.target.checked)} />
          {H.widen}
          <span className="kit-muted">
            {widen ? fill(H.widened, { n: accountFolders.length }) : fill(H.only, { label: single.label })}
          </span>
        </label>
      ) : (
        <p>{fill(H.several, { n: folderIds.length })}</p>
      )}
      <p className="kit-muted">{H.note}</p>
    </Dialog>
  );
}

export function FolderEditDialog({
  source,
  accountId,
  folder,
  parent,
  wasSelected = false,
  onDone,
  onCancel,
}: {
  source: MailSource;
  accountId: string;
  // A rename when given.
  folder?: FolderItem;
  parent?: string | null;
  wasSelected?: boolean;
  onDone(): void;
  onCancel(): void;
}) {
  const [name, setName] = useState(folder?.label ?? "");
  // The name starts selected, once: typing then replaces it.
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => nameField.current?.select(), []);
  const [place, setPlace] = useState<string>(parent ?? "");
  const [busy, setBusy] = useState(false);
  const [failure, setFailure] = useState<string | null>(null);
  const account = source.account(accountId);
  const places = source.foldersOf(accountId).filter((f) => f.path !== "" && canHoldSubfolders(f));
  const trimmed = name.trim();
  const ready = trimmed !== "" && !busy && (!folder || trimmed !== folder.label);
  const confirm = () => {
    if (!ready) return;
    setBusy(true);
    setFailure(null);
    const work = folder
      ? source.folderActions.rename(folder, name, wasSelected)
      : source.folderActions.create(accountId, place === "" ? null : place, name);
    work.then(onDone, (e: unknown) => {
      setBusy(false);
      setFailure(errorText(e));
    });
  };
  return (
    <Dialog
      title={folder ? fill(T.renameTitle, { label: folder.label }) : T.newFolder}
      onCancel={() => !busy && onCancel()}
      onConfirm={confirm}
      actions={
        <>
          {cancelButton(onCancel, busy)}
          <button type="button" className="kit-button kit-button-primary" disabled={!ready} onClick={confirm}>
            {busy ? T.saving : folder ? T.rename : T.create}
          </button>
        </>
      }
    >
      <label className="kit-field">
        {T.name}
        <input
          className="kit-input"
          maxLength={200}
          spellCheck={false}
          placeholder={T.namePlaceholder}
          value={name}
          data-autofocus
          ref={nameField}
          onChange={(e) => setName(e.target.value)}
        />
      </label>
      {folder ? null : (
        <label className="kit-field">
          {T.place}
          <select className="kit-select" value={place} onChange={(e) => setPlace(e.target.value)}>
            <option value="">{fill(T.root, { account: account?.displayName ?? "" })}</option>
            {places.map((f) => (
              <option key={f.id} value={f.path}>
                {"\u00a0\u00a0".repeat(f.depth) + fill(T.inside, { label: f.label })}
              </option>
            ))}
          </select>
        </label>
      )}
      {failure ? <Alert>{failure}</Alert> : null}
    </Dialog>
  );
}

export function FolderDeleteDialog({
  source,
  folder,
  onDone,
  onCancel,
}: {
  source: MailSource;
  folder: FolderItem;
  onDone(): void;
  onCancel(): void;
}) {
  const [details, setDetails] = useState<FolderDetails | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const [ticked, setTicked] = useState(false);
  const [busy, setBusy] = useState(false);
  const [round, setRound] = useState(0);
  useEffect(() => {
    let live = true;
    setDetails(null);
    source.folderActions.details(folder).then(
      (d) => live && setDetails(d),
      (e: unknown) => live && setFailure(errorText(e)),
    );
    return () => {
      live = false;
    };
  }, [source, folder, round]);
  const m = details?.messages ?? 0;
  const usable = details !== null && !details.blocked;
  const ready = usable && !busy && (m === 0 || ticked);
  const confirm = () => {
    if (!ready) return;
    setBusy(true);
    setFailure(null);
    source.folderActions.remove(folder, m).then(onDone, (e: unknown) => {
      setBusy(false);
      setTicked(false);
      setFailure(errorText(e));
      setRound((r) => r + 1);
    });
  };
  const close = (
    <button type="button" className="kit-button" onClick={onCancel}>
      {T.close}
    </button>
  );
  return (
    <Dialog
      title={fill(T.deleteTitle, { label: folder.label })}
      role="alertdialog"
      onCancel={() => !busy && onCancel()}
      onConfirm={confirm}
      actions={
        usable ? (
          <>
            {cancelButton(onCancel, busy)}
            <button type="button" className="kit-button kit-button-danger" disabled={!ready} onClick={confirm}>
              {busy ? T.deleting : T.deleteConfirm}
            </button>
          </>
        ) : (
          close
        )
      }
    >
      {details === null && failure === null ? <p>{T.checking}</p> : null}
      {details?.blocked ? <p>{details.blocked}</p> : null}
      {usable ? (
        <>
          <p>
            <strong>{m === 0 ? T.empty : m === 1 ? T.oneLost : fill(T.manyLost, { m })}</strong>
          </p>
          {m > 0 ? <p>{T.keep}</p> : null}
          {details.rules.length > 0 ? (
            <p>{fill(details.rules.length > 1 ? T.ruleMany : T.ruleOne, { names: details.rules.join(", ") })}</p>
          ) : null}
          {m > 0 ? (
            <label className="mail-check">
              <input type="checkbox" checked={ticked} onChange={(e) => setTicked(e.target.checked)} />
              {m === 1 ? T.understandOne : fill(T.understandMany, { m })}
            </label>
          ) : null}
        </>
      ) : null}
      {failure ? <Alert>{failure}</Alert> : null}
    </Dialog>
  );
}

export function FolderColourDialog({
  source,
  folder,
  onClose,
}: {
  source: MailSource;
  folder: FolderItem;
  onClose(): void;
}) {
  const record = useStore(source.labels);
  const current = record.folderColors[folder.id];
  const set = (c: string | null) => source.labels.setFolderColour(folder.id, c);
  const custom = current && !(PALETTE as readonly string[]).includes(current) ? current : undefined;
  return (
    <Dialog
      title={fill(T.colourTitle, { label: folder.label })}
      onCancel={onClose}
      onConfirm={onClose}
      actions={
        <>
          <button type="button" className="kit-button" disabled={!current} onClick={() => set(null)}>
            {T.defaultColour}
          </button>
          <button type="button" className="kit-button kit-button-primary" onClick={onClose}>
            {T.done}
          </button>
        </>
      }
    >
      <div role="radiogroup" aria-label={T.colourGroup} className="mail-swatches">
        {PALETTE.map((c) => (
          <button
            key={c}
            type="button"
            role="radio"
            aria-checked={current === c}
            aria-label={c}
            className="mail-swatch"
            style={{ background: c }}
            onClick={() => set(c)}
          />
        ))}
        <label className="mail-swatch" title={T.otherColour} style={custom ? { background: custom } : undefined}>
          <input
            type="color"
            aria-label={T.otherColour}
            value={current ?? "#2f80c8"}
            onChange={(e) => set(validColour(e.target.value) ?? null)}
          />
        </label>
      </div>
      <p className="kit-muted">{T.colourNote}</p>
    </Dialog>
  );
}
