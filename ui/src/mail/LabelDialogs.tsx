// The label picker of the message menu and the label manager.
import { useState } from "react";
import { ConfirmDialog, Dialog } from "../kit/Dialog";
import { useStore } from "../prefs/store";
import { fill } from "../texts/format";
import { labelTexts as T } from "../texts/mail";
import { PALETTE, findLabelByName, type MailLabel } from "./labels";
import type { MailSource } from "./mailSource";

export function LabelPicker({
  source,
  ids,
  onManage,
  onClose,
}: {
  source: MailSource;
  ids: number[];
  onManage(): void;
  onClose(): void;
}) {
  const record = useStore(source.labels);
  const [text, setText] = useState("");
  const messages = ids.map((id) => source.message(id)).filter((m) => m !== undefined);
  const has = (l: MailLabel) =>
    messages.filter((m) => source.labels.labelsOf(m).some((s) => s.keyword.toLowerCase() === l.keyword.toLowerCase()))
      .length;
  const storages = messages.map((m) => source.labelStorage(m));
  const note = storages.every((s) => s === "server")
    ? T.server
    : storages.some((s) => s === "local")
      ? T.local
      : T.unknown;
  const create = () => {
    const name = text.trim();
    if (name === "") return;
    const label =
      findLabelByName(record.labels, name) ??
      source.labels.saveLabel({ name, color: PALETTE[record.labels.length % PALETTE.length] ?? PALETTE[0] });
    setText("");
    void source.setLabel(ids, label.keyword, true);
  };
  return (
    <Dialog
      title={ids.length > 1 ? fill(T.pickerMany, { n: ids.length }) : T.pickerOne}
      onCancel={onClose}
      onConfirm={create}
      actions={
        <>
          <button type="button" className="kit-button" onClick={onManage}>
            {T.manage}
          </button>
          <button type="button" className="kit-button kit-button-primary" onClick={onClose}>
            {T.done}
          </button>
        </>
      }
    >
      {record.labels.length === 0 ? <p className="kit-muted">{T.none}</p> : null}
      <ul className="mail-label-picker">
        {record.labels.map((l) => {
          const n = has(l);
          const all = n === messages.length && n > 0;
          return (
            <li key={l.id}>
              <label className="mail-check">
                <input
                  type="checkbox"
                  checked={all}
                  ref={(el) => {
                    if (el) el.indeterminate = n > 0 && !all;
                  }}
                  onChange={() => void source.setLabel(ids, l.keyword, !all)}
                />
                <span className="mail-chip-dot" style={{ background: l.color }} aria-hidden="true" />
                {l.name}
              </label>
            </li>
          );
        })}
      </ul>
      <div className="mail-label-new">
        <input
          className="kit-input"
          aria-label={T.newLabel}
          placeholder={T.newLabel}
          maxLength={40}
          value={text}
          data-autofocus
          onChange={(e) => setText(e.target.value)}
        />
        <button type="button" className="kit-button" disabled={text.trim() === ""} onClick={create}>
          {T.createApply}
        </button>
      </div>
      <p className="kit-muted">{note}</p>
    </Dialog>
  );
}

function Editor({
  source,
  label,
  onDone,
}: {
  source: MailSource;
  label: { id?: string; name: string; color: string };
  onDone(): void;
}) {
  const record = useStore(source.labels);
  const [name, setName] = useState(label.name);
  const [color, setColor] = useState(label.color);
  const trimmed = name.trim();
  const taken = record.labels.some((l) => l.id !== label.id && findLabelByName([l], trimmed));
  const ready = trimmed !== "" && !taken;
  const save = () => {
    if (!ready) return;
    source.labels.saveLabel({ ...(label.id ? { id: label.id } : {}), name: trimmed, color });
    onDone();
  };
  return (
    <Dialog
      title={T.managerTitle}
      onCancel={onDone}
      onConfirm={save}
      actions={
        <>
          <button type="button" className="kit-button" onClick={onDone}>
            {T.cancel}
          </button>
          <button type="button" className="kit-button kit-button-primary" disabled={!ready} onClick={save}>
            {T.save}
          </button>
        </>
      }
    >
      <label className="kit-field">
        {T.nameField}
        <input
          className="kit-input"
          maxLength={40}
          value={name}
          data-autofocus
          onChange={(e) => setName(e.target.value)}
        />
      </label>
      <div role="radiogroup" aria-label={T.colourGroup} className="mail-swatches">
        {PALETTE.map((c) => (
          <button
            key={c}
            type="button"
            role="radio"
            aria-checked={color === c}
            aria-label={c}
            className="mail-swatch"
            style={{ background: c }}
            onClick={() => setColor(c)}
          />
        ))}
      </div>
      <span className="mail-chip">
        <span className="mail-chip-dot" style={{ background: color }} aria-hidden="true" />
        {trimmed === "" ? T.preview : trimmed}
      </span>
      {taken ? <p role="alert">{T.taken}</p> : null}
    </Dialog>
  );
}

export function LabelManager({ source, onClose }: { source: MailSource; onClose(): void }) {
  const record = useStore(source.labels);
  const [editing, setEditing] = useState<{ id?: string; name: string; color: string } | null>(null);
  const [deleting, setDeleting] = useState<MailLabel | null>(null);
  if (editing) return <Editor source={source} label={editing} onDone={() => setEditing(null)} />;
  if (deleting)
    return (
      <ConfirmDialog
        title={fill(T.deleteTitle, { name: deleting.name })}
        text={fill(T.deleteText, { keyword: deleting.keyword })}
        cancelLabel={T.cancel}
        confirmLabel={T.delete}
        danger
        onCancel={() => setDeleting(null)}
        onConfirm={() => {
          source.labels.deleteLabel(deleting.id);
          setDeleting(null);
        }}
      />
    );
  return (
    <Dialog
      title={T.managerTitle}
      onCancel={onClose}
      onConfirm={onClose}
      actions={
        <>
          <button
            type="button"
            className="kit-button"
            onClick={() =>
              setEditing({ name: "", color: PALETTE[record.labels.length % PALETTE.length] ?? PALETTE[0] })
            }
          >
            {T.newLabel}
          </button>
          <button type="button" className="kit-button kit-button-primary" onClick={onClose}>
            {T.done}
          </button>
        </>
      }
    >
      {record.labels.length === 0 ? <p className="kit-muted">{T.managerEmpty}</p> : null}
      <ul className="mail-label-manager">
        {record.labels.map((l) => (
          <li key={l.id}>
            <span className="mail-chip-dot" style={{ background: l.color }} aria-hidden="true" />
            {l.name} <small className="kit-muted">{fill(T.keyword, { keyword: l.keyword })}</small>
            <button
              type="button"
              className="kit-button"
              aria-label={fill(T.edit, { name: l.name })}
              onClick={() => setEditing(l)}
            >
              ✎
            </button>
            <button
              type="button"
              className="kit-button"
              aria-label={fill(T.remove, { name: l.name })}
              onClick={() => setDeleting(l)}
            >
              🗑
            </button>
          </li>
        ))}
      </ul>
      <p className="kit-muted">{T.managerNote}</p>
    </Dialog>
  );
}
