// The signature tab: the text, the graphic signature prepared from a file, its display size
// and the preview.
import { useId, useRef, useState } from "react";
import { Switch } from "../../kit/Switch";
import { signatureTexts as T } from "../../texts/accounts";
import { fill } from "../../texts/format";
import { CheckField } from "./fields";
import type { TabProps } from "./FormTabs";
import { SIGNATURE_ACCEPT, SIGNATURE_LIMITS, resizeDisplay, signatureDataUrl } from "./signature";

export interface SignatureTabProps extends TabProps {
  preparing: boolean;
  onFile(file: File): void;
}

export function SignatureTab({ state, set, saving, preparing, onFile }: SignatureTabProps) {
  const { form } = state;
  const graphic = form.signatureGraphic;
  const picker = useRef<HTMLInputElement>(null);
  const [keepRatio, setKeepRatio] = useState(true);
  const textId = useId();
  const resize = (side: "width" | "height", text: string) => {
    if (!graphic || text.trim() === "") return;
    set("signatureGraphic", resizeDisplay(graphic, side, Number(text), keepRatio));
  };
  const hasText = form.signatureText.trim() !== "";
  const preview = !form.signatureEnabled ? T.off : hasText ? form.signatureText : graphic ? T.imageOnly : T.empty;
  return (
    <>
      <Switch label={T.enabled} checked={form.signatureEnabled} onChange={(v) => set("signatureEnabled", v)} />
      <div className="account-field">
        <label htmlFor={textId}>{T.text}</label>
        <textarea
          id={textId}
          rows={4}
          placeholder={T.textPlaceholder}
          value={form.signatureText}
          onChange={(event) => set("signatureText", event.target.value)}
        />
      </div>
      <div className="account-signature-actions">
        <button
          type="button"
          className="kit-button"
          disabled={saving || preparing}
          onClick={() => picker.current?.click()}
        >
          {preparing ? T.preparing : graphic ? T.replace : T.import}
        </button>
        <input
          ref={picker}
          type="file"
          className="account-file-input"
          accept={SIGNATURE_ACCEPT}
          tabIndex={-1}
          aria-hidden="true"
          onChange={(event) => {
            const file = event.target.files?.[0];
            // The same file may be chosen again after a change.
            event.target.value = "";
            if (file) onFile(file);
          }}
        />
        {graphic ? (
          <button type="button" className="kit-button" disabled={saving} onClick={() => set("signatureGraphic", null)}>
            {T.remove}
          </button>
        ) : null}
      </div>
      {graphic ? (
        <div className="account-signature-image">
          <img src={signatureDataUrl(graphic)} width={graphic.width} height={graphic.height} alt={T.image} />
          <p className="kit-muted">
            {fill(T.details, { file: graphic.fileName, width: graphic.pixelWidth, height: graphic.pixelHeight })}
          </p>
          <CheckField label={T.keepRatio} checked={keepRatio} onChange={setKeepRatio} />
          <div className="account-signature-size">
            <SizeInput label={T.width} value={graphic.width} onCommit={(v) => resize("width", v)} />
            <SizeInput label={T.height} value={graphic.height} onCommit={(v) => resize("height", v)} />
          </div>
        </div>
      ) : null}
      <section className="account-signature-preview" aria-label={T.preview}>
        <h4>{T.preview}</h4>
        <p className="account-signature-text">{preview}</p>
        {form.signatureEnabled && graphic ? (
          <img src={signatureDataUrl(graphic)} width={graphic.width} height={graphic.height} alt={T.image} />
        ) : null}
      </section>
      <CheckField label={T.onNew} checked={form.signatureOnNew} onChange={(v) => set("signatureOnNew", v)} />
      <CheckField
        label={T.onReplies}
        checked={form.signatureOnReplies}
        onChange={(v) => set("signatureOnReplies", v)}
      />
      <CheckField
        label={T.onForwards}
        checked={form.signatureOnForwards}
        onChange={(v) => set("signatureOnForwards", v)}
      />
    </>
  );
}

// A display size typed in full, then taken on leaving the field or on Enter: taken at every
// keystroke, the first digit alone would reshape the other side.
function SizeInput({ label, value, onCommit }: { label: string; value: number; onCommit(text: string): void }) {
  const id = useId();
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft !== null) onCommit(draft);
    setDraft(null);
  };
  return (
    <div className="account-field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        type="number"
        min={1}
        max={SIGNATURE_LIMITS.displayMax}
        value={draft ?? String(value)}
        onChange={(event) => setDraft(event.target.value)}
        onBlur={commit}
        onKeyDown={(event) => {
          if (event.key !== "Enter") return;
          event.preventDefault();
          commit();
        }}
      />
    </div>
  );
}
