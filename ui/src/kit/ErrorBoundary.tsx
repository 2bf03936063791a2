// A view that throws while rendering shows one sentence in its place; the rest of the window
// keeps working.
import { Component, type ReactNode } from "react";
import { logError } from "../bridge/bridge";
import { commonTexts } from "../texts/common";

interface Props {
  scope: string;
  children: ReactNode;
}

export class ErrorBoundary extends Component<Props, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: unknown): void {
    const text = error instanceof Error ? `${error.message}${error.stack ? `\n${error.stack}` : ""}` : String(error);
    logError(this.props.scope, text);
  }

  override render(): ReactNode {
    if (this.state.failed)
      return (
        <div className="kit-alert" role="alert">
          {commonTexts.viewCrashed}
        </div>
      );
    return this.props.children;
  }
}
