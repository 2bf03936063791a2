// What the export asks before writing a file: the rules left out, the rules that name the
// user's own addresses, and how to go on.
import { Dialog } from "../../kit/Dialog";
import { fill } from "../../texts/format";
import { exportTexts as T } from "../../texts/rules";
import { exportDecision, type ExportPreparation } from "./files";

export function ExportDialog({
  preparation: p,
  onCancel,
  onExport,
}: {
  preparation: ExportPreparation;
  onCancel(): void;
  onExport(excludePersonal: boolean): void;
}) {
  const decision = exportDecision(p);
  const ask = decision.kind === "ask" ? decision : { withoutPersonal: false, anyway: false, plain: true };
  return (
    <Dialog
      title={T.title}
      onCancel={onCancel}
      actions={
        <>
          <button type="button" className="kit-button" onClick={onCancel}>
            {p.count === 0 ? T.close : T.cancel}
          </button>
          {ask.withoutPersonal ? (
            <button type="button" className="kit-button" onClick={() => onExport(true)}>
              {T.withoutPersonal}
            </button>
          ) : null}
          {ask.anyway || ask.plain ? (
            <button
              type="button"
              className="kit-button kit-button-primary"
              data-autofocus
              onClick={() => onExport(false)}
            >
              {ask.anyway ? T.anyway : T.export}
            </button>
          ) : null}
        </>
      }
    >
      <ul>
        {p.excluded.map((e, i) => (
          <li key={`x${i}`}>{fill(T.excluded, { name: e.name, reason: e.reason })}</li>
        ))}
        {p.personal.map((e, i) => (
          <li key={`p${i}`}>{fill(T.personal, { name: e.name, addresses: e.addresses.join(", ") })}</li>
        ))}
      </ul>
      {p.count === 0 ? <p>{T.none}</p> : null}
      <p>{T.privacy}</p>
    </Dialog>
  );
}
