// The calling window's operations and the composer windows.
import { bridge } from "./bridge";
import type { ColourScheme } from "./types";

export type ComposePrefill = { mode: string; subject?: string } & Record<string, unknown>;

const COMPOSER_WIDTH = 760;
const COMPOSER_HEIGHT = 680;

let composerCounter = 0;

function toBase64Url(bytes: Uint8Array): string {
  let binary = "";
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function fromBase64Url(text: string): Uint8Array {
  const padded = text.replace(/-/g, "+").replace(/_/g, "/") + "===".slice((text.length + 3) % 4);
  const binary = atob(padded);
  return Uint8Array.from(binary, (c) => c.charCodeAt(0));
}

export function encodePrefill(prefill: ComposePrefill): string {
  return toBase64Url(new TextEncoder().encode(JSON.stringify(prefill)));
}

// A missing or unreadable value opens a new empty message.
export function decodePrefill(text: string | null | undefined): ComposePrefill {
  if (!text) return { mode: "new" };
  try {
    const value: unknown = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(fromBase64Url(text)));
    if (
      value &&
      typeof value === "object" &&
      !Array.isArray(value) &&
      typeof (value as { mode?: unknown }).mode === "string"
    )
      return value as ComposePrefill;
  } catch {
    // fall through
  }
  return { mode: "new" };
}

export function composerAddress(prefill: ComposePrefill): string {
  return `/?window=compose&draft=${encodePrefill(prefill)}`;
}

export async function openComposer(prefill: ComposePrefill = { mode: "new" }): Promise<void> {
  const url = composerAddress(prefill);
  const title = prefill.subject ? prefill.subject : "Nouveau message";
  const b = bridge();
  if (!b) {
    window.open(url, `compose-${Date.now()}`, `width=${COMPOSER_WIDTH},height=${COMPOSER_HEIGHT}`);
    return;
  }
  composerCounter += 1;
  await b.window.createComposer({ label: `compose-${Date.now()}-${composerCounter}`, url, title });
}

export async function destroyCurrentWindow(): Promise<void> {
  const b = bridge();
  if (!b) {
    window.close();
    return;
  }
  await b.window.destroy();
}

export async function focusCurrentWindow(): Promise<void> {
  await bridge()?.window.focus();
}

// The default close is prevented and onClose runs instead; returns the function that removes
// the registration.
export function onWindowCloseRequest(onClose: () => void, onError: (text: string) => void): () => void {
  const b = bridge();
  if (!b) return () => undefined;
  let remove: (() => void) | undefined;
  let removed = false;
  b.window.onCloseRequested(onClose).then(
    (unlisten) => {
      if (removed) unlisten();
      else remove = unlisten;
    },
    (error: unknown) => onError(String(error)),
  );
  return () => {
    removed = true;
    remove?.();
  };
}

// Light, dark, or "system" to follow the desktop's setting.
export async function setColourScheme(scheme: ColourScheme): Promise<void> {
  await bridge()?.window.setColourScheme(scheme);
}

// The calling window's label: "main" or "compose-…"; empty outside the application.
export function currentWindowLabel(): string {
  return bridge()?.window.label ?? "";
}

// The shell refuses inline frame documents unless the page announces the message frame first.
export async function allowMessageFrame(): Promise<void> {
  await bridge()?.window.allowMessageFrame();
}
