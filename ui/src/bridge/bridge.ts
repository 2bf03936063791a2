// The command layer: every call of the front end to the back end goes through here.
import type { BridgeChannel, MervokBridge } from "./types";

export const UNAVAILABLE_MESSAGE = "Les comptes réels ne sont disponibles que dans l’application Mervok.";
export const REFUSED_SENTENCE = "Cette fenêtre n’a pas accès à cette fonction de Mervok (détails dans le journal).";
export const UNEXPECTED_SENTENCE = "Une erreur inattendue s’est produite.";

export interface CommandError {
  code: string;
  message: string;
}

export function bridge(): MervokBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__MERVOK__;
}

export function inApp(): boolean {
  return bridge() !== undefined;
}

export function logError(scope: string, text: string): void {
  console.error(`[mervok] ${scope} : ${text}`);
  const b = bridge();
  if (!b) return;
  // Straight through the bridge, so a failing journal cannot loop back here.
  b.invoke("journal_write", { level: "error", scope, message: text }).catch(() => undefined);
}

export async function callCommand<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) throw { code: "unavailable", message: UNAVAILABLE_MESSAGE } satisfies CommandError;
  try {
    return await b.invoke<T>(command, args);
  } catch (error) {
    // Texts are failures of the shell (permission, unknown command, argument); they go to the
    // journal, the view shows a sentence of its own.
    if (typeof error === "string") logError(`commande ${command}`, error);
    throw error;
  }
}

export function errorText(error: unknown): string {
  if (error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string")
    return (error as { message: string }).message;
  if (typeof error === "string" && error.trim() !== "")
    return /not allowed|denied/i.test(error) ? REFUSED_SENTENCE : error;
  return UNEXPECTED_SENTENCE;
}

export function errorCode(error: unknown): string | undefined {
  if (error && typeof error === "object" && typeof (error as { code?: unknown }).code === "string")
    return (error as { code: string }).code;
  return undefined;
}

export function listenEvent<T = unknown>(event: string, handler: (payload: T) => void): () => void {
  const b = bridge();
  if (!b) return () => undefined;
  try {
    return b.listen(event, (payload) => handler(payload as T));
  } catch (error) {
    logError(`écoute ${event}`, String(error));
    return () => undefined;
  }
}

export function emitEvent(event: string, payload?: unknown): void {
  const b = bridge();
  if (!b) return;
  b.emit(event, payload).catch((error: unknown) => logError(`annonce ${event}`, String(error)));
}

// A progress channel to pass as a command argument; its messages arrive in order.
export function createChannel<T = unknown>(onmessage: (message: T) => void): BridgeChannel<T> | undefined {
  return bridge()?.channel<T>(onmessage);
}

// Tells the shell the page is listening: events sent before are delivered now.
export function announceReady(): void {
  bridge()
    ?.ready()
    .catch((error: unknown) => console.error("[mervok] bridge :", error));
}

// A journal line of level "info"; a failure is ignored.
export function journalInfo(scope: string, message: string): void {
  bridge()
    ?.invoke("journal_write", { level: "info", scope, message })
    .catch(() => undefined);
}

// The engine's version as the About section shows it. The engine's answer says nothing about
// the state of the services, so nothing is added to the version.
export async function engineStatusText(): Promise<string> {
  const b = bridge();
  if (!b) return "interface seule (navigateur)";
  const status = await b.invoke<{ version?: unknown }>("engine_status", {});
  return typeof status?.version === "string" ? status.version : "";
}
