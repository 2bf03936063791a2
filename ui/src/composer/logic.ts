// The composer's rules that need no window: the signature block, what counts as content, the
// autosave timer, the checks before sending, the text sent and the close decision.
import { fill } from "../texts/format";
import { composerTexts as T } from "../texts/composer";
import { bareAddress, emptyGroupText, expandRecipients, FIELDS, isValidAddress, lowerFr } from "./recipients";
import type { Expanded, Fields } from "./recipients";

export type Mode = "new" | "reply" | "replyAll" | "forward";
export const MODES: readonly Mode[] = ["new", "reply", "replyAll", "forward"];

export interface MessageDetail {
  subject: string;
  fromName: string;
  fromAddress: string;
  to: string[];
  cc: string[];
  date: string;
  text: string | null;
  attachments: Array<{ index: number; name: string; mimeType: string; size: number }>;
  messageId: string | null;
  references: string[];
  replyTo: string[];
}

export const MAX_RECIPIENTS = 100;
export const MAX_ATTACHMENT_BYTES = 26_214_400;

// ---- signature ----

export const signatureBlock = (text: string): string => `-- \n${text.trim()}`;

export function containsBlock(body: string, text: string | null): boolean {
  return text !== null && text.trim() !== "" && body.includes(signatureBlock(text));
}

function appendBlock(body: string, text: string): string {
  if (text.trim() === "" || containsBlock(body, text)) return body;
  return `${body.trimEnd()}\n\n${signatureBlock(text)}`;
}

// The body once the signature text `next` replaces `previous` (null before the first placement).
export function placeSignature(body: string, previous: string | null, next: string): string {
  if (previous === null || previous.trim() === "") return appendBlock(body, next);
  if (!containsBlock(body, previous)) return body;
  const block = signatureBlock(previous);
  if (next.trim() !== "") return body.replace(block, signatureBlock(next));
  const at = body.indexOf(block);
  let start = at;
  while (start > 0 && body[start - 1] === "\n") start -= 1;
  return body.slice(0, start) + body.slice(at + block.length);
}

// The body without the block of the current signature, for the content rule.
export function bodyWithoutSignature(body: string, signature: string | null): string {
  return containsBlock(body, signature) ? body.replace(signatureBlock(signature ?? ""), "") : body;
}

// ---- content ----

export interface ContentInput {
  mode: Mode;
  reopened: boolean;
  fields: Fields;
  attachments: number;
  subject: string;
  body: string;
  signature: string | null;
}

export function hasContent(s: ContentInput): boolean {
  if (s.mode !== "new" || s.reopened || s.attachments > 0) return true;
  if (FIELDS.some((f) => s.fields[f].addresses.length > 0 || s.fields[f].groups.length > 0)) return true;
  if (FIELDS.some((f) => s.fields[f].typed !== "")) return true;
  return s.subject.trim() !== "" || bodyWithoutSignature(s.body, s.signature).trim() !== "";
}

// ---- autosave ----

export interface Clock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export const AUTOSAVE_DELAY = 3000;
export const AUTOSAVE_CAP = 20000;
export const AUTOSAVE_RETRY = 15000;

// A burst of changes ends in one autosave: 3 s after the last change, at most 20 s after the first.
export class AutosaveTimer {
  private burstStart: number | null = null;
  private timer: unknown = null;
  private retry: unknown = null;

  constructor(
    private readonly clock: Clock,
    private readonly run: () => void,
  ) {}

  change(): void {
    const now = this.clock.now();
    if (this.burstStart === null) this.burstStart = now;
    if (this.timer !== null) this.clock.clearTimeout(this.timer);
    const delay = Math.max(0, Math.min(AUTOSAVE_DELAY, AUTOSAVE_CAP - (now - this.burstStart)));
    this.timer = this.clock.setTimeout(() => {
      this.timer = null;
      this.burstStart = null;
      this.run();
    }, delay);
  }

  failed(): void {
    if (this.retry !== null) this.clock.clearTimeout(this.retry);
    this.retry = this.clock.setTimeout(() => {
      this.retry = null;
      this.change();
    }, AUTOSAVE_RETRY);
  }

  cancel(): void {
    for (const h of [this.timer, this.retry]) if (h !== null) this.clock.clearTimeout(h);
    this.timer = this.retry = null;
    this.burstStart = null;
  }
}

// ---- sending ----

export interface SendCheckInput {
  accountsLoading: boolean;
  accountsError: string | null;
  fields: Fields;
  inApp: boolean;
  accountCount: number;
  senderCanSend: boolean;
  mode: Mode;
  sourceLoaded: boolean;
  attachmentBytes: number;
  forwardedBytes: number;
  uncertain: boolean;
  confirmed: boolean;
}

export type SendCheck = { ok: true; expanded: Expanded } | { ok: false; error: string } | { ok: false; confirm: true };

export function sendCheck(s: SendCheckInput): SendCheck {
  if (s.accountsLoading) return { ok: false, error: T.accountsLoading };
  if (s.accountsError !== null) return { ok: false, error: fill(T.accountsError, { error: s.accountsError }) };
  const expanded = expandRecipients(s.fields);
  const empty = expanded.emptyGroups[0];
  if (empty) return { ok: false, error: emptyGroupText(empty.group) };
  const all = [...expanded.to, ...expanded.cc, ...expanded.bcc];
  if (all.length === 0) return { ok: false, error: T.noRecipient };
  const invalid = all.find((a) => !isValidAddress(a));
  if (invalid !== undefined) return { ok: false, error: fill(T.invalidAddress, { address: invalid }) };
  if (all.length > MAX_RECIPIENTS)
    return { ok: false, error: fill(T.tooManyRecipients, { n: all.length, limit: MAX_RECIPIENTS }) };
  if (!s.inApp) return { ok: false, error: T.needsApp };
  if (s.accountCount === 0) return { ok: false, error: T.noAccountSend };
  if (!s.senderCanSend) return { ok: false, error: T.noSmtp };
  if (s.mode === "forward" && !s.sourceLoaded) return { ok: false, error: T.forwardNeedsSource };
  if (s.attachmentBytes + s.forwardedBytes > MAX_ATTACHMENT_BYTES) return { ok: false, error: T.tooLarge };
  if (s.uncertain && !s.confirmed) return { ok: false, confirm: true };
  return { ok: true, expanded };
}

const BLANK_LINE = /^[ \t]*$/;

export function outgoingText(body: string, quoted: string): string {
  const lines = body.split("\n");
  let first = 0;
  while (first < lines.length && BLANK_LINE.test(lines[first] ?? "")) first += 1;
  const text = lines.slice(first).join("\n").trimEnd();
  return quoted.trim() === "" ? text : `${text}\n\n${quoted.trimStart()}`;
}

export function referencesFor(
  mode: Mode,
  source: Pick<MessageDetail, "messageId" | "references"> | null,
  saved: readonly string[] | null,
): string[] {
  if (mode === "forward") return [];
  if (source) return source.messageId ? [...source.references, source.messageId] : [...source.references];
  return saved ? [...saved] : [];
}

// ---- the source message ----

const longDate = new Intl.DateTimeFormat("fr-FR", {
  weekday: "long",
  day: "numeric",
  month: "long",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
});

export function quoteOf(source: Pick<MessageDetail, "date" | "fromName" | "fromAddress" | "text">): string {
  const when = source.date ? new Date(source.date) : null;
  const date = when && !Number.isNaN(when.getTime()) ? longDate.format(when) : "";
  const from =
    source.fromName && source.fromName !== source.fromAddress
      ? `${source.fromName} <${source.fromAddress}>`
      : source.fromAddress;
  const lines = (source.text ?? "")
    .replace(/\r\n/g, "\n")
    .split("\n")
    .map((line) => `> ${line.trimEnd()}`);
  return [fill(T.quoteHeader, { date, from }), ...lines].join("\n");
}

// The To list of a reply once the source's Reply-To addresses are known. A plain reply writes
// to the Reply-To addresses alone; a reply to all puts them in place of the sender and keeps
// everybody else, so nobody the original went to is silently dropped.
export function replyTo(mode: Mode, to: readonly string[], source: MessageDetail, ownAddress: string): string[] {
  const replyAddresses = source.replyTo.map(bareAddress).filter((a) => a !== "");
  if (replyAddresses.length === 0 || (mode !== "reply" && mode !== "replyAll")) return [...to];
  if (mode === "reply") return replyAddresses;
  const sender = lowerFr(source.fromAddress.trim());
  const own = lowerFr(ownAddress.trim());
  const at = to.findIndex((a) => lowerFr(bareAddress(a)) === sender);
  const merged = at < 0 ? [...replyAddresses, ...to] : [...to.slice(0, at), ...replyAddresses, ...to.slice(at + 1)];
  const seen = new Set<string>();
  return merged.filter((a) => {
    const key = lowerFr(bareAddress(a));
    if (key === "" || key === own || seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// ---- closing ----

export type CloseDecision = "cancelQuit" | "close" | "ask" | "discard";

export function closeDecision(
  phase: "editing" | "sending" | "sent",
  unsaved: boolean,
  content: boolean,
): CloseDecision {
  if (phase === "sending") return "cancelQuit";
  if (phase === "sent" || !unsaved) return "close";
  return content ? "ask" : "discard";
}

// ---- base64 ----

export function bytesToBase64(bytes: Uint8Array): string {
  const CHUNK = 0x8000;
  const parts: string[] = [];
  for (let i = 0; i < bytes.length; i += CHUNK)
    parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK) as unknown as number[]));
  return btoa(parts.join(""));
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function sizeText(bytes: number): string {
  if (bytes < 1024) return `${bytes} o`;
  if (bytes < 1024 * 1024) return `${Math.round(bytes / 1024)} Ko`;
  return `${(bytes / (1024 * 1024)).toFixed(1).replace(".", ",")} Mo`;
}
