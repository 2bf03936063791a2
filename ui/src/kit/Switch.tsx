// An on/off switch with its title and an optional detail line.
import { useId } from "react";

export interface SwitchProps {
  label: string;
  detail?: string;
  checked: boolean;
  onChange(checked: boolean): void;
  disabled?: boolean;
}

export function Switch({ label, detail, checked, onChange, disabled }: SwitchProps) {
  const detailId = useId();
  return (
    <div className="kit-switch-row">
      <div className="kit-switch-text">
        <span className="kit-switch-label">{label}</span>
        {detail ? (
          <span id={detailId} className="kit-muted">
            {detail}
          </span>
        ) : null}
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-label={label}
        aria-describedby={detail ? detailId : undefined}
        disabled={disabled}
        className="kit-switch"
        onClick={() => onChange(!checked)}
      >
        <span className="kit-switch-knob" aria-hidden="true" />
      </button>
    </div>
  );
}
