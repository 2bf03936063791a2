// A modal dialog: the focus stays inside, Escape cancels, Enter confirms, and the focus goes
// back to what opened it.
import { useEffect, useId, useRef, type ReactNode } from "react";
import { trapTab, focusableIn } from "./focus";

export interface DialogProps {
  title: string;
  children?: ReactNode;
  actions: ReactNode;
  onCancel(): void;
  // Enter confirms unless it lands on a button or a multi-line field, which handle it themselves.
  onConfirm?: () => void;
  role?: "dialog" | "alertdialog";
}

export function Dialog({ title, children, actions, onCancel, onConfirm, role = "dialog" }: DialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const titleId = useId();
  useEffect(() => {
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const container = box.current;
    if (container) {
      const target = container.querySelector<HTMLElement>("[data-autofocus]") ?? focusableIn(container)[0] ?? container;
      target.focus();
    }
    return () => {
      if (opener && opener.isConnected) opener.focus();
    };
  }, []);
  const onKeyDown = (event: React.KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      onCancel();
    } else if (event.key === "Enter" && onConfirm) {
      const target = event.target as HTMLElement;
      if (target.tagName === "BUTTON" || target.tagName === "TEXTAREA") return;
      event.preventDefault();
      onConfirm();
    } else if (box.current) trapTab(event, box.current);
  };
  return (
    <div className="kit-overlay">
      <div
        ref={box}
        className="kit-dialog"
        role={role}
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        onKeyDown={onKeyDown}
      >
        <h2 id={titleId} className="kit-dialog-title">
          {title}
        </h2>
        {children ? <div className="kit-dialog-body">{children}</div> : null}
        <div className="kit-dialog-actions">{actions}</div>
      </div>
    </div>
  );
}

export interface ConfirmDialogProps {
  title: string;
  text?: string;
  cancelLabel: string;
  confirmLabel: string;
  danger?: boolean;
  onCancel(): void;
  onConfirm(): void;
}

export function ConfirmDialog({
  title,
  text,
  cancelLabel,
  confirmLabel,
  danger,
  onCancel,
  onConfirm,
}: ConfirmDialogProps) {
  return (
    <Dialog
      title={title}
      role="alertdialog"
      onCancel={onCancel}
      onConfirm={onConfirm}
      actions={
        <>
          <button type="button" className="kit-button" onClick={onCancel}>
            {cancelLabel}
          </button>
          <button
            type="button"
            className={danger ? "kit-button kit-button-danger" : "kit-button kit-button-primary"}
            data-autofocus
            onClick={onConfirm}
          >
            {confirmLabel}
          </button>
        </>
      }
    >
      {text ? <p>{text}</p> : null}
    </Dialog>
  );
}
