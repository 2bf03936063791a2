// The labelled fields of the account form. A password field is left uncontrolled: a controlled
// input would copy what is typed into its value attribute, and a password never goes into the
// page's markup; the field's text follows the form's state through the property only.
import { useId, useLayoutEffect, useRef, type HTMLInputTypeAttribute } from "react";

export interface TextFieldProps {
  label: string;
  value: string;
  onChange(value: string): void;
  type?: HTMLInputTypeAttribute;
  required?: boolean;
  placeholder?: string | undefined;
  pattern?: string;
  inputMode?: "numeric" | "email" | "url";
  autoComplete?: string;
}

export function TextField({ label, value, onChange, type = "text", autoComplete = "off", ...rest }: TextFieldProps) {
  const id = useId();
  return (
    <div className="account-field">
      <label htmlFor={id}>{label}</label>
      <input
        id={id}
        type={type}
        value={value}
        autoComplete={autoComplete}
        spellCheck={false}
        onChange={(event) => onChange(event.target.value)}
        {...rest}
      />
    </div>
  );
}

export interface PasswordFieldProps {
  label: string;
  value: string;
  onChange(value: string): void;
  required?: boolean;
  placeholder?: string | undefined;
}

export function PasswordField({ label, value, onChange, required, placeholder }: PasswordFieldProps) {
  const id = useId();
  const input = useRef<HTMLInputElement>(null);
  // The state is what the form sends: the field shows it again after a tab change and empties
  // itself after a save.
  useLayoutEffect(() => {
    const node = input.current;
    if (node && node.value !== value) node.value = value;
  }, [value]);
  return (
    <div className="account-field">
      <label htmlFor={id}>{label}</label>
      <input
        ref={input}
        id={id}
        type="password"
        autoComplete="off"
        required={required}
        placeholder={placeholder}
        onChange={(event) => onChange(event.target.value)}
      />
    </div>
  );
}

export function CheckField({
  label,
  checked,
  onChange,
}: {
  label: string;
  checked: boolean;
  onChange(checked: boolean): void;
}) {
  return (
    <label className="account-check">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      <span>{label}</span>
    </label>
  );
}

export function SelectField<V extends string>({
  label,
  value,
  options,
  onChange,
}: {
  label: string;
  value: V;
  options: ReadonlyArray<readonly [V, string]>;
  onChange(value: V): void;
}) {
  const id = useId();
  return (
    <div className="account-field">
      <label htmlFor={id}>{label}</label>
      <select
        id={id}
        value={value}
        onChange={(event) => {
          const chosen = options.find(([v]) => v === event.target.value);
          if (chosen) onChange(chosen[0]);
        }}
      >
        {options.map(([v, text]) => (
          <option key={v} value={v}>
            {text}
          </option>
        ))}
      </select>
    </div>
  );
}
