// The object the shell injects into every page of the application: the page's only road to
// the back end. Absent when the same files are opened in an ordinary browser.

export interface BridgeChannel<T = unknown> {
  readonly id: number;
  onmessage: ((message: T) => void) | undefined;
  close(): void;
  toJSON(): string;
}

export type ColourScheme = "light" | "dark" | "system";

export interface BridgeWindow {
  readonly label: string;
  createComposer(options: { label: string; url: string; title: string }): Promise<null>;
  close(): Promise<null>;
  destroy(): Promise<null>;
  focus(): Promise<null>;
  // Lets the next inline document of a sub-frame load: the message frame, drawn right after.
  allowMessageFrame(): Promise<null>;
  setColourScheme(scheme: ColourScheme): Promise<null>;
  onCloseRequested(handler: () => void): Promise<() => void>;
}

export interface MervokBridge {
  readonly platform: "linux";
  // Arguments are JSON; bytes travel inside them as base64 text.
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  listen(event: string, handler: (payload: unknown) => void): () => void;
  emit(event: string, payload?: unknown): Promise<null>;
  channel<T = unknown>(onmessage?: (message: T) => void): BridgeChannel<T>;
  ready(): Promise<null>;
  readonly window: BridgeWindow;
}

declare global {
  interface Window {
    __MERVOK__?: MervokBridge;
  }
}
