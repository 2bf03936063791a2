// Labels and folder colours kept on this computer: label definitions tied to IMAP keywords,
// keywords of messages that cannot hold them on the server, and folder colours. Shared live
// between the windows through local storage.
import { PREF_KEYS, PREF_PREFIX, readPref, writePref } from "../prefs/storage";
import type { MessageItem } from "./model";

export interface MailLabel {
  id: string;
  name: string;
  color: string;
  keyword: string;
}

export interface LabelRecord {
  labels: MailLabel[];
  folderColors: Record<string, string>;
  local: Record<string, string[]>;
}

export const PALETTE = [
  "#d64545",
  "#e8833a",
  "#d9a514",
  "#5a9e3a",
  "#2f9e8f",
  "#2f80c8",
  "#5b5bd6",
  "#9b51c9",
  "#cc4b8c",
  "#8a6d52",
  "#6b7a8c",
] as const;

export const RESERVED_KEYWORDS = new Set([
  "$important",
  "$forwarded",
  "$mdnsent",
  "$junk",
  "$notjunk",
  "junk",
  "nonjunk",
  "notjunk",
  "$phishing",
  "$submitpending",
  "$submitted",
  "$hasattachment",
  "$hasnoattachment",
  "$istrusted",
]);

const KNOWN_KEYWORDS: Record<string, { name: string; color: string }> = {
  $label1: { name: "Important", color: "#d64545" },
  $label2: { name: "Travail", color: "#e8833a" },
  $label3: { name: "Personnel", color: "#5a9e3a" },
  $label4: { name: "À faire", color: "#2f80c8" },
  $label5: { name: "Plus tard", color: "#9b51c9" },
};

export const SERVER_KEYWORD_COLOUR = "#7b8794";

export function validColour(value: unknown): string | undefined {
  return typeof value === "string" && /^#[0-9a-fA-F]{6}$/.test(value) ? value.toLowerCase() : undefined;
}

function isReserved(keyword: string): boolean {
  const k = keyword.toLowerCase();
  return RESERVED_KEYWORDS.has(k) || RESERVED_KEYWORDS.has(`$${k}`);
}

export function deriveKeyword(name: string, used: readonly string[]): string {
  let k = name.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().trim();
  k = k.replace(/[^\x21-\x7e]+/g, "_").replace(/[(){%*"\\\]]/g, "_");
  k = k.replace(/^\$+/, "");
  k = [...k].slice(0, 48).join("");
  if (k === "") k = "etiquette";
  if (isReserved(k)) k = `mervok_${k}`;
  const taken = new Set(used.map((u) => u.toLowerCase()));
  let candidate = k;
  for (let n = 2; taken.has(candidate.toLowerCase()); n += 1) candidate = `${k}_${n}`;
  return candidate;
}

export function localKeySource(m: MessageItem): string {
  if (m.messageId) return `${m.accountId}\u0000${m.messageId}`;
  return `${m.folderId}\u0000${m.remoteReference.uidValidity ?? ""}\u0000${m.remoteReference.uid}`;
}

const keyCache = new WeakMap<MessageItem, string>();
export function localKey(m: MessageItem): string {
  const hit = keyCache.get(m);
  if (hit !== undefined) return hit;
  const key = hashKey(localKeySource(m));
  keyCache.set(m, key);
  return key;
}

function hashKey(text: string): string {
  let h1 = 2166136261;
  let h2 = 2654435769;
  for (let i = 0; i < text.length; i += 1) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 16777619) >>> 0;
    h2 = Math.imul(h2 ^ c, 2246822507) >>> 0;
  }
  return h1.toString(36) + h2.toString(36);
}

export interface ShownLabel {
  keyword: string;
  name: string;
  color: string;
  local: boolean;
  server: boolean;
}

export function messageLabels(m: MessageItem, record: LabelRecord): ShownLabel[] {
  const out: ShownLabel[] = [];
  const seen = new Set<string>();
  const entries: Array<[string, boolean]> = [
    ...m.keywords.map((k): [string, boolean] => [k, false]),
    ...(record.local[localKey(m)] ?? []).map((k): [string, boolean] => [k, true]),
  ];
  for (const [keyword, local] of entries) {
    const lower = keyword.toLowerCase();
    if (seen.has(lower)) continue;
    seen.add(lower);
    const label = record.labels.find((l) => l.keyword.toLowerCase() === lower);
    if (label) {
      out.push({ keyword: label.keyword, name: label.name, color: label.color, local, server: false });
      continue;
    }
    if (RESERVED_KEYWORDS.has(lower)) continue;
    const known = KNOWN_KEYWORDS[lower];
    if (known) out.push({ keyword, name: known.name, color: known.color, local, server: false });
    else out.push({ keyword, name: keyword, color: SERVER_KEYWORD_COLOUR, local, server: !local });
  }
  return out;
}

export function labelTitle(l: ShownLabel): string {
  if (l.local) return `${l.name} · gardée sur cet ordinateur seulement`;
  if (l.server) return `${l.name} · mot-clé du serveur`;
  return l.name;
}

function readRecord(fallback: LabelRecord): LabelRecord {
  const labels = readPref(PREF_KEYS.mailLabels, fallback.labels);
  const colours = readPref(PREF_KEYS.folderColors, fallback.folderColors);
  const local = readPref(PREF_KEYS.mailLabelsLocal, fallback.local);
  return {
    labels: Array.isArray(labels)
      ? labels.filter(
          (l): l is MailLabel =>
            !!l &&
            typeof l === "object" &&
            typeof (l as MailLabel).id === "string" &&
            typeof (l as MailLabel).name === "string" &&
            typeof (l as MailLabel).keyword === "string" &&
            validColour((l as MailLabel).color) !== undefined,
        )
      : fallback.labels,
    folderColors:
      colours && typeof colours === "object" && !Array.isArray(colours)
        ? (colours as Record<string, string>)
        : fallback.folderColors,
    local:
      local && typeof local === "object" && !Array.isArray(local)
        ? (local as Record<string, string[]>)
        : fallback.local,
  };
}

// A copy of the map without one key.
function without<T>(map: Record<string, T>, key: string): Record<string, T> {
  return Object.fromEntries(Object.entries(map).filter(([k]) => k !== key));
}

const sameName = (a: string, b: string) => a.trim().toLocaleLowerCase("fr") === b.trim().toLocaleLowerCase("fr");

export function findLabelByName(labels: readonly MailLabel[], name: string): MailLabel | undefined {
  return labels.find((l) => sameName(l.name, name));
}

function newId(): string {
  return typeof crypto !== "undefined" && "randomUUID" in crypto
    ? crypto.randomUUID()
    : `l-${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

export type LabelStore = ReturnType<typeof createLabelStore>;

export function createLabelStore() {
  let record = readRecord({ labels: [], folderColors: {}, local: {} });
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const l of [...listeners]) l();
  };
  const commit = (next: LabelRecord) => {
    if (next.labels !== record.labels) writePref(PREF_KEYS.mailLabels, next.labels);
    if (next.folderColors !== record.folderColors) writePref(PREF_KEYS.folderColors, next.folderColors);
    if (next.local !== record.local) writePref(PREF_KEYS.mailLabelsLocal, next.local);
    record = next;
    notify();
  };
  const editLocal = (m: MessageItem, keyword: string, value: boolean): Record<string, string[]> => {
    const key = localKey(m);
    const current = record.local[key] ?? [];
    const has = current.some((k) => k.toLowerCase() === keyword.toLowerCase());
    if (value === has) return record.local;
    const list = value ? [...current, keyword] : current.filter((k) => k.toLowerCase() !== keyword.toLowerCase());
    return list.length === 0 ? without(record.local, key) : { ...record.local, [key]: list };
  };
  return {
    get: () => record,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    // Another window wrote: read the three keys again.
    start(): () => void {
      const onStorage = (event: StorageEvent) => {
        if (event.key !== null && !event.key.startsWith(PREF_PREFIX)) return;
        record = readRecord(record);
        notify();
      };
      window.addEventListener("storage", onStorage);
      return () => window.removeEventListener("storage", onStorage);
    },
    saveLabel(label: { id?: string; name: string; color: string }): MailLabel {
      const name = label.name.trim();
      const color = validColour(label.color) ?? PALETTE[0];
      const existing = label.id ? record.labels.find((l) => l.id === label.id) : undefined;
      if (existing) {
        const updated = { ...existing, name, color };
        commit({ ...record, labels: record.labels.map((l) => (l.id === existing.id ? updated : l)) });
        return updated;
      }
      const created: MailLabel = {
        id: newId(),
        name,
        color,
        keyword: deriveKeyword(
          name,
          record.labels.map((l) => l.keyword),
        ),
      };
      commit({ ...record, labels: [...record.labels, created] });
      return created;
    },
    deleteLabel(id: string): void {
      const label = record.labels.find((l) => l.id === id);
      if (!label) return;
      const lower = label.keyword.toLowerCase();
      const local: Record<string, string[]> = {};
      for (const [key, list] of Object.entries(record.local)) {
        const kept = list.filter((k) => k.toLowerCase() !== lower);
        if (kept.length > 0) local[key] = kept;
      }
      commit({ ...record, labels: record.labels.filter((l) => l.id !== id), local });
    },
    setFolderColour(folderId: string, colour: string | null): void {
      const valid = colour === null ? undefined : validColour(colour);
      const next = valid ? { ...record.folderColors, [folderId]: valid } : without(record.folderColors, folderId);
      commit({ ...record, folderColors: next });
    },
    moveFolderColour(from: string, to: string): void {
      const colour = record.folderColors[from];
      if (!colour) return;
      commit({ ...record, folderColors: { ...without(record.folderColors, from), [to]: colour } });
    },
    setLocal(messages: readonly MessageItem[], keyword: string, value: boolean): void {
      let changed = false;
      for (const m of messages) {
        const next = editLocal(m, keyword, value);
        if (next !== record.local) {
          record = { ...record, local: next };
          changed = true;
        }
      }
      if (changed) {
        writePref(PREF_KEYS.mailLabelsLocal, record.local);
        notify();
      }
    },
    labelsOf: (m: MessageItem) => messageLabels(m, record),
  };
}
