// Toast, alert and empty state: text the window shows about itself.
import type { ReactNode } from "react";

export function Toast({ text }: { text: string | null }) {
  // The region stays in place so that screen readers hear each new message.
  return (
    <div className="kit-toast-region" role="status" aria-live="polite">
      {text ? <div className="kit-toast">{text}</div> : null}
    </div>
  );
}

export function Alert({ children, actions }: { children: ReactNode; actions?: ReactNode }) {
  return (
    <div className="kit-alert" role="alert">
      <span>{children}</span>
      {actions ? <span className="kit-alert-actions">{actions}</span> : null}
    </div>
  );
}

export function Notice({ children, actions }: { children: ReactNode; actions?: ReactNode }) {
  return (
    <div className="kit-notice" role="status">
      <span>{children}</span>
      {actions ? <span className="kit-alert-actions">{actions}</span> : null}
    </div>
  );
}

export function EmptyState({ title, text, children }: { title: string; text?: string; children?: ReactNode }) {
  return (
    <div className="kit-empty">
      <p className="kit-empty-title">{title}</p>
      {text ? <p className="kit-muted">{text}</p> : null}
      {children}
    </div>
  );
}
